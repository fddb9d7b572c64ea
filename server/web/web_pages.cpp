#include "server/web/web_pages.h"

#include <initializer_list>

#include "common/text.h"
#include "server/web/web_text.h"

namespace qvhttp::web {

namespace {

// Builds a page line by line in UTF-8 and gives it as sent.
class Page {
public:
    Page& Line(std::string_view text) {
        utf8_ += text;
        utf8_ += "\r\n";
        return *this;
    }
    Page& Lines(std::initializer_list<std::string_view> lines) {
        for (std::string_view l : lines) Line(l);
        return *this;
    }
    std::string Bytes() const { return qv::Utf8ToCp1251(utf8_); }

private:
    std::string utf8_;
};

std::string Field(std::string_view utf8, std::size_t width) {
    std::string bytes = qv::Utf8ToCp1251(utf8);
    bytes.resize(width, ' ');
    return bytes;
}

constexpr std::string_view kCell = "' style='border: solid #408a97'>";

}  // namespace

std::string BuildLoginPage(std::string_view presetUser) {
    Page page;
    page.Lines({"<html>",
                "<head>",
                "<meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>",
                "<title>Quorvox</title>",
                "</head>",
                "<style>",
                ".layer2 {position: absolute;bottom: 750px;right: 950px;line-height: 1px;}",
                "</style>",
                "<form name='authrization' action='' method='post'>",
                "<table id='login_table'>",
                "<tbody>",
                "<tr><td>",
                "<table cellpadding='0' cellspacing='20' width='400'>",
                "<tbody>",
                "<tr>",
                "<td></td>",
                "<td class='auth_title' colspan='2'>Введите имя и пароль:</td>",
                "</tr>",
                "<tr>",
                "<td class='auth_cell_titles'>Имя</td>",
                "<td class='auth_cell' width='100%'>",
                "<input name='login' id='login' user value = 'Administrator' style='width: 100%;' class='auth' type='text' />",
                "</td>",
                "</tr>",
                "<tr>",
                "<td class='auth_cell_titles'>Пароль</td>",
                "<td class='auth_cell'>",
                "<input name='password' style='width: 100%;' class='auth' type='password' />",
                "</td>",
                "</tr>",
                "<tr>",
                "<td></td>",
                "<td class='auth_submit' align='left'>",
                "<input value='Войти' name='submit' id='auth_submit_button' type='submit' />",
                "</td>",
                "</tr>",
                "</tbody></table>",
                "</td></tr>",
                "</tbody>",
                "</table>",
                "</form>",
                "<script language='javascript'>",
                "function changesize(s)",
                "{document.getElementById('login').value=s;}",
                "</script>"});
    page.Line("<script language='javascript'>changesize('" + JsEscape(presetUser) + "');</script></html>");
    return page.Bytes();
}

std::string BuildLinesPage(std::string_view host, std::string_view user, const std::vector<WebLineRow>& rows) {
    Page page;
    page.Lines({"<html>",
                "<head>",
                "<meta http-equiv='Content-Type' charset='windows-1251'>",
                "<title>Quorvox</title>",
                "<style type='text/css'>",
                "h1 {font-size: 110%;font-family:Verdana,Arial,Helvetica,sans-serif;color: #333366;}",
                "h2 {font-size: 120%;font-family:Verdana,Arial,Helvetica,sans-serif;color: red;}",
                "h3 {font-size: 80%;font-family:Verdana,Arial,Helvetica,sans-serif;color: #333366;}"});
    const char* const tops[] = {"240px", "265px", "290px", "360px", "385px", "410px"};
    for (int i = 0; i < 6; ++i)
        page.Line(".layer" + std::to_string(i + 1) + " {position: absolute;top: " + tops[i] + ";left: 25px;}");
    page.Lines({".layer7 {position: absolute;top: 30px;left: 325px;}",
                ".pos8 {position: absolute;top: 215px;left: 5px;}",
                ".pos9 {position: absolute;top: 335px;left: 5px;}",
                "</style>",
                "</head>",
                "<body>",
                "<script src='/ln.js'></script>",
                "<img src='/kolven.bmp'>",
                "<h1>Quorvox - ПО для работы</h1>",
                "<h1>с системами записи</h1>",
                "<h1>телефонных разговоров </h1>",
                "<div class='pos8'>",
                "<img src='/3rec.bmp'>",
                "</div>",
                "<div class='pos9'>",
                "<img src='/3rec.bmp'>",
                "</div>",
                "<div style = 'left: 5px;top: 461px; position: absolute;' >",
                "<img src='/2rec.bmp'>",
                "</div>"});
    const std::string_view menu[] = {"<a href = '/lines'>УСТРОЙСТВА/ЛИНИИ</a>",
                                     "<a href = '/options'>ОБЩИЕ ПАРАМЕТРЫ</a>",
                                     "<a href = '/users'>ПОЛЬЗОВАТЕЛИ</a>",
                                     "ЗАПИСИ:",
                                     "<a href = '/new'> НОВЫЙ ЗАПРОС </a>",
                                     "<a href = '/opened'>ОТКРЫТЫЙ </a>"};
    for (int i = 0; i < 6; ++i) {
        page.Line("<div class='layer" + std::to_string(i + 1) + "'>");
        page.Line(menu[i]);
        page.Line("</div>");
    }
    page.Line("<div style = 'left: 25px;top: 481px; position: absolute;' >");
    page.Line(HtmlEscape(user));
    page.Lines({"</div>",
                "<div style = 'left: 25px;top: 511px; position: absolute;' >",
                "<a href = '/exit'>ВЫЙТИ </a>",
                "</div>",
                "<div class='layer7'>",
                "<TABLE style='border-color:#408a97;border-collapse: collapse; border: none;' width='800';cellspacing='0'cellpadding='0'>",
                "<TR>",
                "<TD style='width:3%;border: none'>&nbsp</TD>",
                "<TD style='border: solid  #408a97'>ИМЯ ЛИНИИ</TD>",
                "<TD style='border: solid  #408a97'>ПОРТ</TD>",
                "<TD style='border: solid  #408a97'>EXT</TD>",
                "<TD style='border: solid  #408a97'>НАБР./ВХ.НОМЕР</TD>",
                "</TR>"});
    const std::string hostName = JsEscape(HostName(host));
    const std::string hostArgument = JsEscape(host);
    for (const WebLineRow& row : rows) {
        const std::string id = HtmlEscape(row.trimmed);
        page.Line("<TR>");
        page.Line("<TD><img src='/play.bmp' onmouseout=changecur('default') onmouseover=changecur('pointer') "
                  "onclick=pl('http://" + hostName + ":8800/online/" + PercentEncode(qv::Utf8ToCp1251(row.trimmed)) +
                  "',this,'" + hostArgument + "')> </TD>");
        if (!row.trimmed.empty())
            page.Line("<TD id = '" + id + "col1" + std::string(kCell) + HtmlEscape(row.name) + "</TD>");
        else
            page.Line("<TD style='border: solid #408a97'>&nbsp</TD>");
        page.Line("<TD id = '" + id + "col2" + std::string(kCell) + std::to_string(row.port) + "</TD>");
        page.Line("<TD id = '" + id + "col3" + std::string(kCell) + "&nbsp</TD>");
        page.Line("<TD id = '" + id + "col4" + std::string(kCell) + "&nbsp</TD>");
        page.Line("</TR>");
    }
    page.Lines({"</Table>", "</div>", "<div id='jpId' class='jp-player'></div>",
                "<script type='text/javascript'>sr()</script>", "</body>", "</html>"});
    return page.Bytes();
}

std::string BuildQueryFormPage(std::string_view from, std::string_view to, std::string_view ext,
                               std::string_view lines, std::string_view number) {
    auto input = [](std::string_view name, std::string_view value) {
        return "<p><input name='" + std::string(name) + "' value='" + HtmlEscape(value) +
               "' style='width: 300;' class='auth' type='text' /></p>";
    };
    Page page;
    page.Lines({"<html>", "<head>", "<meta charset='windows-1251'>", "<title>Дата и время</title>",
                "<link rel='stylesheet' href='/jquery-ui.css' />", "</head>", "<body>", "<form>", "<p>Дата1/Время1:</p>",
                "<p><input name='date1' id='date1' class='datetime'"});
    page.Line("value='" + HtmlEscape(from) + "'");
    page.Lines({"></p>", "<p>Дата2/Время2:</p>", "<p><input name='date2' class='datetime' id='date2'"});
    page.Line("value='" + HtmlEscape(to) + "'");
    page.Lines({"></p>", "<p>Линия:</p>"});
    page.Line(input("lines", lines));
    page.Line("<p>Внутренний номер:</p>");
    page.Line(input("ext", ext));
    page.Line("<p>Номер:</p>");
    page.Line(input("number", number));
    page.Lines({"<p><input value='Отбор' type='submit'></p>", "</form>", "</body>"});
    return page.Bytes();
}

std::string BuildLineStatusText(const std::vector<LineStatus>& lines) {
    std::string text = "<?php";
    for (const LineStatus& l : lines) text += Field(l.name, 15) + Field(l.number, 30) + Field(l.direction, 30);
    return text + "?>";
}

}  // namespace qvhttp::web
