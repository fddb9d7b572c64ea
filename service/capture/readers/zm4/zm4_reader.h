// GetZM4Thread: the USB reader of one ZM4 recorder. Execute runs the read
// loop (read_loop.h) on 165-byte reads until stop or device loss; before each
// read a pending parameter request runs the device exchange
// (device_exchange.h: 32-byte answer, this recorder's offset put into a
// written block); a full read goes through the frame sync to the ZM4
// processor, which writes its announcement frames back to the device. The
// reader is listed in the ReaderSet for the control files' requests. The
// rules in full: docs/recorders.md.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "common/device_answer_file.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/readers/common/device_exchange.h"
#include "service/capture/readers/common/line_device_registry.h"
#include "service/capture/readers/common/read_loop.h"
#include "service/capture/readers/zm4/zm4_framing.h"
#include "service/capture/readers/zm4/zm4_processor.h"
#include "service/capture/scan/reader_factory.h"
#include "service/capture/scan/reader_set.h"

namespace qvservice::readers {

inline constexpr std::size_t kZm4AnswerBytes = 32;
inline constexpr std::size_t kZm4AnswerReadBytes = 40000;
inline constexpr std::int64_t kZm4NoDataPauseMs = 10000;
inline constexpr std::int64_t kZm4LossPauseMs = 500;
inline constexpr std::size_t kZm4OffsetAt = 28;       // answer bytes 28..31
inline constexpr std::size_t kZm4BlockMarkAt = 36;    // block byte 36 := FF
inline constexpr std::size_t kZm4BlockOffsetAt = 37;  // block bytes 37..40 := the offset
inline constexpr const char* kZm4OffsetFile = "offset.txt";

using Zm4Offset = std::array<std::uint8_t, 4>;

// "01A000FF" for 01 A0 00 FF.
std::string Zm4OffsetText(const Zm4Offset& offset);

class GetZM4Thread final : public ParameterRequests, private ReadPolicy {
public:
    // `device` may be null when only ProcessRead is used (tests, benchmark).
    GetZM4Thread(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                 LineDeviceRegistry* registry);
    ~GetZM4Thread();

    void Execute(std::stop_token stop);

    // One full read: the frame sync, then one announcement frame.
    void ProcessRead(std::span<const std::uint8_t> bytes);

    // Set by the control-file handler.
    void RequestWrite(std::span<const std::uint8_t> block) override;
    void RequestRead() override;

    ZM4& processor() { return processor_; }
    std::uint8_t mode() const { return mode_.load(); }
    std::optional<Zm4Offset> offset() const;
    const std::string& deviceId() const { return context_.deviceId; }

    // The frame sync's handler.
    void Frame(std::span<const std::uint8_t> frame) { processor_.ProcessFrame(frame); }

private:
    // The reader's USB device as the processor's announcement port.
    class UsbAnnouncementPort final : public AnnouncementPort {
    public:
        explicit UsbAnnouncementPort(qv::platform::ftdi::FtdiDevice* device) : device_(device) {}
        bool IsIdle() override { return true; }
        void Send(std::span<const std::uint8_t> bytes) override {
            if (device_) device_->Write(bytes);  // a failed write is not retried: the audio moves on
        }

    private:
        qv::platform::ftdi::FtdiDevice* device_;
    };

    void ServeRequests();
    bool AdjustBlock(std::vector<std::uint8_t>& block);
    void Sync(std::span<const std::uint8_t> bytes) { SyncZm4Bytes(bytes, sync_, *this); }
    void Log(const std::string& message) const override;

    // ReadPolicy
    void BeforeRead() override { ServeRequests(); }
    void Data(std::span<const std::uint8_t> bytes) override { ProcessRead(bytes); }
    bool ResetsOnNoData() const override { return mode_ == 1; }
    void Lost(std::span<const std::uint8_t> bytes, bool emptySinceData) override;
    void Stopped() override { processor_.FinishAll(); }

    ReaderContext& context_;
    std::unique_ptr<qv::platform::ftdi::FtdiDevice> device_;
    LineDeviceRegistry* registry_;
    UsbAnnouncementPort port_;
    ZM4 processor_;
    DeviceExchange exchange_;
    ExchangeRequests requests_;
    Zm4SyncState sync_;
    std::atomic<std::uint8_t> mode_{1};
    qv::Ipv4 ipv4_{};
    std::optional<qv::Ipv4> registered_;  // the address the registry has
    mutable RankedMutex offsetMutex_{"Zm4Offset", ServiceLock::Zm4Offset};
    std::optional<Zm4Offset> offset_;  // from this recorder's last complete answer
    ReaderSet::Listing listing_;  // last: listed once made, unlisted first
};

// The ReaderBody of the ZM4 kind.
void RunZm4Reader(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                  std::stop_token stop, LineDeviceRegistry* registry);

}  // namespace qvservice::readers
