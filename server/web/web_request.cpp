#include "server/web/web_request.h"

#include <algorithm>
#include <cctype>

namespace qvhttp::web {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

WebParameter Decode(std::string_view item) {
    WebParameter p;
    p.bytes.reserve(item.size());
    for (std::size_t i = 0; i < item.size(); ++i) {
        const char c = item[i];
        if (c == '+') {
            p.bytes.push_back(' ');
        } else if (c == '%') {
            const int high = i + 1 < item.size() ? HexValue(item[i + 1]) : -1;
            const int low = i + 2 < item.size() ? HexValue(item[i + 2]) : -1;
            if (high < 0 || low < 0) {
                p.bad = true;
                p.bytes.push_back(c);
                continue;
            }
            p.bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            p.bytes.push_back(c);
        }
    }
    if (p.bytes.find('\0') != std::string::npos) p.bad = true;
    return p;
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<WebParameter> CutParameters(std::string_view query) {
    std::vector<WebParameter> out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        if (!item.empty()) out.push_back(Decode(item));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

std::vector<WebParameter> RequestParameters(std::string_view target, std::string_view body, bool formBody) {
    std::vector<WebParameter> out;
    if (formBody) {
        // A form body may end in a line break (some clients add one).
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
        out = CutParameters(body);
    }
    if (const auto question = target.find('?'); question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        query = query.substr(0, query.find('#'));
        auto more = CutParameters(query);
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return out;
}

bool IsFormContentType(std::string_view contentType) {
    constexpr std::string_view kForm = "application/x-www-form-urlencoded";
    contentType = TrimSpaces(contentType);
    if (contentType.size() < kForm.size()) return false;
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(contentType[i])) != kForm[i]) return false;
    return contentType.size() == kForm.size() || contentType[kForm.size()] == ';' || contentType[kForm.size()] == ' ';
}

bool IsSessionKey(std::string_view text) {
    return text.size() == kSessionKeyLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::string> SessionCookie(std::string_view header) {
    while (!header.empty()) {
        const auto semicolon = header.find(';');
        const std::string_view pair = TrimSpaces(header.substr(0, semicolon));
        if (const auto equals = pair.find('='); equals != std::string_view::npos) {
            if (TrimSpaces(pair.substr(0, equals)) == kSessionCookie) {
                std::string_view value = TrimSpaces(pair.substr(equals + 1));
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                if (IsSessionKey(value)) return std::string(value);
                return std::nullopt;
            }
        }
        if (semicolon == std::string_view::npos) break;
        header.remove_prefix(semicolon + 1);
    }
    return std::nullopt;
}

}  // namespace qvhttp::web
