// DeviceExchange: the parameter exchange of the network-capable recorders
// (ZSX, ZKX, ZM4, ZWN), each with its own ExchangeSettings: an optional
// parameter write, the query, and reads for the answer after "ANS"; a
// complete answer is kept as the DeviceAnswerFile and gives mode and
// address, and the stream bytes around it are handed back. ExchangeRequests
// holds what the control files asked; Serve runs it under `pjunh947237` and
// takes no lock when nothing is pending. The rules in full: docs/recorders.md.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_answer_file.h"
#include "platform/clock/clock.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/service_locks.h"

namespace qvservice::readers {

using UsbSettingsBlock = std::array<std::uint8_t, qv::kUsbDeviceSettingsSize>;

inline constexpr std::int64_t kAfterWritePauseMs = 500;
inline constexpr const char* kExchangeMutexName = "pjunh947237";

// The DeviceAnswerFile of a recorder.
std::filesystem::path DeviceAnswerFilePath(const std::filesystem::path& dataFolder, std::string_view deviceId);

class ExchangeRequests {
public:
    explicit ExchangeRequests(bool readAtStart = true);

    void RequestWrite(const UsbSettingsBlock& block) { RequestWrite(std::span<const std::uint8_t>(block)); }
    void RequestWrite(std::span<const std::uint8_t> block);
    void RequestRead();
    // A request waits; cheap, takes no lock.
    bool Pending() const { return pending_.load(std::memory_order_acquire); }

    struct Taken {
        std::optional<std::vector<std::uint8_t>> write;
        bool read = false;
        bool Any() const { return write.has_value() || read; }
    };
    // The requests, cleared.
    Taken Take();

private:
    RankedMutex mutex_{"ExchangeRequests", ServiceLock::ExchangeRequests};
    std::optional<std::vector<std::uint8_t>> write_;
    bool read_ = false;
    std::atomic<bool> pending_{false};
};

struct ExchangeSettings {
    std::size_t answerSize = qv::kDeviceAnswerSize;  // 27 (ZSX, ZKX); a ZM4 answers 32
    std::size_t readLimit = 40000;                   // bytes of the one read after the query
    std::int64_t afterWritePauseMs = kAfterWritePauseMs;
    // The query written, the DeviceAnswerFile's length (the answer, cut or
    // zero-filled to it) and where the answer holds mode and IPv4 address.
    std::vector<std::uint8_t> query{std::begin(qv::kDeviceQuery), std::end(qv::kDeviceQuery)};
    std::size_t answerFileBytes = qv::kDeviceAnswerFileSize;
    std::size_t modeOffset = 26;
    std::size_t ipv4Offset = 6;
    // Empty: every complete answer is the recorder's and is kept.
    std::function<bool(std::span<const std::uint8_t> answer)> accept;
    std::function<bool(std::span<const std::uint8_t> answer, std::span<const std::uint8_t> written, bool readAsked)> keep;
    bool removeFileWithoutAnswer = false;
};

// A recorder that answers the standard query: its answer length,
// how far to read for it, and the pause after a parameter write.
inline ExchangeSettings StandardExchange(std::size_t answerSize, std::size_t readLimit, std::int64_t afterWritePauseMs) {
    ExchangeSettings settings;
    settings.answerSize = answerSize;
    settings.readLimit = readLimit;
    settings.afterWritePauseMs = afterWritePauseMs;
    return settings;
}

struct ExchangeOutcome {
    bool ran = false;       // an exchange took place
    bool wrote = false;     // a parameter block was sent
    bool found = false;     // a complete answer arrived (kept or not)
    bool answered = false;  // a complete answer arrived and was kept
    std::vector<std::uint8_t> answer;  // found: the answer bytes
    std::uint8_t mode = 0;  // answered: the recorder's mode
    qv::Ipv4 ipv4{};        // answered: the recorder's address
};

class DeviceExchange {
public:
    using StreamFn = std::function<void(std::span<const std::uint8_t>)>;
    using LogFn = std::function<void(const std::string&)>;

    // `answerFile` is where a complete answer is kept; `log` gets the
    // exchange's ServiceLog lines (no answer, the file not written).
    DeviceExchange(ExchangeSettings settings, std::filesystem::path answerFile, qv::platform::Clock& clock, LogFn log);

    // The exchange now; `block` empty: no parameter write.
    ExchangeOutcome Run(qv::platform::ftdi::FtdiDevice& device, std::span<const std::uint8_t> block,
                        const StreamFn& stream, bool readAsked = true);

    // A reader's last word on a parameter block before it is sent (the ZM4
    // puts its own offset bytes in); false: the block is not sent, the query
    // still runs.
    using BlockAdjust = std::function<bool(std::vector<std::uint8_t>&)>;

    // The exchange for what `requests` holds, under pjunh947237; nothing
    // (ran false, no lock taken) when no request is pending.
    ExchangeOutcome Serve(ExchangeRequests& requests, qv::platform::ftdi::FtdiDevice& device,
                          const StreamFn& stream, const BlockAdjust& adjust = {});

    const ExchangeSettings& settings() const { return settings_; }

private:
    ExchangeSettings settings_;
    std::filesystem::path answerFile_;
    qv::platform::Clock& clock_;
    LogFn log_;
    std::vector<std::uint8_t> buffer_;  // allocated once, readLimit bytes
};

}  // namespace qvservice::readers
