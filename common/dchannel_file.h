// DChannelFile: "dch" + DeviceId + n (n = 0..99, no leading zeros) in the
// QVService folder, written by the ZSX processor for each call set-up it
// decodes and read (then deleted) by the record manager. Content, 101 bytes:
//   0 channel (binary byte) | 1..50 called number | 51..100 calling number
// numbers as Windows-1251 digits, blank-padded, cut at 50. The reader takes
// each number up to its first zero byte, counts bytes missing at the end of a
// short file as blanks, and trims. Pure build and parse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::size_t kDChannelFileSize = 101;
inline constexpr std::uint32_t kDChannelCounterModulo = 100;

struct DChannelReport {
    std::uint8_t channel = 0;
    std::string calledNumber;   // the record manager's EXT
    std::string callingNumber;  // the record manager's NUMBER
};

std::string DChannelFileName(std::string_view deviceId, std::uint32_t n);

struct DChannelFileNameParts {
    std::string deviceId;
    std::uint32_t counter = 0;
};
// Accepts exactly "dch" + a 15-character DeviceId + 0..99 without leading zeros.
Result<DChannelFileNameParts> ParseDChannelFileName(std::string_view name);

std::string BuildDChannelFile(const DChannelReport& report);

// An empty file is an error; a short one is read as the reader above says;
// bytes after the 101st are not read.
Result<DChannelReport> ParseDChannelFile(std::string_view bytes);

// Whether `bytes` is a file as the D-channel decoder writes it: 101 bytes,
// a channel 1..31, and each number one or more digits '0'..'9' padded with
// blanks. Errors say what is not.
Status CheckDChannelFileAsWritten(std::string_view bytes);

}  // namespace qv
