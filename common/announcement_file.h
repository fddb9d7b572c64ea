// AnnouncementFile: DataFolder/<DeviceId>Line<n>, n = 1..8 (1..4: messages
// for incoming calls on lines 1..4, 5..8: for outgoing calls), no extension.
// Written by the server on console requests, read by the ZM4 line processor
// when a recording starts. Body, little-endian:
//   0: int32 N, the path length in bytes, 0..500
//   4: N bytes, the WAV file's path (Windows-1251, no terminator)
//   4+N: one byte, the delay in seconds after the call start (played once)
// An empty path means no message. Pure build and parse, bounded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::int32_t kMaxAnnouncementPathBytes = 500;

struct Announcement {
    std::string wavPath;        // UTF-8
    std::uint8_t delaySeconds = 0;
};

// DeviceId + "Line" + n; n outside 1..8 is an error.
Result<std::string> AnnouncementFileName(std::string_view deviceId, int n);

// The file's n for a line (1..4) and direction: the line for incoming calls,
// the line + 4 for outgoing ones.
int AnnouncementNumber(int line, bool incoming);

// Errors: a path of more than 500 bytes once in Windows-1251.
Result<std::string> BuildAnnouncementFile(const Announcement& announcement);

// Errors: fewer than 5 bytes, N negative or above 500, fewer than N + 5 bytes.
// Bytes after the delay byte are not read.
Result<Announcement> ParseAnnouncementFile(std::string_view bytes);

}  // namespace qv
