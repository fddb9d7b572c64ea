// GetZKThread: the USB reader of one ZK recorder (four ports of two pairs,
// eight two-channel A-law recordings). It decodes no numbers and ignores the
// line settings of its DeviceSlotRecord: every pair is recorded whenever it
// carries a call.
//
// Execute reads 640 bytes at a time. A full read goes to the reader's line
// processor (zkx_processor.h, with the heartbeat interval shared by all ZK
// readers) and clears the no-data flag; a read of 1..639 bytes is dropped
// whole, the framing state unchanged; an empty read sets the no-data flag,
// logs "Ошибка.0 байт получено.Перезапуск usb...", resets the device and
// waits 10 s. A failed read is the loss of the device: the recovery of
// device_loss.h (close-out of this reader's own recordings, presence '-'),
// with the USB port restart only when no empty read came since the last
// full block; then the thread ends.
//
// Limits: one thread per object. Stop requests are seen between reads and
// during the 10 s wait; on stop the recordings are finished.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "platform/ftdi/ftdi.h"
#include "service/capture/readers/common/read_loop.h"
#include "service/capture/readers/zk/zkx_processor.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

inline constexpr std::int64_t kZkNoDataPauseMs = 10000;

class GetZKThread final : private ReadPolicy {
public:
    GetZKThread(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device);

    // The read loop; returns on device loss or when `stop` is requested.
    void Execute(std::stop_token stop);

    ZKX& processor() { return processor_; }

private:
    void Log(const std::string& message) const override;

    // ReadPolicy
    void Data(std::span<const std::uint8_t> bytes) override { processor_.ProcessBlock(bytes); }
    void Lost(std::span<const std::uint8_t> bytes, bool emptySinceData) override;
    void Stopped() override { processor_.FinishAll(); }

    ReaderContext& context_;
    std::unique_ptr<qv::platform::ftdi::FtdiDevice> device_;
    ZKX processor_;
};

// The ReaderBody of the ZK kind.
void RunZkReader(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                 std::stop_token stop);

}  // namespace qvservice::readers
