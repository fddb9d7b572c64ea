// A minimal HTTP/1.0 client for the web tests: one request per connection
// (the server closes after each reply), sent from a chosen loopback address
// so tests can stand for several browsers, the reply read until the close
// and split into status, headers and body.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qv::test {

struct HttpReply {
    int status = 0;  // 0: no reply (connection failed or closed without one)
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::chrono::milliseconds elapsed{0};

    std::optional<std::string> Header(const std::string& lowerName) const;
    // The `websession` value of a Set-Cookie header, if any.
    std::optional<std::string> SessionCookie() const;
};

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    std::string host;    // empty: 127.0.0.1:<port>
    std::string cookie;  // a session key, sent as websession=<key>
    std::string body;    // sent as a URL-encoded form when not empty
    std::string extraHeaders;  // whole lines, each ended by CR LF
};

// Sends `request` to 127.0.0.1:`port` from `from` and reads the reply.
HttpReply Send(std::uint16_t port, const HttpRequest& request, const std::string& from = "127.0.0.1",
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Sends raw bytes and reads the reply.
HttpReply SendRaw(std::uint16_t port, const std::string& bytes, const std::string& from = "127.0.0.1",
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

// UTF-8 text of page bytes in Windows-1251.
std::string PageText(const std::string& cp1251);

// "a\nb\n" as the server writes pages: Windows-1251, every line ended by CR LF.
std::string PageBytes(const std::string& utf8Lines);

}  // namespace qv::test
