// TGetZSThread: the reader of one ZS recorder (E1 trunk, 30 lines) on USB.
// Execute runs the read loop (read_loop.h) on 64-byte E1 frames until stop or
// device loss; ProcessBlock takes one frame: settings, framing, line signal,
// sync quality, then idle learning or call detection and recording. On stop
// or loss the recordings are finished. One thread per object. The rules in
// full: docs/recorders.md.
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
