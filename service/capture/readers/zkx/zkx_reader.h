// GetZKXThread: the USB reader of one ZKX recorder, a ZK recorder (four
// ports of two pairs) that can also stream over Ethernet. It owns one ZKX
// line processor (zkx_processor.h) for what arrives over USB.
//
// Each pass of its loop: when the console asked for something (a parameter
// write, a parameter read; the first pass always reads), the DeviceQuery
// exchange of device_exchange.h under `pjunh947237` with the 27-byte answer
// read from up to 40000 bytes (the stream bytes around the answer go to the
// processor). A complete answer is the DeviceAnswerFile and sets the mode
// and address; when the mode moves away from 1 (USB streaming) the
// recordings of the USB stream are finished at once, as that stream has
// ended; mode 2 (Ethernet) starts the network capture and registers the
// recorder with the network-mode registry (once per address; the registry
// makes the recorder's network processor). Then it reads 640 bytes: a full
// read goes to the processor, 1..639 bytes are dropped whole, an empty read
// waits 10 s (in mode 1 it first logs "Ошибка.0 байт получено.Перезапуск
// usb..." and resets the device).
//
// A failed read is the loss of the device: presence '-', this reader's own
// recordings finished and handed over (a network processor's files of the
// same DeviceId are left to it), the device closed ("Ошибка дескриптора"
// when that fails), in mode 2 the recorder handed to the registry's
// presence watch; no USB port restart. Then the thread ends.
//
// The reader is listed in the ReaderSet, where the control-file handler
// sets its requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "common/device_answer_file.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/readers/common/device_exchange.h"
#include "service/capture/readers/common/line_device_registry.h"
#include "service/capture/readers/common/read_loop.h"
#include "service/capture/readers/zk/zkx_processor.h"
#include "service/capture/scan/reader_factory.h"
#include "service/capture/scan/reader_set.h"

namespace qvservice::readers {

inline constexpr std::size_t kZkxAnswerReadBytes = 40000;
inline constexpr std::int64_t kZkxNoDataPauseMs = 10000;

class GetZKXThread final : public ParameterRequests, private ReadPolicy {
public:
    GetZKXThread(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                 LineDeviceRegistry* registry);
    ~GetZKXThread();

    void Execute(std::stop_token stop);

    // Set by the control-file handler.
    void RequestWrite(std::span<const std::uint8_t> block) override;
    void RequestRead() override;

    ZKX& processor() { return processor_; }
    std::uint8_t mode() const { return mode_.load(); }
    const std::string& deviceId() const { return context_.deviceId; }

private:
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
    ZKX processor_;
    DeviceExchange exchange_;
    ExchangeRequests requests_;
    std::atomic<std::uint8_t> mode_{1};
    qv::Ipv4 ipv4_{};
    std::optional<qv::Ipv4> registered_;  // the address the registry has
    ReaderSet::Listing listing_;  // last: listed once made, unlisted first
};

// The ReaderBody of the ZKX kind.
void RunZkxReader(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                  std::stop_token stop, LineDeviceRegistry* registry);

}  // namespace qvservice::readers
