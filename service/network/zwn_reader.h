// GetZWNThread: the reader of one ZWN recorder (a tap on an IP telephony
// link) on USB. Execute runs the read loop (read_loop.h) on reads of up to
// 2000 bytes; before each read a pending parameter request runs the ZWN's
// device exchange (ZwnExchangeSettings); outside mode 2 a read is cut into
// packets handled under PacketLock (signalling to the capture's parsers, RTP
// to the reader's own StreamRecorder). The reader is listed in the ReaderSet
// for the control files' requests. Locks in the service's order
// (service/capture/service_locks.h). The rules in full: docs/recorders.md.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "common/service_log.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/readers/common/device_exchange.h"
#include "service/capture/readers/common/read_loop.h"
#include "service/capture/scan/reader_factory.h"
#include "service/capture/scan/reader_set.h"
#include "service/network/zwn_stream.h"

namespace qvservice::registry {
class NetworkRegistry;
}

namespace qvservice::network {

class NetworkCapture;

inline constexpr std::size_t kZwnReadBytes = 2000;
inline constexpr std::size_t kZwnAnswerBytes = 241;
inline constexpr std::size_t kZwnAnswerFileBytes = 206;
inline constexpr std::size_t kZwnWriteBytes = 53;
inline constexpr std::size_t kZwnParamBlockBytes = 253;
inline constexpr std::size_t kZwnConfirmBytes = 41;
inline constexpr std::int64_t kZwnBeforeLossMs = 500;
inline constexpr std::int64_t kZwnNoDataPauseMs = 10000;

using ZwnParamBlock = std::array<std::uint8_t, kZwnParamBlockBytes>;

// The ZWN's exchange: query, answer length and file, and its rules.
readers::ExchangeSettings ZwnExchangeSettings(std::uint8_t number4, std::uint8_t number5);

class GetZWNThread final : public ParameterRequests, private readers::ReadPolicy {
public:
    GetZWNThread(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                 NetworkCapture& capture, registry::NetworkRegistry* registry);
    ~GetZWNThread();  // its streams handed over

    void Execute(std::stop_token stop);

    // Set by the control-file handler; a write sends the block's first 53 bytes.
    void RequestWrite(std::span<const std::uint8_t> block) override;
    void RequestRead() override;
    const std::string& deviceId() const { return context_.deviceId; }
    std::uint8_t mode() const { return mode_.load(); }

    // One read's bytes in a mode other than 2 (public for tests).
    void HandleStream(std::span<const std::uint8_t> bytes);

private:
    void ServeRequests();
    void ProcessPacket(std::span<const std::uint8_t> packet);
    void CloseMyStreams();
    void Log(const std::string& message) const override;

    // ReadPolicy
    void BeforeRead() override { ServeRequests(); }
    void Data(std::span<const std::uint8_t> bytes) override {
        if (mode_ != 2) HandleStream(bytes);
    }
    bool ResetsOnNoData() const override { return mode_ == 1; }
    void Lost(std::span<const std::uint8_t> bytes, bool emptySinceData) override;

    ReaderContext& context_;
    std::unique_ptr<qv::platform::ftdi::FtdiDevice> device_;
    NetworkCapture& capture_;
    registry::NetworkRegistry* registry_;
    qv::ServiceLog log_;
    std::unique_ptr<StreamRecorder> recorder_;
    readers::DeviceExchange exchange_;
    readers::ExchangeRequests requests_;
    ZwnStreamSplitter splitter_;
    std::atomic<std::uint8_t> mode_{0};
    std::array<std::uint8_t, 6> hardware_{};
    ReaderSet::Listing listing_;  // last: listed once made, unlisted first
};

// Registers the ZWN reader with the reader factory.
void RegisterZwnReader(ReaderFactory& factory, NetworkCapture& capture, registry::NetworkRegistry* registry);

}  // namespace qvservice::network
