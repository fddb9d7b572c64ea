// Signals an exchange or a telephone puts on an analogue line, made by
// spandsp's generators as linear 16-bit samples at 8000 Hz:
//  - CallerIdBurst: a caller-ID message of the multiple data format (type
//    0x80: date and time, the name when given, the number) as FSK at 1200
//    bit/s, Bell 202 (CLASS) or V.23 (CLIP), with its channel seizure, mark
//    and checksum, by adsi_tx;
//  - DtmfDigits: the keys 0-9, *, #, A-D by dtmf_tx at -3 dBm0 per tone,
//    70 ms tone and 70 ms pause per key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qvsim {

using LineSignal = std::shared_ptr<const std::vector<std::int16_t>>;

enum class CallerIdStandard { Bell202, V23 };

// Date and time field of the messages: 1 January, 12:00.
inline constexpr const char* kCallerIdDateTime = "01011200";

// Errors: a number that is not 1..20 digits, a name longer than 50 characters.
qv::Result<LineSignal> CallerIdBurst(const std::string& number, const std::string& name, CallerIdStandard standard);
// Errors: no keys, more than 64, or a character that is no key.
qv::Result<LineSignal> DtmfDigits(const std::string& keys);

}  // namespace qvsim
