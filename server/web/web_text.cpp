#include "server/web/web_text.h"

#include "server/web/records/records_page.h"

#include <cctype>
#include <cstdint>

namespace qvhttp::web {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void AppendHex(std::string& out, unsigned char c) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

bool IsLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label)
        if (!IsAlnum(c) && c != '-') return false;
    return true;
}

bool IsHostNameOrIpv4(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    if (name.back() == '.') name.remove_suffix(1);  // the root label of a fully qualified name
    while (!name.empty()) {
        const auto dot = name.find('.');
        if (!IsLabel(name.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        name.remove_prefix(dot + 1);
        if (name.empty()) return false;
    }
    return false;
}

bool IsIpv6Literal(std::string_view inner) {
    if (inner.size() < 2 || inner.size() > 45) return false;
    for (unsigned char c : inner)
        if (!std::isxdigit(c) && c != ':' && c != '.') return false;
    return inner.find(':') != std::string_view::npos;
}

bool IsPort(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (unsigned char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

}  // namespace

// One escaping for every page: the records pages' own.
std::string HtmlEscape(std::string_view text) { return HtmlEscaped(text); }

std::string JsEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsAlnum(c) || c == '.' || c == ':' || c == '/' || c == '_' || c == '-' || c == '%') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c < 0x80) {
            out += "\\x";
            AppendHex(out, c);
            continue;
        }
        // A UTF-8 sequence: its code point as \uHHHH (a surrogate pair above
        // the first plane); a malformed byte becomes U+FFFD.
        std::uint32_t point = 0xFFFD;
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > 1 && i + length <= text.size()) {
            std::uint32_t value = c & (0x7F >> length);
            bool ok = true;
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) ok = false;
                value = (value << 6) | (next & 0x3F);
            }
            if (ok) {
                point = value;
                i += length - 1;
            }
        }
        auto unit = [&out](std::uint32_t u) {
            out += "\\u";
            AppendHex(out, static_cast<unsigned char>(u >> 8));
            AppendHex(out, static_cast<unsigned char>(u & 0xFF));
        };
        if (point >= 0x10000 && point <= 0x10FFFF) {
            point -= 0x10000;
            unit(0xD800 + (point >> 10));
            unit(0xDC00 + (point & 0x3FF));
        } else {
            unit(point > 0xFFFF ? 0xFFFD : point);
        }
    }
    return out;
}

std::string PercentEncode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (IsAlnum(c) || c == '.' || c == '_' || c == '-' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            AppendHex(out, c);
        }
    }
    return out;
}

bool IsHostValue(std::string_view host) {
    std::string_view name = host;
    std::string_view port;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos || !IsIpv6Literal(host.substr(1, close - 1))) return false;
        const std::string_view rest = host.substr(close + 1);
        if (rest.empty()) return true;
        return rest.front() == ':' && IsPort(rest.substr(1));
    }
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        if (!IsPort(port)) return false;
    }
    return IsHostNameOrIpv4(name);
}

std::string SafeHost(std::string_view host, std::string_view fallback) {
    return std::string(IsHostValue(host) ? host : fallback);
}

std::string HostName(std::string_view host) {
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        return std::string(close == std::string_view::npos ? host : host.substr(0, close + 1));
    }
    return std::string(host.substr(0, host.find(':')));
}

}  // namespace qvhttp::web
