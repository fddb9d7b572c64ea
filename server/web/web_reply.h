// One request as the router sees it, and its reply, independent of the HTTP
// library that carries them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "server/web/web_request.h"

namespace qvhttp::web {

struct WebRequest {
    std::string document;       // the path, decoded, without the query string
    std::vector<WebParameter> parameters;
    std::string host;           // the Host header as sent
    std::string clientAddress;  // the browser's address
    std::string serverAddress;  // the address (and port) the browser reached
    std::optional<std::string> sessionKey;  // a well-formed `websession` cookie
};

inline constexpr const char* kHtml = "text/html";

struct WebReply {
    int status = 200;
    std::string contentType = kHtml;
    std::string body;
    std::optional<std::string> sessionKey;  // set the cookie `websession` to it
    // When set, the reply's bytes are this file's instead of `body`: sent
    // with its length and in the byte ranges a Range header asks for, read
    // as they go out, and the file is deleted once the reply is done with.
    std::filesystem::path sentFile;

    static WebReply Empty() { return {}; }
    static WebReply Failure(int status, std::string text) { return {status, "text/plain", std::move(text), {}, {}}; }
};

}  // namespace qvhttp::web
