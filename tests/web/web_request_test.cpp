// Parameters in their order, decoded as Windows-1251 bytes, and the session
// cookie.
#include <gtest/gtest.h>

#include "server/web/web_request.h"

namespace qvhttp::web {
namespace {

std::vector<std::string> Texts(const std::vector<WebParameter>& parameters) {
    std::vector<std::string> out;
    for (const WebParameter& p : parameters) out.push_back((p.bad ? "!" : "") + p.bytes);
    return out;
}

TEST(WebRequest, ParametersKeepTheirOrderAndDecodeToBytes) {
    struct Case {
        const char* query;
        std::vector<std::string> expected;  // "!" marks a bad parameter
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"z=1&a=2&m=3", {"z=1", "a=2", "m=3"}},
        {"login=a+b&password=%C8%E2", {"login=a b", "password=\xC8\xE2"}},
        {"a=%2B%25&b=%41%6a", {"a=+%", "b=Aj"}},
        {"&&a=1&", {"a=1"}},
        {"a=%", {"!a=%"}},
        {"a=%4", {"!a=%4"}},
        {"a=%zz&b=1", {"!a=%zz", "b=1"}},
        {"a=%00b", {std::string("!a=\0b", 5)}},
        {"x", {"x"}},
        {"a=1=2", {"a=1=2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Texts(CutParameters(c.query)), c.expected) << c.query;
}

TEST(WebRequest, FormBodyComesBeforeTheQueryString) {
    EXPECT_EQ(Texts(RequestParameters("/x?q=1&r=2#frag", "login=a&password=b&submit=c\r\n", true)),
              (std::vector<std::string>{"login=a", "password=b", "submit=c", "q=1", "r=2"}));
    EXPECT_EQ(Texts(RequestParameters("/x?q=1", "login=a", false)), (std::vector<std::string>{"q=1"}));
    EXPECT_EQ(Texts(RequestParameters("/x", "", true)), (std::vector<std::string>{}));
    EXPECT_TRUE(IsFormContentType("application/x-www-form-urlencoded"));
    EXPECT_TRUE(IsFormContentType("Application/X-WWW-Form-Urlencoded; charset=windows-1251"));
    EXPECT_FALSE(IsFormContentType("multipart/form-data; boundary=x"));
    EXPECT_FALSE(IsFormContentType("application/x-www-form-urlencodedX"));
}

TEST(WebRequest, SessionCookie) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string header;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"websession=" + key, key},
        {"a=1; websession=" + key + "; b=2", key},
        {" websession = " + key + " ", key},
        {"websession=\"" + key + "\"", key},
        {"", std::nullopt},
        {"websession=", std::nullopt},
        {"websession=" + key.substr(1), std::nullopt},
        {"websession=" + key + "0", std::nullopt},
        {"websession=0123456789ABCDEF0123456789ABCDEF", std::nullopt},
        {"websession=" + std::string(32, 'g'), std::nullopt},
        {"xwebsession=" + key, std::nullopt},
        {"websession=bad; websession=" + key, std::nullopt},
        {std::string(10000, ';') + "websession=" + key, key},
    };
    for (const Case& c : cases) EXPECT_EQ(SessionCookie(c.header), c.expected) << c.header.substr(0, 80);
}

}  // namespace
}  // namespace qvhttp::web
