#include "service/capture/readers/zm/zm_reader.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "common/device_slot_file.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace ftdi = qv::platform::ftdi;
namespace fs = std::filesystem;
using recording::RecordingFormat;

namespace {

std::optional<std::uint32_t> FindZmSlot(const fs::path& dataFolder, std::string_view deviceId) {
    auto file = qv::DeviceSlotFile::Open(dataFolder, qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Read);
    if (!file) return std::nullopt;
    auto found = file->FindSlot(deviceId);
    return found ? *found : std::nullopt;
}

}  // namespace

qv::NumberEventCounters& ZmNumberEventCounters() {
    static qv::NumberEventCounters counters;
    return counters;
}

TGetZMThread::TGetZMThread(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device)
    : context_(context),
      device_(std::move(device)),
      log_(context.dataFolder / "QVService.log", 1, [&context] { return context.clock->WallNow(); }),
      recorder_(std::make_unique<recording::LineRecorder>(recording::SettingsForLines(
          context.deviceId, context.dataFolder, kZmLines, RecordingFormat::Pcm8, context.handOver, context.clock, 1))),
      events_(ZmNumberEventCounters(), context.httpFolder, context.serviceFolder, context.deviceId),
      analysis_(analogue::ZmPolicy(), *context.clock, *this, kZmLines) {
    context_.clock->SleepMs(100);
    slot_ = context_.slot ? context_.slot : FindZmSlot(context_.dataFolder, context_.deviceId);
    if (!slot_) Log("Устройство не найдено в файле ZM: линии без имён не записываются");
}

TGetZMThread::~TGetZMThread() { recorder_->FinishAll(); }

void TGetZMThread::Log(const std::string& message) const { (void)log_.Write(context_.deviceId, message); }

// 1028 bytes a read; a shorter one, ended by the read time-out, is a piece
// of the same byte stream.
constexpr ReadLoopSettings kZmReads{.readBytes = kZmReadBytes, .shortReadsAreData = true,
                                    .noDataPauseMs = kZmNoDataPauseMs};

void TGetZMThread::Execute(std::stop_token stop) { ReadLoop(kZmReads, *this, *device_, *context_.clock, stop); }

void TGetZMThread::Data(std::span<const std::uint8_t> bytes) {
    recording::WriteHeartbeat(context_.dataFolder, context_.deviceId, recording::HeartbeatClockFor(qv::DeviceKind::ZM),
                              *context_.clock);
    ProcessBytes(bytes);
}

// The port is not restarted when the read before the loss returned nothing.
void TGetZMThread::Lost(std::span<const std::uint8_t>, bool emptySinceData) {
    recording::RecoverLostDevice(context_.Loss(1), *device_, *recorder_, !emptySinceData);
}

void TGetZMThread::ProcessBytes(std::span<const std::uint8_t> bytes) { ParseZmBytes(bytes, framing_, *this); }

void TGetZMThread::Marker(int markerCount) {
    if (markerCount == 0) RefreshEnables();
}

void TGetZMThread::RefreshEnables() {
    if (!slot_) return;
    auto file = qv::DeviceSlotFile::Open(context_.dataFolder, qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Read);
    if (!file) return;  // the names stay as they were
    for (std::uint32_t k = 0; k < kZmLines; ++k) {
        auto name = file->Read(*slot_, qv::SlotField::LineName, k);
        if (name) lines_[k].enabled = !qv::TrimSlotText(*name).empty();
    }
}

void TGetZMThread::Quality(int percent) {
    if (!slot_ || percent == lastQuality_) return;
    auto file = qv::DeviceSlotFile::Open(context_.dataFolder, qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update);
    // Only a written value counts: a failed write is tried again 300 markers later.
    if (file && file->WriteByte(*slot_, qv::SlotField::SyncQuality, 0, static_cast<std::uint8_t>(percent)))
        lastQuality_ = percent;
}

void TGetZMThread::Status(std::uint8_t status) {
    for (int k = 0; k < kZmLines; ++k) {
        ZmLine& l = lines_[static_cast<std::size_t>(k)];
        if (status & (1u << k)) {
            l.idleRun = 0;
            if (l.hold < kZmHoldToActivate) ++l.hold;
            if (!l.active && l.enabled && l.hold == kZmHoldToActivate) {
                l = ZmLine{l.hold, true, l.enabled};
                analysis_.ResetCall(k);
            }
        } else {
            if (l.hold > 0) --l.hold;
            if (l.active && !l.silentWhileWaiting && context_.numberSource == 0 && analysis_.AwaitingAnswer(k) &&
                ++l.idleRun >= kZmHoldToActivate) {
                l.silentWhileWaiting = true;
                l.ringsWhenSilent = analysis_.RingCount(k);
                l.backAt = -1;
            }
            if (l.active && l.hold == 0) EndCall(k);
        }
    }
}

void TGetZMThread::EndCall(int line) {
    ZmLine& l = lines_[static_cast<std::size_t>(line)];
    if (recorder_->IsRecording(line + 1)) recorder_->CallEnded(line + 1);
    l.sinceFlush = 0;
    // A ringing or answered incoming line is released only after 160 further
    // idle status bytes (the exchange may still be between two rings); every
    // other line at once.
    const bool incoming = context_.numberSource == 0 && analysis_.Type(line) == analogue::CallType::Incoming;
    if (!incoming || l.idleCount >= kZmReleaseIdleStatus) {
        Release(line);
        return;
    }
    ++l.idleCount;
    l.awaitingRelease = true;
}

void TGetZMThread::Release(int line) {
    ZmLine& l = lines_[static_cast<std::size_t>(line)];
    events_.WriteLineEndFile(line);
    analysis_.ResetCall(line);
    l.active = false;
    l.idleCount = 0;
    l.awaitingRelease = false;
    l.silentWhileWaiting = false;
    l.backAt = -1;
    l.sinceFlush = 0;
}

void TGetZMThread::Sample(int line, std::uint8_t sample) {
    ZmLine& l = lines_[static_cast<std::size_t>(line)];
    if (!l.active) return;
    if (l.awaitingRelease) {
        // The previous call is over: report it, and this sample begins the next.
        Release(line);
        l.active = true;
    }
    if (context_.numberSource == 0) {
        if (l.silentWhileWaiting) ReleaseSilentCall(line);
        analysis_.Sample(line, sample);
        if (analysis_.Records(line)) Record(line, sample);
        return;
    }
    if (!recorder_->IsRecording(line + 1)) StartOutgoingRecording(line);
    Record(line, sample);
}

void TGetZMThread::ReleaseSilentCall(int line) {
    ZmLine& l = lines_[static_cast<std::size_t>(line)];
    if (!analysis_.AwaitingAnswer(line) || analysis_.RingCount(line) != l.ringsWhenSilent) {
        // It rang again (the silence was a pause between rings) or the call changed.
        l.silentWhileWaiting = false;
        return;
    }
    if (l.backAt < 0) l.backAt = static_cast<int>(analysis_.PostRing(line).size());
    if (!analysis_.AnswerDue(line)) return;
    // The call ended in its silence: what came since is the next call.
    const auto post = analysis_.PostRing(line);
    const std::vector<std::uint8_t> since(post.begin() + std::min<std::ptrdiff_t>(l.backAt, std::ssize(post)), post.end());
    Release(line);
    l.active = true;
    l.hold = kZmHoldToActivate;  // a busy line of its own, not the old call's ring hold
    l.silentWhileWaiting = false;
    l.backAt = -1;
    for (const std::uint8_t s : since) {
        analysis_.Sample(line, s);
        if (analysis_.Records(line)) Record(line, s);
    }
}

void TGetZMThread::Record(int line, std::uint8_t sample) {
    recorder_->AddAudio(line + 1, std::span<const std::uint8_t>(&sample, 1));
    ZmLine& l = lines_[static_cast<std::size_t>(line)];
    if (++l.sinceFlush == kZmFlushSamples) {
        recorder_->FlushLine(line + 1);
        l.sinceFlush = 0;
    }
}

void TGetZMThread::StartIncomingRecording(int line, std::span<const std::uint8_t> audio) {
    recorder_->CallStarted(line + 1, RecordingFormat::Pcm8, audio);
    lines_[static_cast<std::size_t>(line)].sinceFlush = 0;
}

void TGetZMThread::StartOutgoingRecording(int line) {
    recorder_->CallStarted(line + 1, RecordingFormat::Pcm8);
    lines_[static_cast<std::size_t>(line)].sinceFlush = 0;
}

void TGetZMThread::WriteNumberFile(std::string_view text, bool incoming, int lineNumber) {
    events_.WriteNumberFile(text, incoming, lineNumber);
}

void TGetZMThread::WriteRingFile(int lineIndex) { events_.WriteRingFile(lineIndex); }

void TGetZMThread::SetHold(int line, int value) { lines_[static_cast<std::size_t>(line)].hold = value; }

void RunZmReader(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop) {
    TGetZMThread thread(context, std::move(device));
    thread.Execute(stop);
}

}  // namespace qvservice::readers
