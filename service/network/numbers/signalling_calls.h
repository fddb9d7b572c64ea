// SignallingCalls: the telephone calls the signalling parsers (SIP, H.323,
// MGCP) have seen, and the once-a-second report that turns their numbers into
// IpCallDataFiles (QVService/ipcalldatas<n> for the manager,
// QVHttpServer/ipcalldatas<n> for the server, each written whole under a
// temporary name). The main object owns one (NetworkState::CallList).
// Threads: every member is used with NetworkState's PacketLock held (the
// caller takes it); files are written under it.
// Bounded: stale SIP and MGCP entries go after an hour, at most 4096 entries.
// A copy that fails keeps its counter and is tried the next second.
// When a stream reports and what each copy gets: docs/numbers.md.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qvservice::network {

using CallAddress = std::array<std::uint8_t, 4>;

inline constexpr std::uint32_t kCallIdleMs = 3'600'000;      // SIP and MGCP entries dropped after this
inline constexpr std::size_t kCallListCap = 4096;            // entries at most
inline constexpr std::uint32_t kDialledSettleMs = 5000;      // QVHttp gate of MGCP numbers
inline constexpr std::size_t kSentRecordingsPerCall = 8;     // recordings an entry remembers

// Who made an entry.
enum class CallSource : std::uint8_t { Sip, H323, Mgcp };

// What one recording got of an entry.
struct SentTexts {
    std::string recording;  // the recording's file path
    std::string toServer;   // number B in its last QVHttp copy
    std::string toManager;  // number B in its last QVManager copy
};

// One signalling call.
struct ipnumber {
    ipnumber(std::array<std::uint8_t, 2> rtpPort, CallAddress address, std::string numberA, std::string numberB,
             std::uint8_t direction, std::uint32_t now, CallSource source = CallSource::Sip)
        : address(address), direction(direction), tick(now), rtpPort(rtpPort), numberA(std::move(numberA)),
          numberB(std::move(numberB)), touched(now), source(source) {}

    CallAddress address;       // 0.0.0.0 for SIP and H.323; the telephone's for MGCP
    std::uint8_t direction;    // 1 incoming (MGCP ring), 0 otherwise
    std::uint32_t tick;        // update tick: creation, MGCP digits, QVHttp copy
    std::array<std::uint8_t, 2> rtpPort;  // high byte first; 0 0 for MGCP
    std::string numberA;       // Windows-1251
    std::string numberB;       // Windows-1251
    std::uint32_t touched;     // last made, updated or reported (for the hourly drop)
    CallSource source;
    // H.323: the two addresses of the call's H.225 signalling (its trailer).
    // The media ports an H.225 message names are often only the signalling
    // port 1720, so its RTP streams are found by these addresses too.
    CallAddress peerA{}, peerB{};
    std::vector<SentTexts> sent;  // per recording, oldest first

    std::uint16_t Port() const { return static_cast<std::uint16_t>(rtpPort[0] << 8 | rtpPort[1]); }
    // What `recording` got; nullptr when it got nothing yet.
    const SentTexts* SentTo(std::string_view recording) const;
    SentTexts& SentFor(const std::string& recording);
};

// The stream of one written second, as the report needs it.
struct ReportedStream {
    std::string_view file;  // recording path; empty: not named yet
    int line = 0;           // 0..39
    std::uint16_t sourcePort = 0, destinationPort = 0;
    CallAddress trailerA{}, trailerB{};
};

// Where the two copies go.
struct ReportFolders {
    std::string service;  // RootFolderPath("QVService")
    std::string http;     // RootFolderPath("QVHttpServer")
};

class SignallingCalls {
public:
    using LogFn = std::function<void(const std::string&)>;

    // Appends `entry` after the hourly drop and the 4096 cap.
    void Append(ipnumber entry);
    void Erase(std::size_t position);

    // The per-second report of `stream` at `now`.
    void Report(const ReportedStream& stream, std::uint32_t now, const ReportFolders& folders);

    // Writes the copies of the entry at `position` for `recording`.
    void WriteIpCallData(std::string_view startText, int line, std::string_view deviceId, std::size_t position,
                         std::string_view recording, std::uint32_t now, const ReportFolders& folders);

    std::uint32_t ManagerCounter() const { return managerCounter_; }
    std::uint32_t ServerCounter() const { return serverCounter_; }

    std::vector<ipnumber> calls;  // SignallingCallList
    LogFn log;                    // failures to write a copy (once until a copy succeeds again)

private:
    // Moves `counter` on after a written copy; logs the first failure.
    bool Settle(const std::filesystem::path& path, const qv::Status& written, std::uint32_t& counter,
                bool& failing);

    std::uint32_t managerCounter_ = 0;
    std::uint32_t serverCounter_ = 0;
    bool managerFailing_ = false;
    bool serverFailing_ = false;
};

}  // namespace qvservice::network
