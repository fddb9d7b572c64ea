// The new record push (CallInfoPush "a") as the console reads it: after the
// code, DeviceId (30), line (2), line name (30), date and time (30), duration
// (10), dialled number (35), internal numbers (100), caller number (30) and
// extension index (3), each a ProtocolField (cut at its first zero byte,
// trimmed). The listener acknowledges it with "1" once all fields are read.
//
// ParseCallInfoPush derives the values the grid works with: the date
// (characters 1 to 10 of the date and time), the time (characters 12 to 19
// with characters 3 and 6 set to ":", so "10 15 30" and "10:15:30" both give
// "10:15:30"), the length (the duration with characters 3 and 6 set to ":")
// and the sort key yyyymmddhhmmss. Pure; the positions are taken on the
// Windows-1251 bytes, before the texts become UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/records/grid/result_rows.h"
#include "platform/result.h"

namespace qvconsole {

inline constexpr std::size_t kCallInfoPushSize = 30 + 2 + 30 + 30 + 10 + 35 + 100 + 30 + 3;

struct NewRecord {
    std::string deviceId, lineNumber;  // as received
    std::string line, date, time, length, number, extensions, callerId;
    std::string extensionIndex;        // as received, trimmed
    std::optional<std::int64_t> sortKey;  // nullopt when the date and time are not digits

    // The row this record becomes in the grid (empty comment, keep flag 0).
    RecordRow Row() const;
};

// The fields after the code, exactly kCallInfoPushSize bytes; fewer is an error.
qv::Result<NewRecord> ParseCallInfoPush(std::string_view fields);

}  // namespace qvconsole
