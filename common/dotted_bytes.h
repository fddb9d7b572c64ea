// Dotted texts of recorder addresses: MAC addresses as six hexadecimal parts
// ("00.1A.2B.3C.4D.5E") and IPv4 addresses as four decimal parts
// ("192.168.0.10"), read into their bytes. The formatters live beside the
// answer readers (common/device_state.h: MacText, Ipv4Text).
//
// Limits: a part is one byte; a part outside 0..255 is refused rather than
// cut to its low eight bits, so a mistyped address never reaches a recorder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// The text split at every "." must give exactly `count` parts, each a number
// in 0..255: hexadecimal digits only when `hexadecimal` (1A and 001a pass,
// 0x1A does not), else decimal with an optional sign (so -0 passes, -1 does
// not). An empty part fails. Nothing on failure.
std::optional<std::vector<std::uint8_t>> ParseDottedBytes(std::string_view text, std::size_t count, bool hexadecimal);

// A decimal integer with an optional sign and nothing else (no blanks); an
// empty text, other characters or a value beyond 64 bits fail.
std::optional<std::int64_t> ParseDecimal(std::string_view text);

}  // namespace qv
