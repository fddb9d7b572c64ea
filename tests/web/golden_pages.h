// The web pages as the server must send them, written out line by line
// (UTF-8 here, LF line ends; PageBytes gives the bytes on the wire).
#pragma once

#include <string>
#include <vector>

namespace qv::test {

inline std::string GoldenLoginPage(const std::string& presetInScript) {
    return R"(<html>
<head>
<meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>
<title>Quorvox</title>
</head>
<style>
.layer2 {position: absolute;bottom: 750px;right: 950px;line-height: 1px;}
</style>
<form name='authrization' action='' method='post'>
<table id='login_table'>
<tbody>
<tr><td>
<table cellpadding='0' cellspacing='20' width='400'>
<tbody>
<tr>
<td></td>
<td class='auth_title' colspan='2'>Введите имя и пароль:</td>
</tr>
<tr>
<td class='auth_cell_titles'>Имя</td>
<td class='auth_cell' width='100%'>
<input name='login' id='login' user value = 'Administrator' style='width: 100%;' class='auth' type='text' />
</td>
</tr>
<tr>
<td class='auth_cell_titles'>Пароль</td>
<td class='auth_cell'>
<input name='password' style='width: 100%;' class='auth' type='password' />
</td>
</tr>
<tr>
<td></td>
<td class='auth_submit' align='left'>
<input value='Войти' name='submit' id='auth_submit_button' type='submit' />
</td>
</tr>
</tbody></table>
</td></tr>
</tbody>
</table>
</form>
<script language='javascript'>
function changesize(s)
{document.getElementById('login').value=s;}
</script>
<script language='javascript'>changesize(')" + presetInScript + R"(');</script></html>
)";
}

inline std::string GoldenQueryForm(const std::string& from, const std::string& to, const std::string& lines,
                                   const std::string& ext, const std::string& number) {
    return R"(<html>
<head>
<meta charset='windows-1251'>
<title>Дата и время</title>
<link rel='stylesheet' href='/jquery-ui.css' />
</head>
<body>
<form>
<p>Дата1/Время1:</p>
<p><input name='date1' id='date1' class='datetime'
value=')" + from + R"('
></p>
<p>Дата2/Время2:</p>
<p><input name='date2' class='datetime' id='date2'
value=')" + to + R"('
></p>
<p>Линия:</p>
<p><input name='lines' value=')" + lines + R"(' style='width: 300;' class='auth' type='text' /></p>
<p>Внутренний номер:</p>
<p><input name='ext' value=')" + ext + R"(' style='width: 300;' class='auth' type='text' /></p>
<p>Номер:</p>
<p><input name='number' value=')" + number + R"(' style='width: 300;' class='auth' type='text' /></p>
<p><input value='Отбор' type='submit'></p>
</form>
</body>
)";
}

// One row of the lines table: the escaped id text, the cell text as read
// (escaped), the port, the live-listening address and the host argument of pl.
struct GoldenRow {
    std::string id;
    std::string cell;  // empty: a blank name
    int port;
    std::string address;
    std::string host;
};

inline std::string GoldenLinesPage(const std::string& user, const std::vector<GoldenRow>& rows) {
    std::string page = R"(<html>
<head>
<meta http-equiv='Content-Type' charset='windows-1251'>
<title>Quorvox</title>
<style type='text/css'>
h1 {font-size: 110%;font-family:Verdana,Arial,Helvetica,sans-serif;color: #333366;}
h2 {font-size: 120%;font-family:Verdana,Arial,Helvetica,sans-serif;color: red;}
h3 {font-size: 80%;font-family:Verdana,Arial,Helvetica,sans-serif;color: #333366;}
.layer1 {position: absolute;top: 240px;left: 25px;}
.layer2 {position: absolute;top: 265px;left: 25px;}
.layer3 {position: absolute;top: 290px;left: 25px;}
.layer4 {position: absolute;top: 360px;left: 25px;}
.layer5 {position: absolute;top: 385px;left: 25px;}
.layer6 {position: absolute;top: 410px;left: 25px;}
.layer7 {position: absolute;top: 30px;left: 325px;}
.pos8 {position: absolute;top: 215px;left: 5px;}
.pos9 {position: absolute;top: 335px;left: 5px;}
</style>
</head>
<body>
<script src='/ln.js'></script>
<img src='/kolven.bmp'>
<h1>Quorvox - ПО для работы</h1>
<h1>с системами записи</h1>
<h1>телефонных разговоров </h1>
<div class='pos8'>
<img src='/3rec.bmp'>
</div>
<div class='pos9'>
<img src='/3rec.bmp'>
</div>
<div style = 'left: 5px;top: 461px; position: absolute;' >
<img src='/2rec.bmp'>
</div>
<div class='layer1'>
<a href = '/lines'>УСТРОЙСТВА/ЛИНИИ</a>
</div>
<div class='layer2'>
<a href = '/options'>ОБЩИЕ ПАРАМЕТРЫ</a>
</div>
<div class='layer3'>
<a href = '/users'>ПОЛЬЗОВАТЕЛИ</a>
</div>
<div class='layer4'>
ЗАПИСИ:
</div>
<div class='layer5'>
<a href = '/new'> НОВЫЙ ЗАПРОС </a>
</div>
<div class='layer6'>
<a href = '/opened'>ОТКРЫТЫЙ </a>
</div>
<div style = 'left: 25px;top: 481px; position: absolute;' >
)" + user + R"(
</div>
<div style = 'left: 25px;top: 511px; position: absolute;' >
<a href = '/exit'>ВЫЙТИ </a>
</div>
<div class='layer7'>
<TABLE style='border-color:#408a97;border-collapse: collapse; border: none;' width='800';cellspacing='0'cellpadding='0'>
<TR>
<TD style='width:3%;border: none'>&nbsp</TD>
<TD style='border: solid  #408a97'>ИМЯ ЛИНИИ</TD>
<TD style='border: solid  #408a97'>ПОРТ</TD>
<TD style='border: solid  #408a97'>EXT</TD>
<TD style='border: solid  #408a97'>НАБР./ВХ.НОМЕР</TD>
</TR>
)";
    for (const GoldenRow& r : rows) {
        page += "<TR>\n";
        page += "<TD><img src='/play.bmp' onmouseout=changecur('default') onmouseover=changecur('pointer') onclick=pl('" +
                r.address + "',this,'" + r.host + "')> </TD>\n";
        if (r.cell.empty()) page += "<TD style='border: solid #408a97'>&nbsp</TD>\n";
        else page += "<TD id = '" + r.id + "col1' style='border: solid #408a97'>" + r.cell + "</TD>\n";
        page += "<TD id = '" + r.id + "col2' style='border: solid #408a97'>" + std::to_string(r.port) + "</TD>\n";
        page += "<TD id = '" + r.id + "col3' style='border: solid #408a97'>&nbsp</TD>\n";
        page += "<TD id = '" + r.id + "col4' style='border: solid #408a97'>&nbsp</TD>\n";
        page += "</TR>\n";
    }
    page += R"(</Table>
</div>
<div id='jpId' class='jp-player'></div>
<script type='text/javascript'>sr()</script>
</body>
</html>
)";
    return page;
}

}  // namespace qv::test
