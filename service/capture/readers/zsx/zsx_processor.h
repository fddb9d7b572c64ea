// ZSX: the line processor of a ZSX recorder, the same for a recorder read
// over USB (GetZSXThread feeds its 480-byte reads) and for one in network
// mode (the network capture feeds each frame's payload).
//
// ProcessBlock takes a block of any length; the framing carries over from
// block to block (zsx_framing.h). Per block: the heartbeat, the settings
// from the ZS DeviceSlotFile with the first block and then every 5000
// blocks, the frames, and the line-signal flag ('-' when the block held only
// zero bytes). Per frame, learning on: the idle-pattern learning pass (8000
// frames; then the IdlePatternFile and '-' at the learn request); learning
// off and an idle pattern stored: the D-channel decoder on frame bytes 0 and
// 1 (reports become DChannelFiles in the service folder) and call detection
// on the 30 lines (frame bytes 2 + 2L and 3 + 2L), whose calls are recorded
// through the processor's LineRecorder and flushed every 8000 frames.
//
// A line that stops being enabled (its name cleared) or detection being
// switched off (both idle bytes 0) while a call records finishes that
// recording, so no file is left growing without end.
//
// A damaged stretch between markers is dropped (one ServiceLog line per run
// of damage; the next marker resynchronises).
//
// Limits: one thread at a time per processor. The recordings it holds are
// finished when it is destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "common/service_log.h"
#include "platform/clock/clock.h"
#include "service/capture/dchannel/dchannel_decoder.h"
#include "service/capture/readers/common/call_detector.h"
#include "service/capture/readers/zs/e1_calls.h"
#include "service/capture/readers/common/idle_learner.h"
#include "service/capture/readers/zs/zs_slot.h"
#include "service/capture/readers/zsx/zsx_framing.h"
#include "service/capture/recording/hand_over.h"
#include "service/capture/recording/line_recorder.h"

namespace qvservice::readers {

inline constexpr int kZsxSettingsEveryBlocks = 5000;
inline constexpr int kZsxLearnFrames = 8000;

struct ZsxSettings {
    std::string deviceId;
    std::filesystem::path dataFolder;     // slot file, TempData, IdlePatternFile, log
    std::filesystem::path serviceFolder;  // DChannelFiles
    recording::RenFileThread* handOver = nullptr;  // required
    qv::platform::Clock* clock = nullptr;          // null: the real clock
};

class ZSX {
public:
    explicit ZSX(ZsxSettings settings);
    ~ZSX();  // finishes the recordings in progress
    ZSX(const ZSX&) = delete;
    ZSX& operator=(const ZSX&) = delete;

    void ProcessBlock(std::span<const std::uint8_t> data);

    // Every recording in progress finished and handed over.
    void FinishAll();
    recording::LineRecorder& recorder() { return *recorder_; }
    Slot slot() const { return slot_; }
    const std::string& deviceId() const { return settings_.deviceId; }
    // Frames dropped as damaged since the processor was made.
    std::uint64_t droppedFrames() const { return dropped_; }

private:
    void RefreshSettings();
    void OnFrame(std::span<const std::uint8_t, kZsxFrameBytes> frame);
    void ProcessFrame(std::span<const std::uint8_t, kZsxFrameBytes> frame);
    // True when the pass is complete; `winner` then holds its result.
    bool LearnIdlePattern(std::span<const std::uint8_t, kZsxFrameBytes> frame, std::optional<IdlePair>& winner);
    void WriteDChannelFile(const dchannel::DChannelHit& hit);
    void StopStaleRecordings();
    void Log(const std::string& message) const;

    ZsxSettings settings_;
    qv::platform::Clock& clock_;
    qv::ServiceLog log_;
    std::unique_ptr<recording::LineRecorder> recorder_;
    Slot slot_;
    ZsSlotSettings slotSettings_;
    LineEnables enables_{};
    E1Calls calls_{kZsxSteps};
    IdlePatternLearner learner_;
    int learnFrames_ = 0;
    ZsxFramingState framing_;
    int blockCount_ = 0;
    bool firstBlock_ = true;
    bool signalWritten_ = false;
    dchannel::DChannelState dchannel_;
    dchannel::DChannelHits hits_{};
    bool inSync_ = true;  // false from a dropped stretch to the next whole frame
    std::uint64_t dropped_ = 0;
};

}  // namespace qvservice::readers
