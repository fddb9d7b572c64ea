// Z1wExchange: the Z1W recorders' side of the network capture. A Z1W is
// reached over Ethernet only: it announces itself with ARP-typed frames, its
// settings are read and written by UDP commands injected from port 5520 to its
// port 5521 through the adapter its announcement came on, and it replies
// with "ANS". Discovery and reply steps are the dispatcher's Z1wDiscovery and
// Z1wReply hooks, run under PacketLock; registry calls take RegistryLock
// themselves; nothing sleeps under PacketLock (the exchange's own timer).
// Files, in the DataFolder, each written whole: `read`, `readdone`,
// `writedone`, DeviceId. The steps: docs/capture.md.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pcap/pcap.h"
#include "service/capture/service_locks.h"

namespace qvservice {
class TForm1;
}

namespace qvservice::network {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using Z1wSettings = std::array<std::uint8_t, 52>;

inline constexpr std::uint16_t kZ1wCommandSourcePort = 5520;
inline constexpr std::uint16_t kZ1wCommandPort = 5521;
inline constexpr std::int64_t kZ1wQueryDelayMs = 500;
inline constexpr std::size_t kZ1wReplyMinBytes = 111;
inline constexpr std::size_t kZ1wReplyCopyBytes = 58;   // frame bytes 53..110
inline constexpr std::size_t kZ1wConfirmBytes = 41;     // settings bytes 0..40
inline constexpr std::uint32_t kZ1wMaxDeviceNumber = 9999;

// "KOLVEN_Z1WK" + the device number in four digits; none above 9999.
std::optional<std::string> Z1wDeviceId(std::uint8_t high, std::uint8_t low);

// The commands (UDP payloads): the 11-byte query and the 71-byte settings command.
Bytes Z1wQueryCommand();
Bytes Z1wSettingsCommand(const Z1wSettings& settings);

// The injected frame around a command: to `mac` / `ipv4`, from hardware
// address 0 and 0.0.0.0, IPv4 identification 29, TTL 254, UDP 5520 to 5521
// without a UDP checksum, with the IPv4 header checksum. Commands longer
// than 227 bytes do not fit the one-byte lengths (an empty frame).
Bytes Z1wCommandFrame(std::span<const std::uint8_t> command, const Mac& mac, const std::array<std::uint8_t, 4>& ipv4);

class Z1wExchange {
public:
    using LogFn = std::function<void(const std::string&)>;

    Z1wExchange(TForm1& form, qv::platform::Clock* clock, LogFn log);
    ~Z1wExchange();  // Stop
    Z1wExchange(const Z1wExchange&) = delete;
    Z1wExchange& operator=(const Z1wExchange&) = delete;

    // The dispatcher's hooks (under PacketLock).
    void Discovery(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> frame);
    void Reply(std::span<const std::uint8_t> frame);

    // Sends every scheduled query that is due (the timer thread's step).
    void SendDueQueries();
    // Ends the timer thread; scheduled queries not yet due are dropped.
    // Call before the adapters close.
    void Stop();

private:
    struct ScheduledQuery {
        std::int64_t dueMs;
        qv::platform::pcap::CaptureSource* handle;
        Mac mac;
        std::array<std::uint8_t, 4> ipv4;
    };

    void Register(const std::string& deviceId, std::span<const std::uint8_t> frame);
    void Send(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> command, const Mac& mac,
              const std::array<std::uint8_t, 4>& ipv4);
    bool WriteFile(const std::string& name, std::string_view bytes, const std::string& deviceId);
    void RunTimer(std::stop_token stop);

    TForm1& form_;
    qv::platform::Clock& clock_;
    LogFn log_;
    // Under PacketLock (both steps run there).
    std::map<std::string, Mac> announcedMac_;           // hardware address per DeviceId
    std::map<std::string, Z1wSettings> awaitingConfirm_;  // settings written, reply not yet seen
    bool oversizeLogged_ = false;
    // The timer.
    RankedMutex timerMutex_{"Z1wTimer", ServiceLock::Z1wTimer};
    std::condition_variable_any timerWake_;
    std::vector<ScheduledQuery> scheduled_;
    std::jthread timer_;
};

}  // namespace qvservice::network
