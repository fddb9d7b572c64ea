// Escaping of outside text put into the web pages, and the checks of the
// browser's Host value. Every text a page shows comes from outside (user and
// line names, the stored query, the Host header) and reaches the page only
// through these helpers, so no text can open a tag, leave an attribute or end
// a script string.
#pragma once

#include <string>
#include <string_view>

namespace qvhttp::web {

// & < > " ' as character references; every other byte unchanged.
std::string HtmlEscape(std::string_view text);

// UTF-8 text inside a single-quoted script string, also one that sits in an
// unquoted HTML attribute: letters, digits and . : / _ - % stay, other ASCII
// characters become \xHH and other characters \uHHHH, so the result is ASCII
// and holds no quote, blank, backslash or tag character.
std::string JsEscape(std::string_view text);

// Every byte but letters, digits and . _ - ~ as %HH: a path segment of an
// address.
std::string PercentEncode(std::string_view bytes);

// True when `host` is a host name (RFC 1123 labels), a dotted IPv4 address or
// a bracketed IPv6 address, optionally followed by ":" and a port of 1 to 5
// digits.
bool IsHostValue(std::string_view host);

// `host` when IsHostValue, else `fallback` (the server's own address).
std::string SafeHost(std::string_view host, std::string_view fallback);

// The host without the port it may carry ("[::1]:5519" -> "[::1]").
std::string HostName(std::string_view host);

}  // namespace qvhttp::web
