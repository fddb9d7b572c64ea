#include "server/web/records/records_page.h"

#include <charconv>

#include "common/text.h"
#include "server/web/records/digits.h"
#include "server/web/records/recording_route.h"

namespace qvhttp {

namespace {

constexpr const char* kCell = "<TD style='border: solid #408a97'>";
constexpr const char* kEmptyCell = "<TD style='border: solid #408a97'>&nbsp</TD>";

std::string Link(std::int64_t k) {
    const std::string n = std::to_string(k);
    return "<a style='text-decoration:none' href = '/records/" + n + "'>" + n + "</a>";
}

void Append(std::vector<std::string>& lines, std::initializer_list<const char*> items) {
    for (const char* item : items) lines.emplace_back(item);
}

}  // namespace

qv::Result<std::int32_t> ParseRecordsPageNumber(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        (digits.front() == '-' && digits.size() == 1))
        return qv::Fail("page number \"" + std::string(text.substr(0, 40)) + "\" is no integer");
    return value;
}

std::string HtmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string PercentEncoded(std::string_view text, bool host) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '.' ||
                           c == '_' || c == '~' || (host && (c == ':' || c == '[' || c == ']'));
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    return out;
}

std::optional<std::string> RecordingDocument(const RecData& row) {
    auto recording = RecordingOf(row);
    if (!recording) return std::nullopt;
    return "/" + recording->dayFolder + "/" + PercentEncoded(recording->fileName);
}

std::vector<std::string> PageLinkLines(std::int64_t p, std::int64_t n) {
    std::vector<std::string> lines;
    if (n <= 0) return lines;
    const std::string blanks = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
    if (p > 2) {
        lines.push_back(blanks);
        lines.push_back(Link(1));
        if (p > 3) lines.emplace_back("...");
    }
    if (p == 1) {
        lines.push_back(blanks + "1");
        if (n >= 2) lines.push_back(Link(2));
        if (n >= 3) lines.push_back(Link(3));
    } else {
        lines.push_back(Link(p - 1));
        lines.push_back(std::to_string(p));
        if (p != n) lines.push_back(Link(p + 1));
    }
    if (n - 1 > p && n > 3) {
        if (n - 2 > p) lines.emplace_back("...");
        lines.push_back(Link(n));
    }
    return lines;
}

std::vector<std::string> RecordsPageLines(std::string_view host, std::int64_t page, std::size_t rowsPerPage,
                                          std::string_view userName, const WebQueryResult& result,
                                          const RecordsPageSettings& settings) {
    const std::string server = "http://" + PercentEncoded(host, true);
    const std::string hostArgument = PercentEncoded(host, true);
    std::vector<std::string> lines;
    lines.reserve(160 + 12 * rowsPerPage);
    Append(lines, {"<!DOCTYPE html>", "<html>", "<head>", "<meta http-equiv='Content-Type' charset='windows-1251'>",
                   "<title>Quorvox</title>"});
    lines.push_back("<link href='" + HtmlEscaped(settings.styleSheet) + "' rel='stylesheet' type='text/css' />");
    Append(lines, {"<style type='text/css'>",
                   "h1 {font-size: 110%;font-family:Verdana, Arial,Helvetica,sans-serif;color: #333366;}",
                   "h2 {font-size: 120%;font-family:Verdana, Arial,Helvetica,sans-serif;color: red;}",
                   ".begpoint {position: relative;top: -10px;left: 0px;}"});
    const char* tops[] = {"370px", "395px", "420px", "490px", "515px", "540px"};
    for (int i = 0; i < 6; ++i)
        lines.push_back(".layer" + std::to_string(i + 1) + " {position: absolute;top: " + tops[i] + ";left: 25px;}");
    Append(lines, {".layer7 {position: absolute;top: 30px;left: 325px;}",
                   ".pos8 {position: absolute;top: 345px;left: 5px;}",
                   ".pos9 {position: absolute;top: 465px;left: 5px;}", "</style>"});
    lines.push_back("<script src='" + HtmlEscaped(settings.jquery) + "'></script>");
    lines.push_back("<script src='" + HtmlEscaped(settings.jplayer) + "'></script>");
    Append(lines, {"<script src='/rec.js'></script>", "</head>"});

    Append(lines, {"<body>", "<img src='/kolven.bmp'>", "<h1>Quorvox - ПО для работы</h1>",
                   "<h1>с системами записи</h1>", "<h1>телефонных разговоров </h1>", "<div class='pos8'>",
                   "<img src='/3rec.bmp'>", "</div>", "<div class='pos9'>", "<img src='/3rec.bmp'>", "</div>",
                   "<div style = 'left: 5px;top: 591px; position: absolute;' >", "<img src='/2rec.bmp'>", "</div>"});

    Append(lines, {"<div class='layer1'>", "<a href ='/lines'>УСТРОЙСТВА/ЛИНИИ</a>", "</div>",
                   "<div class='layer2'>", "<a href = '/options'>ОБЩИЕ ПАРАМЕТРЫ</a>", "</div>",
                   "<div class='layer3'>", "<a href = '/users'>ПОЛЬЗОВАТЕЛИ</a>", "</div>",
                   "<div class='layer4'>", "ЗАПИСИ:", "</div>",
                   "<div class='layer5'>", "<a href = '/new'>НОВЫЙ ЗАПРОС </a>", "</div>",
                   "<div class='layer6'>", "<a href = '/opened'>ОТКРЫТЫЙ </a>", "</div>",
                   "<div style = 'left: 25px;top: 611px; position: absolute;' >"});
    lines.push_back(HtmlEscaped(userName));
    Append(lines, {"</div>", "<div style = 'left: 25px;top: 641px; position: absolute;' >",
                   "<a href = '/exit'>ВЫЙТИ </a>", "</div>"});

    Append(lines, {"<div class='layer7'>",
                   "<TABLE style='border-color:#408a97;border-collapse: collapse; border: none;'width='1100';"
                   "cellspacing='0';cellpadding='0'>",
                   "<TR>", "<TD style='border: none' ></TD>",
                   "<TD style='border: solid  #408a97'>НАЗВАНИЕ ЛИНИИ</TD>",
                   "<TD style='border: solid #408a97'>ДАТА</TD>", "<TD style='border: solid #408a97'>ВРЕМЯ</TD>",
                   "<TD style='border: solid #408a97'>ДЛИТЕЛЬНОСТЬ</TD>",
                   "<TD style='border: solid #408a97'>ВН. НОМЕР</TD>",
                   "<TD style='border: solid #408a97'>НАБРАННЫЙ НОМЕР</TD>",
                   "<TD style='border: solid #408a97'>ОПРЕД. НОМЕР</TD>",
                   "<TD style='border: solid #408a97'>КОММЕНТАРИЙ</TD>", "</TR>"});

    const auto rows = static_cast<std::int64_t>(result.size());
    const auto perPage = static_cast<std::int64_t>(rowsPerPage);
    if (perPage > 0 && page >= 1 && page <= (rows + perPage - 1) / perPage) {
        const std::int64_t first = (page - 1) * perPage;
        const std::int64_t last = std::min(rows, first + perPage);
        for (std::int64_t i = first; i < last; ++i) {
            const RecData& row = result[static_cast<std::size_t>(i)];
            lines.emplace_back("<TR>");
            const auto document = RecordingDocument(row);
            std::string play = "<TD><img id = 'im1' src='" + server + "/play.bmp'";
            if (document)
                play += " onmouseout=changecur('default') onmouseover=changecur('pointer') onclick=pl('" + server +
                        *document + "',this,'" + hostArgument + "')";
            lines.push_back(play + "> </a></TD>");
            for (const std::string* field : {&row.co, &row.date, &row.time, &row.length, &row.ext, &row.number,
                                             &row.callerId})
                lines.push_back(qv::TrimBlanks(*field).empty() ? std::string(kEmptyCell)
                                                               : kCell + HtmlEscaped(*field) + "</TD>");
            lines.emplace_back(kEmptyCell);
            lines.emplace_back("</TR>");
        }
    }
    lines.emplace_back("</Table>");
    const std::int64_t pages = perPage > 0 ? (rows + perPage - 1) / perPage : 0;
    for (std::string& link : PageLinkLines(page, pages)) lines.push_back(std::move(link));
    lines.emplace_back("</div>");

    Append(lines, {"<div id='jpId' class='jp-player'></div>", "<div id='jp_container_1' class='jp-audio'>",
                   "<div class='jp-type-single'>", "<div class='jp-gui jp-interface'>", "<ul class='jp-controls'>",
                   "<li><a href='javascript:;' class='jp-play' tabindex='1'>play</a></li>",
                   "<li><a href='javascript:;' class='jp-pause' tabindex='1'>pause</a></li>",
                   "<li><a href='javascript:;' class='jp-stop' tabindex='1'>stop</a></li>",
                   "<li><a href='javascript:;' class='jp-mute' tabindex='1' title='mute'>mute</a></li>",
                   "<li><a href='javascript:;' class='jp-unmute' tabindex='1' title='unmute'>unmute</a></li>",
                   "<li><a href='javascript:;' class='jp-volume-max' tabindex='1' title='max volume'>max volume</a></li>",
                   "</ul>", "<div class='jp-progress'>", "<div class='jp-seek-bar'>", "<div class='jp-play-bar'></div>",
                   "</div>", "</div>", "<div class='jp-volume-bar'>", "<div class='jp-volume-bar-value'></div>",
                   "</div>", "<div class='jp-current-time'></div>", "<div class='jp-duration'></div>",
                   "<ul class='jp-toggles'>",
                   "<li><a href='javascript:;' class='jp-repeat' tabindex='1' title='repeat'>repeat</a></li>",
                   "<li><a href='javascript:;' class='jp-repeat-off' tabindex='1' title='repeat off'>repeat off</a></li>",
                   "</ul>", "</div>", "<div class='jp-title'>", "<ul>", "<li></li>", "</ul>", "</div>",
                   "<div class='jp-no-solution'>", "<span>Update Required</span>", "</div>", "</div>", "</div>",
                   "</div>"});
    Append(lines, {"</body>", "</html>"});
    return lines;
}

std::string BuildRecordsPage(std::string_view host, std::int64_t page, std::size_t rowsPerPage,
                             std::string_view userName, const WebQueryResult& result,
                             const RecordsPageSettings& settings) {
    std::string text;
    for (const std::string& line : RecordsPageLines(host, page, rowsPerPage, userName, result, settings)) {
        text += line;
        text += "\r\n";
    }
    return qv::Utf8ToCp1251(text);
}

}  // namespace qvhttp
