// GetZSXThread: the USB reader of one ZSX recorder. It owns one ZSX line
// processor and, on a pass of its loop with a request pending, runs the
// DeviceQuery exchange of device_exchange.h under the named mutex
// `pjunh947237` to carry out what the console asked (a parameter write, a
// parameter read; the first pass always reads):
//   - a write request sends the 49-byte UsbDeviceSettings block, then 500 ms;
//   - the DeviceQuery 06 05 04 03 02 01 "QUE" is sent and up to 240000 bytes
//     are read (one read time-out); the answer is the 27 bytes after the first
//     "ANS";
//   - a complete answer is kept as the DeviceAnswerFile (DataFolder/DeviceId,
//     32 bytes: the answer, then 5 zero bytes) and gives the operating mode
//     and the recorder's IPv4 address; mode 2 (Ethernet streaming) registers
//     the recorder with the network-mode registry. An incomplete answer
//     writes no file and keeps the mode: the file only ever holds what the
//     device itself answered, also after a write;
//   - the stream bytes read around the answer go to the processor, so the
//     exchange costs no audio.
// Then it reads 480 bytes and hands them to the processor (a shorter read,
// the stream having stopped mid-frame, too: the processor takes any
// chunking). A failed read ends the thread: 500 ms, "Ошибка передачи
// данных.", the device closed, the recordings closed out, and in mode 2 the
// recorder handed to the registry's presence watch. An empty read logs and
// resets the device in USB mode, and waits 14 s in every mode.
//
// A write request that comes with a read request is sent too, before the
// query. The reader is listed in the ReaderSet, where the control-file
// handler sets its requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "common/device_answer_file.h"
#include "common/service_log.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/readers/common/device_exchange.h"
#include "service/capture/readers/common/line_device_registry.h"
#include "service/capture/readers/common/read_loop.h"
#include "service/capture/readers/zsx/zsx_processor.h"
#include "service/capture/scan/reader_factory.h"
#include "service/capture/scan/reader_set.h"

namespace qvservice::readers {

inline constexpr std::size_t kZsxReadBytes = 480;
inline constexpr std::size_t kAnswerBufferBytes = 240000;
inline constexpr std::int64_t kBeforeLossMs = 500;

class GetZSXThread final : public ParameterRequests, private ReadPolicy {
public:
    GetZSXThread(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                 LineDeviceRegistry* registry);
    ~GetZSXThread();

    void Execute(std::stop_token stop);

    // Set by the control-file handler (it holds pjunh947237 meanwhile).
    void RequestWrite(std::span<const std::uint8_t> block) override;
    void RequestRead() override;

    ZSX& processor() { return processor_; }
    std::uint8_t mode() const { return mode_.load(); }
    const std::string& deviceId() const { return context_.deviceId; }

private:
    // The exchange when a request is pending (device_exchange.h).
    void ServeRequests();
    void Log(const std::string& message) const override;

    // ReadPolicy
    void BeforeRead() override { ServeRequests(); }
    void Data(std::span<const std::uint8_t> bytes) override { processor_.ProcessBlock(bytes); }
    bool ResetsOnNoData() const override { return mode_ == 1; }
    void Lost(std::span<const std::uint8_t> bytes, bool emptySinceData) override;
    void Stopped() override { processor_.FinishAll(); }

    ReaderContext& context_;
    std::unique_ptr<qv::platform::ftdi::FtdiDevice> device_;
    LineDeviceRegistry* registry_;
    qv::ServiceLog log_;
    ZSX processor_;
    DeviceExchange exchange_;
    std::atomic<std::uint8_t> mode_{1};
    qv::Ipv4 ipv4_{};
    std::optional<qv::Ipv4> registered_;  // the address the registry has
    ExchangeRequests requests_;
    ReaderSet::Listing listing_;  // last: listed once made, unlisted first
};

// The ReaderBody of the ZSX kind.
void RunZsxReader(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                  std::stop_token stop, LineDeviceRegistry* registry);

}  // namespace qvservice::readers
