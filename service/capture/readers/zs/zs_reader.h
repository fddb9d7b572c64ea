// TGetZSThread: the reader of one ZS recorder (E1 trunk, 30 lines) on USB.
//
// Execute reads the device 64 bytes at a time (one E1 frame). Each complete
// read is one block (ProcessBlock): heartbeat; the settings from the ZS
// DeviceSlotFile with the first block and then every 40000 blocks (idle
// bytes, learn request, line enables); the marker scan (zs_block.h) that
// places the lines and measures the framing; the line-signal flag ('-' while
// the trunk sends only zero bytes); every 80000 blocks the sync quality in
// percent at +44, written when it changed; then either one step of an
// idle-pattern learning pass (8001 blocks; the IdlePatternFile and '-' at
// the learn request at its end) or call detection on the enabled lines
// (call_detector.h, ZS steps) with the calls recorded through the reader's
// LineRecorder and flushed every 8000 blocks. Nothing is detected while both
// idle bytes are 0, and no call starts while the trunk has no signal (a call
// already recording goes on). A call on a line without a name is logged once
// per line and reader.
//
// Reads: an I/O error is the loss of the device (line-signal flag '-', then
// the recovery of device_loss.h; the thread ends); 0 bytes restart the
// learning, reset the device and wait 14 s; a partial read (the stream
// stopped mid-frame) or another failure is dropped. Damaged framing (moved
// markers, stray 0xFF) costs only the blocks concerned, resynchronises at
// once and gets one ServiceLog line per run of damage.
//
// A line whose name is cleared, or detection switched off, while it records
// finishes that recording instead of leaving it open. The sync quality
// compared before writing is this recorder's own last written value.
//
// Limits: one thread per object. Stop requests are seen between reads and
// during the 14 s wait; on stop the recordings are finished.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>

#include "common/service_log.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/readers/common/call_detector.h"
#include "service/capture/readers/common/read_loop.h"
#include "service/capture/readers/zs/e1_calls.h"
#include "service/capture/readers/common/idle_learner.h"
#include "service/capture/readers/zs/zs_block.h"
#include "service/capture/readers/zs/zs_slot.h"
#include "service/capture/recording/line_recorder.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice::readers {

inline constexpr int kZsSettingsEveryBlocks = 40000;
inline constexpr int kZsQualityBlocks = 80000;
inline constexpr int kZsLearnBlocks = 8000;  // the pass ends at the 8001st block
inline constexpr std::int64_t kNoDataPauseMs = 14000;

class TGetZSThread final : private ReadPolicy {
public:
    // `device` may be null when only ProcessBlock is used (tests).
    TGetZSThread(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device);
    ~TGetZSThread();  // finishes the recordings in progress

    // The read loop; returns on device loss or when `stop` is requested.
    void Execute(std::stop_token stop);

    void ProcessBlock(std::span<const std::uint8_t, kZsBlockBytes> block);

    recording::LineRecorder& recorder() { return *recorder_; }
    Slot slot() const { return slot_; }
    bool learning() const { return settings_.learn; }

private:
    void RefreshSettings();
    void StopStaleRecordings();
    void SetSignal(bool signal);
    void MeasureQuality(const ZsBlockInfo& info);
    void LearnStep(std::span<const std::uint8_t, kZsBlockBytes> block, int offset);
    void DetectStep(std::span<const std::uint8_t, kZsBlockBytes> block, int offset, bool signal);
    void RestartLearning();
    void Log(const std::string& message) const override;

    // ReadPolicy
    void Data(std::span<const std::uint8_t> bytes) override { ProcessBlock(bytes.first<kZsBlockBytes>()); }
    void NoData() override;
    void Lost(std::span<const std::uint8_t> bytes, bool emptySinceData) override;
    void AfterRead() override { firstRead_ = false; }
    void Stopped() override;

    ReaderContext& context_;
    std::unique_ptr<qv::platform::ftdi::FtdiDevice> device_;
    qv::ServiceLog log_;
    std::unique_ptr<recording::LineRecorder> recorder_;
    Slot slot_;
    ZsSlotSettings settings_;
    LineEnables enables_{};
    E1Calls calls_{kZsSteps};
    ZsSyncState sync_;
    IdlePatternLearner learner_;
    int learnFrames_ = 0;
    int frameCount_ = 0;
    int goodFrames_ = 0;
    bool signalWritten_ = false;  // the flag last written is '+'
    bool firstRead_ = true;
    int lastQuality_ = 255;       // this recorder's last written quality
    bool framingDamaged_ = false; // a damaged block was logged, no good frame since
};

// The ReaderBody of the ZS kind.
void RunZsReader(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                 std::stop_token stop);

}  // namespace qvservice::readers
