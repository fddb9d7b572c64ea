// IpCallDataFile: "ipcalldatas" + n (n = 0..99) in the QVService and
// QVHttpServer folders, written by the network capture for each network call
// whose numbers it learns, read (then deleted) by the record manager and the
// server. 107 bytes of Windows-1251 text, no line end:
//   0..18 start "dd.mm.yyyy hh mm ss" | 19..33 DeviceId | 34..35 line "01".."40"
//   36..65 number A (30) | 66..105 number B (40) | 106 direction '1' incoming, '0' other
// Pure build and parse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::size_t kIpCallDataFileSize = 107;
inline constexpr std::uint32_t kIpCallDataCounterModulo = 100;

struct IpCallData {
    std::string startText;  // "dd.mm.yyyy hh mm ss"
    std::string deviceId;   // 15 characters
    int line = 1;           // 1..40 (the capture's line index + 1)
    std::string numberA;    // the internal party, UTF-8
    std::string numberB;    // the other party, UTF-8
    bool incoming = false;
};

std::string IpCallDataFileName(std::uint32_t n);

// True for exactly "ipcalldatas" and a counter 0..99 without leading zeros.
bool IsIpCallDataFileName(std::string_view name);

// Errors: a line outside 1..99 (two digits), a start text or DeviceId of the
// wrong length.
Result<std::string> BuildIpCallDataFile(const IpCallData& data);

// Exactly 107 bytes, no zero byte, digits where digits belong; numbers come
// back trimmed.
Result<IpCallData> ParseIpCallDataFile(std::string_view bytes);

}  // namespace qv
