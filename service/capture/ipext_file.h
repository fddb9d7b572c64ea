// ipext.txt: address pairs in the DataFolder that the network capture uses to
// name an extension by its telephone's address. ParseIpExt turns the file's
// bytes into pairs; ReadIpExtFile reads the file and parses it.
//
// Format (ANSI text): one pair a line, lines ended by CR LF. The first token
// runs up to the first blank of the line; that blank is dropped and the rest
// of the line up to the CR (further blanks included) is the second token. A CR
// ends the pair and the byte after it (the LF) is skipped unread. When the file
// does not end with CR LF (or a final CR), its last byte goes to the second
// token of the last pair, whatever it is. An empty line gives a pair of two empty strings. Pairs
// keep the file's order. Bytes are kept as they are (no code page conversion).
//
// Limits: a bare LF is no line end (it becomes a byte of a token); the file
// is expected with CR LF line ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qvservice {

// One line of ipext.txt: the telephone's address text and the extension text
// that replaces it.
struct pai {
    std::string address;
    std::string replacement;
    friend bool operator==(const pai&, const pai&) = default;
};

std::vector<pai> ParseIpExt(std::string_view bytes);

// Reads and parses `path`. A missing file gives an empty list; a file that
// exists but cannot be read is an error.
qv::Result<std::vector<pai>> ReadIpExtFile(const std::filesystem::path& path);

}  // namespace qvservice
