// The device page's requests to the server (console protocol, port 5517):
// each is one new connection carrying the command field and its fields, then
// the reply of a fixed size (none for q, 4 and 3, which the console writes
// and then disconnects from).
//
//   x ReadDeviceParams       DeviceId 30                 -> 45 raw bytes   13000 ms
//   y WriteDeviceParams      DeviceId 30, block raw      -> 2 raw bytes    16000 ms
//                            (245 bytes ZWN/Z1W, 49 ZSX/ZKX/ZM4)
//   p ReadZsLineValues       DeviceId 30                 -> 3 + 3 text     30000 ms
//   k SetZsDeviceValues      DeviceId 30, "a b" 10       -> nothing         4000 ms
//   q ForgetDevice           DeviceId 30                 -> nothing         4000 ms
//   4 ReplaceAnnouncement    DeviceId 30, 8 x (delay 2, path 500) -> nothing 13000 ms
//   3 SearchNetworkRecorders (no fields)                 -> nothing        16000 ms
//
// How: the requests go through RequestClient, a one-call interface that the
// console binds to its own client (server host, rights, the page kept
// painting while it waits); TcpRequestClient is the plain blocking form over
// platform::Connection. Texts are UTF-8 here and Windows-1251 on the wire.
//
// Limits: no retries; a reply shorter than its size is a failure.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace qvconsole::devices {

using std::chrono::milliseconds;

inline constexpr milliseconds kReadParamsTimeout{13000};
inline constexpr milliseconds kWriteParamsTimeout{16000};
inline constexpr milliseconds kReadIdleValuesTimeout{30000};
inline constexpr milliseconds kSetIdleValuesTimeout{4000};
inline constexpr milliseconds kForgetDeviceTimeout{4000};
inline constexpr milliseconds kAnnouncementTimeout{13000};
inline constexpr milliseconds kSearchTimeout{16000};

inline constexpr std::size_t kDeviceParamBlockSize = 45;
inline constexpr std::size_t kAnnouncementEntries = 8;

class RequestClient {
public:
    virtual ~RequestClient() = default;
    // Opens a new connection to the server, sends `request` whole, then reads
    // exactly `replyBytes` bytes (none: disconnects at once) with at most
    // `readTimeout` of silence, and closes the connection.
    virtual qv::Result<std::string> Exchange(std::string_view request, std::size_t replyBytes,
                                             milliseconds readTimeout) = 0;
};

// The blocking client on a TCP connection to host:port, optionally from a
// given local address.
class TcpRequestClient final : public RequestClient {
public:
    TcpRequestClient(std::string host, std::uint16_t port, std::string localAddress = {},
                     milliseconds connectTimeout = milliseconds(4000));
    qv::Result<std::string> Exchange(std::string_view request, std::size_t replyBytes,
                                     milliseconds readTimeout) override;

private:
    std::string host_;
    std::uint16_t port_;
    std::string localAddress_;
    milliseconds connectTimeout_;
};

// One announcement entry of ReplaceAnnouncement: the delay text and the path.
struct AnnouncementEntry {
    std::string delay;
    std::string path;
};

// The request bytes of each command (DeviceIds and texts as given).
std::string ReadParamsRequest(std::string_view deviceId);
std::string WriteParamsRequest(std::string_view deviceId, std::span<const std::uint8_t> block);
std::string ReadIdleValuesRequest(std::string_view deviceId);
std::string SetIdleValuesRequest(std::string_view deviceId, std::string_view values);
std::string ForgetDeviceRequest(std::string_view deviceId);
std::string AnnouncementRequest(std::string_view deviceId, const std::array<AnnouncementEntry, kAnnouncementEntries>& entries);
std::string SearchRequest();

// The requests sent and their replies read.
class DeviceRequests {
public:
    explicit DeviceRequests(RequestClient& client) : client_(client) {}

    qv::Result<std::array<std::uint8_t, kDeviceParamBlockSize>> ReadDeviceParams(std::string_view deviceId);
    // True when the server reports the write done (reply byte 0 not 0).
    qv::Result<bool> WriteDeviceParams(std::string_view deviceId, std::span<const std::uint8_t> block);
    // The two idle values as the server sent them ("256": none learnt).
    qv::Result<std::pair<std::string, std::string>> ReadZsLineValues(std::string_view deviceId);
    qv::Status SetZsDeviceValues(std::string_view deviceId, std::string_view values);
    qv::Status ForgetDevice(std::string_view deviceId);
    qv::Status ReplaceAnnouncement(std::string_view deviceId,
                                   const std::array<AnnouncementEntry, kAnnouncementEntries>& entries);
    qv::Status SearchNetworkRecorders();

private:
    RequestClient& client_;
};

}  // namespace qvconsole::devices
