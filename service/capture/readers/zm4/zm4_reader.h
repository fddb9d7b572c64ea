// GetZM4Thread: the USB reader of one ZM4 recorder. It owns one ZM4 line
// processor (zm4_processor.h) for what arrives over USB, which writes its
// announcement frames back to the device.
//
// Each pass of its loop: when the console asked for something (a parameter
// write, a parameter read; the first pass always reads), the DeviceQuery
// exchange of device_exchange.h under `pjunh947237` with the 32-byte answer
// read from up to 40000 bytes (the stream bytes around the answer go through
// the frame sync). A parameter write sends the console's block with byte 36
// set to FF and bytes 37..40 set to this reader's own offset, the answer
// bytes 28..31 of its recorder's last complete answer; before a first
// complete answer the block is not sent (logged), as no offset of this
// recorder is known. A complete answer is the DeviceAnswerFile, is kept as
// `offset.txt` in the DataFolder (answer bytes 28..31 as eight upper-case
// hexadecimal digits; one file for all ZM4s, the last answer wins) and sets
// the mode and the address: when the mode moves away from 1 (USB streaming)
// the recordings of the USB stream are finished; mode 2 (Ethernet) starts
// the network capture and registers the recorder with the network-mode
// registry, once per address.
//
// Then it reads 165 bytes: a full read goes through the frame sync
// (zm4_framing.h) and then lets the processor send one announcement frame;
// 1..164 bytes are dropped whole; an empty read waits 10 s (in mode 1 it
// first logs "Ошибка передачи данных. 0 байт получено, перезапуск USB" and
// resets the device).
//
// A failed read is the loss of the device: 500 ms, the device closed, the
// ServiceLog line "Ошибка передачи данных.", presence '-' in the ZM
// DeviceSlotFile, this reader's own recordings finished and handed over, in
// mode 2 the recorder handed to the registry's presence watch; no USB port
// restart. Then the thread ends.
//
// The requests are set through Zm4Readers() by the control-file handler.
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
    mutable std::mutex offsetMutex_;
    std::optional<Zm4Offset> offset_;  // from this recorder's last complete answer
    ReaderSet::Listing listing_;  // last: listed once made, unlisted first
};

// The ReaderBody of the ZM4 kind.
void RunZm4Reader(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                  std::stop_token stop, LineDeviceRegistry* registry);

}  // namespace qvservice::readers
