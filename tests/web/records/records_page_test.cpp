// The records page: golden pages, the page arithmetic and links, escaping and
// the recording addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "server/web/records/records_page.h"
#include "tests/web/records/result_rows.h"
#include "tests/support/install_root.h"

namespace qvhttp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "127.0.0.1:5519";

WebQueryResult Rows(int count) { return test::ResultRows(count); }

fs::path Golden(const std::string& name) { return fs::path(QV_SOURCE_DIR) / "tests/web/records/golden" / name; }

void ExpectGolden(const std::string& name, const std::string& page) {
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream(Golden(name), std::ios::binary) << page;
    }
    const std::string golden = qv::test::ReadFileBytes(Golden(name));
    ASSERT_FALSE(golden.empty()) << Golden(name);
    EXPECT_EQ(page, golden) << name;
}

std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t end = page.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(page.substr(at));  // a last line without CR LF
            break;
        }
        lines.push_back(page.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The lines of the page's data rows that hold the time cells.
int DataRows(const std::string& page) {
    int n = 0;
    for (std::size_t at = 0; (at = page.find("<img id = 'im1'", at)) != std::string::npos; ++at) ++n;
    return n;
}

TEST(RecordsPage, GoldenPagesForZeroFiftyAndAHundredTwentyRows) {
    ExpectGolden("records_0.txt", BuildRecordsPage(kHost, 1, kRecordsPerPage, "Administrator", Rows(0)));
    ExpectGolden("records_50.txt", BuildRecordsPage(kHost, 1, kRecordsPerPage, "Оператор", Rows(50)));
    ExpectGolden("records_120_page3.txt", BuildRecordsPage(kHost, 3, kRecordsPerPage, "oper <b>", Rows(120)));
}

TEST(RecordsPage, IsWindows1251WithCrLfAfterEveryLine) {
    const std::string page = BuildRecordsPage(kHost, 1, kRecordsPerPage, "Оператор", Rows(3));
    ASSERT_GE(page.size(), 2u);
    EXPECT_EQ(page.substr(page.size() - 2), "\r\n");
    for (std::size_t i = 0; i < page.size(); ++i)
        if (page[i] == '\n') {
            ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "bare LF at " << i;
        }
    EXPECT_NE(page.find(qv::Utf8ToCp1251("<h1>Quorvox - ПО для работы</h1>\r\n")), std::string::npos);
    EXPECT_NE(page.find(qv::Utf8ToCp1251("\r\nОператор\r\n")), std::string::npos);
    EXPECT_EQ(page.find("\xD0\x9E"), std::string::npos);  // no UTF-8 left
    const auto lines = Lines(page);
    EXPECT_EQ(lines.front(), "<!DOCTYPE html>");
    EXPECT_EQ(lines[5], "<link href='/jplayer.pink.flag.css' rel='stylesheet' type='text/css' />");
    EXPECT_EQ(lines.back(), "</html>");
}

TEST(RecordsPage, PagesSplitTheResultFiftyRowsEach) {
    const WebQueryResult rows = Rows(120);
    struct Case {
        std::int64_t page;
        int rows;
        std::string firstTime;
    };
    for (const Case& c : {Case{1, 50, "09:00:00"}, Case{2, 50, "09:50:01"}, Case{3, 20, "10:40:02"}, Case{4, 0, ""},
                          Case{0, 0, ""}, Case{-1, 0, ""}, Case{2147483647, 0, ""}}) {
        const std::string page = BuildRecordsPage(kHost, c.page, kRecordsPerPage, "u", rows);
        EXPECT_EQ(DataRows(page), c.rows) << c.page;
        if (!c.firstTime.empty()) {
            const std::size_t first = page.find("<img id = 'im1'");
            EXPECT_NE(page.find("<TD style='border: solid #408a97'>" + c.firstTime + "</TD>", first), std::string::npos)
                << c.page;
        }
    }
    EXPECT_EQ(DataRows(BuildRecordsPage(kHost, 1, kRecordsPerPage, "u", Rows(50))), 50);
    EXPECT_EQ(BuildRecordsPage(kHost, 1, kRecordsPerPage, "u", Rows(50)).find("/records/2"), std::string::npos);
    EXPECT_EQ(BuildRecordsPage(kHost, 1, kRecordsPerPage, "u", Rows(0)).find("&nbsp;&nbsp;"), std::string::npos);
}

TEST(RecordsPage, PageLinksFollowTheWorkedExample) {
    auto shown = [](std::int64_t p, std::int64_t n) {
        std::string text;
        for (const std::string& line : PageLinkLines(p, n)) {
            std::string item = line;
            if (item.rfind("&nbsp;", 0) == 0) {
                text += "_";  // the leading blanks
                item = item.substr(48);
                if (item.empty()) continue;
            }
            const auto open = item.find("'>");
            if (open != std::string::npos) {
                const std::string k = item.substr(open + 2, item.find("</a>") - open - 2);
                EXPECT_EQ(item, "<a style='text-decoration:none' href = '/records/" + k + "'>" + k + "</a>");
                item = "[" + k + "]";
            }
            text += (text.empty() || text == "_" ? "" : " ") + item;
        }
        return text;
    };
    EXPECT_EQ(shown(1, 10), "_1 [2] [3] ... [10]");
    EXPECT_EQ(shown(3, 10), "_[1] [2] 3 [4] ... [10]");
    EXPECT_EQ(shown(5, 10), "_[1] ... [4] 5 [6] ... [10]");
    EXPECT_EQ(shown(9, 10), "_[1] ... [8] 9 [10]");
    EXPECT_EQ(shown(10, 10), "_[1] ... [9] 10");
    EXPECT_EQ(shown(1, 4), "_1 [2] [3] ... [4]");
    EXPECT_EQ(shown(2, 10), "[1] 2 [3] ... [10]");
    EXPECT_EQ(shown(1, 1), "_1");
    EXPECT_EQ(shown(2, 3), "[1] 2 [3]");
    EXPECT_EQ(shown(0, 3), "[-1] 0 [1]");
    EXPECT_EQ(shown(7, 3), "_[1] ... [6] 7 [8]");
    EXPECT_EQ(shown(1, 0), "");
}

TEST(RecordsPage, FieldsAreEscapedAndAddressesEncoded) {
    WebQueryResult rows{{"a/b c'", "19.02.2016", "12:30:15", "00:00:01", "201  ", "<i>", "\"x\" & y"},
                        {"..", "19.02.2016", "12:30:16", "00:00:01", "   ", "1", "2"}};
    const auto lines = Lines(qv::Cp1251ToUtf8(BuildRecordsPage("host'><x:5519", 1, kRecordsPerPage, "<u>", rows)));
    auto at = std::find(lines.begin(), lines.end(), "<TR>");
    at = std::find(at + 1, lines.end(), "<TR>");  // the first data row (after the head row)
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(at[1],
              "<TD><img id = 'im1' src='http://host%27%3E%3Cx:5519/play.bmp' onmouseout=changecur('default') "
              "onmouseover=changecur('pointer') onclick=pl('http://host%27%3E%3Cx:5519/20160219/a0b%20c%27123015.wav',"
              "this,'host%27%3E%3Cx:5519')> </a></TD>");
    EXPECT_EQ(at[2], "<TD style='border: solid #408a97'>a/b c&#39;</TD>");
    EXPECT_EQ(at[6], "<TD style='border: solid #408a97'>201  </TD>");
    EXPECT_EQ(at[7], "<TD style='border: solid #408a97'>&lt;i&gt;</TD>");
    EXPECT_EQ(at[8], "<TD style='border: solid #408a97'>&quot;x&quot; &amp; y</TD>");
    EXPECT_EQ(at[9], "<TD style='border: solid #408a97'>&nbsp</TD>");
    // A line name that makes no stored name has no address to play.
    EXPECT_EQ(at[12], "<TD><img id = 'im1' src='http://host%27%3E%3Cx:5519/play.bmp'> </a></TD>");
    EXPECT_EQ(at[17], "<TD style='border: solid #408a97'>&nbsp</TD>");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "&lt;u&gt;"), lines.end());
}

TEST(RecordsPage, PageNumbersAreIntegers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    for (const Case& c : {Case{"1", 1}, Case{"0", 0}, Case{"-1", -1}, Case{"+3", 3}, Case{"2147483647", 2147483647},
                          Case{"99999999999", std::nullopt}, Case{"abc", std::nullopt}, Case{"", std::nullopt},
                          Case{"1a", std::nullopt}, Case{"-", std::nullopt}, Case{" 1", std::nullopt},
                          Case{"1.0", std::nullopt}}) {
        auto page = ParseRecordsPageNumber(c.text);
        EXPECT_EQ(page.has_value(), c.value.has_value()) << c.text;
        if (page && c.value) {
            EXPECT_EQ(*page, *c.value) << c.text;
        }
        if (!page) {
            EXPECT_NE(page.error().message.find("no integer"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace qvhttp
