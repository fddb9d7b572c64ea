#include "service/capture/readers/zs/zs_reader.h"

#include <algorithm>

#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace ftdi = qv::platform::ftdi;

namespace {

recording::RecorderSettings RecorderFor(const ReaderContext& c) {
    return recording::SettingsForLines(c.deviceId, c.dataFolder, kE1Lines, recording::RecordingFormat::Alaw2ch,
                                       c.handOver, c.clock, 1);
}

}  // namespace

TGetZSThread::TGetZSThread(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device)
    : context_(context),
      device_(std::move(device)),
      log_(context.dataFolder / "QVService.log", 1, [&context] { return context.clock->WallNow(); }),
      recorder_(std::make_unique<recording::LineRecorder>(RecorderFor(context))) {
    context_.clock->SleepMs(100);
    slot_ = FindZsSlot(context_.dataFolder, context_.deviceId);
}

TGetZSThread::~TGetZSThread() { recorder_->FinishAll(); }

void TGetZSThread::Log(const std::string& message) const { (void)log_.Write(context_.deviceId, message); }

// 64-byte E1 frames: a read of 1..63 bytes (the stream stopped mid-frame)
// is dropped, and the next block finds its marker wherever it lies. Only an
// I/O error loses the device; other failed reads are retried.
constexpr ReadLoopSettings kZsReads{.readBytes = kZsBlockBytes, .onlyIoErrorLoses = true, .noDataPauseMs = kNoDataPauseMs};

void TGetZSThread::Execute(std::stop_token stop) { ReadLoop(kZsReads, *this, *device_, *context_.clock, stop); }

void TGetZSThread::Lost(std::span<const std::uint8_t>, bool) {
    if (signalWritten_ || firstRead_) WriteSignalFlag(context_.dataFolder, slot_, false);
    recording::RecoverLostDevice(context_.Loss(1), *device_, *recorder_);
}

void TGetZSThread::Stopped() { recorder_->FinishAll(); }

// Before the loop's log line, reset and 14 s pause.
void TGetZSThread::NoData() {
    if (signalWritten_ || firstRead_) {
        WriteSignalFlag(context_.dataFolder, slot_, false);
        signalWritten_ = false;
    }
    RestartLearning();
}

void TGetZSThread::RestartLearning() {
    settings_.learn = true;
    learner_.Clear();
    learnFrames_ = 0;
}

void TGetZSThread::RefreshSettings() {
    ReadZsSettings(context_.dataFolder, slot_, settings_);
    ReadLineEnables(context_.dataFolder, slot_, enables_);
    StopStaleRecordings();
}

void TGetZSThread::StopStaleRecordings() {
    calls_.StopStaleRecordings(enables_, settings_.DetectionOn(), *recorder_);
}

void TGetZSThread::SetSignal(bool signal) {
    if (!firstRead_ && signal == signalWritten_) return;
    // Only a written flag counts as written: a failed write is tried again next block.
    if (WriteSignalFlag(context_.dataFolder, slot_, signal)) signalWritten_ = signal;
}

void TGetZSThread::MeasureQuality(const ZsBlockInfo& info) {
    ++frameCount_;
    if (info.GoodFrame()) ++goodFrames_;
    if (frameCount_ < kZsQualityBlocks) return;
    const int quality = static_cast<int>(static_cast<std::int64_t>(goodFrames_) * 100 / kZsQualityBlocks);
    if (quality != lastQuality_ && WriteSyncQuality(context_.dataFolder, slot_, static_cast<std::uint8_t>(quality)))
        lastQuality_ = quality;
    frameCount_ = 0;
    goodFrames_ = 0;
}

void TGetZSThread::ProcessBlock(std::span<const std::uint8_t, kZsBlockBytes> block) {
    recording::WriteHeartbeat(context_.dataFolder, context_.deviceId, recording::HeartbeatClockFor(qv::DeviceKind::ZS),
                              *context_.clock);
    if (frameCount_ == 0 || frameCount_ == kZsSettingsEveryBlocks) RefreshSettings();

    const ZsBlockInfo info = AnalyseZsBlock(block, sync_);
    if (!info.good && !framingDamaged_) {
        Log("Сбой кадровой синхронизации: маркер кадра сместился или в данных лишний байт 0xFF "
            "(повреждённые данные от устройства); синхронизация восстанавливается по маркеру");
        framingDamaged_ = true;
    } else if (info.GoodFrame()) {
        framingDamaged_ = false;
    }
    SetSignal(!info.silent);
    MeasureQuality(info);

    if (settings_.learn) LearnStep(block, info.lineOffset);
    else if (settings_.DetectionOn()) DetectStep(block, info.lineOffset, !info.silent);
    firstRead_ = false;
}

void TGetZSThread::LearnStep(std::span<const std::uint8_t, kZsBlockBytes> block, int offset) {
    if (learnFrames_ == 0) ReadLineEnables(context_.dataFolder, slot_, enables_);
    for (int line = 0; line < kE1Lines; ++line) {
        if (enables_[static_cast<std::size_t>(line)])
            learner_.Add(ZsLineByte(block, offset, line, 0), ZsLineByte(block, offset, line, 1));
    }
    if (learnFrames_ < kZsLearnBlocks) {
        ++learnFrames_;
        return;
    }
    if (auto winner = learner_.Winner()) WriteIdlePatternFile(context_.dataFolder, context_.deviceId, *winner);
    WriteLearnDone(context_.dataFolder, slot_);
    learner_.Clear();
    learnFrames_ = 0;
    settings_.learn = false;
}

void TGetZSThread::DetectStep(std::span<const std::uint8_t, kZsBlockBytes> block, int offset, bool signal) {
    calls_.Frame(
        enables_, settings_.idle1, settings_.idle2, *recorder_,
        [&](int line) { return std::pair{ZsLineByte(block, offset, line, 0), ZsLineByte(block, offset, line, 1)}; },
        signal);
    LogUnnamedCalls(calls_.TakeUnnamedCalls(), [this](const std::string& line) { Log(line); });
}

void RunZsReader(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop) {
    TGetZSThread thread(context, std::move(device));
    thread.Execute(stop);
}

}  // namespace qvservice::readers
