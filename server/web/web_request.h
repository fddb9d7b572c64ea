// What the router reads of an HTTP request, cut from the raw request as the
// browser sent it: the parameters in their order (the HTTP library gives them
// sorted by name, which loses the order the routes cut by), and the session
// cookie.
//
// Parameters: the items between "&" of the query string, and for a POST
// whose body is a URL-encoded form the body's items first; empty items are
// skipped. Each is decoded: "+" is a blank and %XX the byte XX, the bytes
// taken as Windows-1251 text (what the pages' forms send). An item with a
// malformed escape or a NUL byte is kept in its place but marked bad: it
// still counts, and matches nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvhttp::web {

struct WebParameter {
    std::string bytes;  // decoded, Windows-1251
    bool bad = false;   // a malformed escape or a NUL byte
};

// The parameters of a query string ("a=1&b=2", without "?").
std::vector<WebParameter> CutParameters(std::string_view query);

// The request's parameters: the form body's (when `formBody`) followed by
// those of the query part of `target` (the request line's target).
std::vector<WebParameter> RequestParameters(std::string_view target, std::string_view body, bool formBody);

// True for a Content-Type of a URL-encoded form.
bool IsFormContentType(std::string_view contentType);

inline constexpr std::string_view kSessionCookie = "websession";
inline constexpr std::size_t kSessionKeyLength = 32;

// The value of the cookie `websession` in a Cookie header, when it has the
// form of a session key (32 lower-case hexadecimal digits); nullopt for no
// such cookie or a malformed one.
std::optional<std::string> SessionCookie(std::string_view cookieHeader);

// True for 32 lower-case hexadecimal digits.
bool IsSessionKey(std::string_view text);

}  // namespace qvhttp::web
