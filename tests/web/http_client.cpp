#include "tests/web/http_client.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"
#include "platform/net/connection.h"

namespace qv::test {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

HttpReply Parse(const std::string& raw) {
    HttpReply reply;
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) return reply;
    const auto space = raw.find(' ');
    reply.status = std::atoi(raw.c_str() + space + 1);
    std::size_t at = raw.find("\r\n") + 2;
    while (at < end) {
        const auto next = raw.find("\r\n", at);
        const std::string line = raw.substr(at, next - at);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            reply.headers.emplace(Lower(line.substr(0, colon)), value);
        }
        at = next + 2;
    }
    reply.body = raw.substr(end + 4);
    return reply;
}

}  // namespace

std::optional<std::string> HttpReply::Header(const std::string& lowerName) const {
    auto found = headers.find(lowerName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> HttpReply::SessionCookie() const {
    auto [from, to] = headers.equal_range("set-cookie");
    for (auto it = from; it != to; ++it) {
        if (it->second.rfind("websession=", 0) == 0) {
            const std::string value = it->second.substr(11);
            return value.substr(0, value.find(';'));
        }
    }
    return std::nullopt;
}

HttpReply SendRaw(std::uint16_t port, const std::string& bytes, const std::string& from, std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    HttpReply reply;
    auto c = platform::Connection::Connect("127.0.0.1", port, std::chrono::seconds(10), from);
    if (!c) return reply;
    (void)c->SetTimeouts(timeout, timeout);
    // A server that refuses early (413, 414) may close before all is sent.
    (void)c->WriteAll(bytes);
    std::string raw;
    char buffer[16384];
    for (;;) {
        auto n = c->ReadSome(buffer);
        if (!n || *n == 0) break;
        raw.append(buffer, *n);
    }
    reply = Parse(raw);
    reply.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return reply;
}

HttpReply Send(std::uint16_t port, const HttpRequest& r, const std::string& from, std::chrono::milliseconds timeout) {
    std::string bytes = r.method + " " + r.target + " HTTP/1.0\r\n";
    bytes += "Host: " + (r.host.empty() ? "127.0.0.1:" + std::to_string(port) : r.host) + "\r\n";
    if (!r.cookie.empty()) bytes += "Cookie: websession=" + r.cookie + "\r\n";
    if (!r.body.empty() || r.method == "POST") {
        bytes += "Content-Type: application/x-www-form-urlencoded\r\n";
        bytes += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    }
    bytes += r.extraHeaders;
    bytes += "\r\n" + r.body;
    return SendRaw(port, bytes, from, timeout);
}

std::string PageText(const std::string& cp1251) { return Cp1251ToUtf8(cp1251); }

std::string PageBytes(const std::string& utf8Lines) {
    std::string out;
    for (char c : utf8Lines) {
        if (c == '\n') out += "\r\n";
        else out.push_back(c);
    }
    return Utf8ToCp1251(out);
}

}  // namespace qv::test
