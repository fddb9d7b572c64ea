// Escaping of outside text and the Host check, as tables.
#include <gtest/gtest.h>

#include "server/web/web_text.h"

namespace qvhttp::web {
namespace {

TEST(WebText, EscapesForPagesScriptsAndAddresses) {
    EXPECT_EQ(HtmlEscape("<script>alert('x\")</script> & Иван"),
              "&lt;script&gt;alert(&#39;x&quot;)&lt;/script&gt; &amp; Иван");
    EXPECT_EQ(JsEscape("ab.C:9/_-%"), "ab.C:9/_-%");
    EXPECT_EQ(JsEscape("a'b\"c\\d e<f>g)"), "a\\x27b\\x22c\\x5Cd\\x20e\\x3Cf\\x3Eg\\x29");
    EXPECT_EQ(JsEscape("Иван"), "\\u0418\\u0432\\u0430\\u043D");
    EXPECT_EQ(JsEscape("\xF0\x9F\x98\x80"), "\\uD83D\\uDE00");
    EXPECT_EQ(JsEscape("\xFF"), "\\uFFFD") << "a malformed byte";
    EXPECT_EQ(PercentEncode("Sales 1/<'\"#?\xD1"), "Sales%201%2F%3C%27%22%23%3F%D1");
}

TEST(WebText, HostValues) {
    struct Case {
        const char* host;
        bool valid;
        const char* name;
    };
    const Case cases[] = {
        {"qv.example", true, "qv.example"},
        {"qv.example:5519", true, "qv.example"},
        {"192.168.1.10:5519", true, "192.168.1.10"},
        {"localhost.", true, "localhost."},
        {"[::1]:5519", true, "[::1]"},
        {"[fe80::1]", true, "[fe80::1]"},
        {"", false, ""},
        {"qv.example:", false, "qv.example"},
        {"qv.example:99999", false, "qv.example"},
        {"qv.example:55a", false, "qv.example"},
        {"-bad.example", false, "-bad.example"},
        {"a..b", false, "a..b"},
        {"x'+alert(1)+'", false, "x'+alert(1)+'"},
        {"host name", false, "host name"},
        {"[::1", false, "[::1"},
        {"[::1]x", false, "[::1]"},
        {"[<script>]", false, "[<script>]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsHostValue(c.host), c.valid) << c.host;
        EXPECT_EQ(HostName(c.host), c.name) << c.host;
        EXPECT_EQ(SafeHost(c.host, "10.0.0.1:5519"), c.valid ? c.host : "10.0.0.1:5519") << c.host;
    }
    EXPECT_FALSE(IsHostValue(std::string(300, 'a'))) << "longer than a host name may be";
}

}  // namespace
}  // namespace qvhttp::web
