#include "service/capture/readers/zsx/zsx_processor.h"

#include <algorithm>

#include "common/dchannel_file.h"
#include "common/event_counter.h"
#include "platform/fs/file_ops.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace {

// One counter for the DChannelFiles of every ZSX processor of the service.
qv::CyclicCounter& DChannelCounter() {
    static qv::CyclicCounter counter(qv::kDChannelCounterModulo);
    return counter;
}

recording::RecorderSettings RecorderFor(const ZsxSettings& s) {
    return recording::SettingsForLines(s.deviceId, s.dataFolder, kE1Lines, recording::RecordingFormat::Alaw2ch,
                                       s.handOver, s.clock, 100);
}

}  // namespace

ZSX::ZSX(ZsxSettings settings)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? *settings_.clock : qv::platform::RealClock()),
      log_(settings_.dataFolder / "QVService.log", 100, [this] { return clock_.WallNow(); }),
      recorder_(std::make_unique<recording::LineRecorder>(RecorderFor(settings_))),
      slot_(FindZsSlot(settings_.dataFolder, settings_.deviceId)) {
}

ZSX::~ZSX() { FinishAll(); }

void ZSX::FinishAll() { recorder_->FinishAll(); }

void ZSX::Log(const std::string& message) const { (void)log_.Write(settings_.deviceId, message); }

void ZSX::RefreshSettings() {
    ReadZsSettings(settings_.dataFolder, slot_, slotSettings_);
    ReadLineEnables(settings_.dataFolder, slot_, enables_);
    StopStaleRecordings();
}

void ZSX::StopStaleRecordings() {
    calls_.StopStaleRecordings(enables_, slotSettings_.DetectionOn(), *recorder_);
}

void ZSX::ProcessBlock(std::span<const std::uint8_t> data) {
    recording::WriteHeartbeat(settings_.dataFolder, settings_.deviceId,
                              recording::HeartbeatClockFor(qv::DeviceKind::ZSX), clock_);
    if (blockCount_ == 0 || blockCount_ == kZsxSettingsEveryBlocks) {
        RefreshSettings();
        blockCount_ = 0;
    }
    ++blockCount_;

    const auto zeros = std::count(data.begin(), data.end(), std::uint8_t{0});
    std::span<const std::uint8_t> rest = data;
    while (!rest.empty()) {
        const ZsxParseResult r = ParseZsxFrame(rest, framing_);
        rest = rest.subspan(r.consumed);
        if (r.status == ZsxParse::Frame) {
            inSync_ = true;
            OnFrame(framing_.frame);
        } else if (r.status == ZsxParse::Dropped) {
            ++dropped_;
            if (inSync_) {
                Log("Устройство передало повреждённый кадр (" + std::to_string(r.stretch) +
                    (r.stretch > static_cast<int>(kZsxFrameBytes) ? "+" : "") +
                    " байт между маркерами вместо 62): кадр пропущен, синхронизация по следующему маркеру");
            }
            inSync_ = false;
        }
    }

    const bool signal = !(zeros == static_cast<std::ptrdiff_t>(data.size()));
    if (firstBlock_ || signal != signalWritten_) {
        WriteSignalFlag(settings_.dataFolder, slot_, signal);
        signalWritten_ = signal;
    }
    firstBlock_ = false;
}

void ZSX::OnFrame(std::span<const std::uint8_t, kZsxFrameBytes> frame) {
    if (slotSettings_.learn) {
        std::optional<IdlePair> winner;
        if (LearnIdlePattern(frame, winner)) {
            if (winner) WriteIdlePatternFile(settings_.dataFolder, settings_.deviceId, *winner);
            WriteLearnDone(settings_.dataFolder, slot_);
            slotSettings_.learn = false;
        }
    } else if (slotSettings_.DetectionOn()) {
        ProcessFrame(frame);
    }
}

void ZSX::ProcessFrame(std::span<const std::uint8_t, kZsxFrameBytes> frame) {
    const std::size_t reports = dchannel::DecodeDChannel(dchannel_, frame[0], frame[1], hits_);
    for (std::size_t i = 0; i < reports; ++i) WriteDChannelFile(hits_[i]);

    calls_.Frame(enables_, slotSettings_.idle1, slotSettings_.idle2, *recorder_, [&](int line) {
        return std::pair{frame[static_cast<std::size_t>(2 + 2 * line)], frame[static_cast<std::size_t>(3 + 2 * line)]};
    });    LogUnnamedCalls(calls_.TakeUnnamedCalls(), [this](const std::string& line) { Log(line); });
}

bool ZSX::LearnIdlePattern(std::span<const std::uint8_t, kZsxFrameBytes> frame, std::optional<IdlePair>& winner) {
    for (int line = 0; line < kE1Lines; ++line) {
        if (enables_[static_cast<std::size_t>(line)])
            learner_.Add(frame[static_cast<std::size_t>(2 + 2 * line)], frame[static_cast<std::size_t>(3 + 2 * line)]);
    }
    if (++learnFrames_ < kZsxLearnFrames) return false;
    winner = learner_.Winner();
    learnFrames_ = 0;
    learner_.Clear();
    return true;
}

void ZSX::WriteDChannelFile(const dchannel::DChannelHit& hit) {
    const std::uint32_t n = DChannelCounter().Next();
    const qv::DChannelReport report{hit.channel, hit.called.Text(), hit.calling.Text()};
    const auto path = settings_.serviceFolder / qv::DChannelFileName(settings_.deviceId, n);
    if (auto written = qv::platform::WriteFileAtomically(path, qv::BuildDChannelFile(report)); !written)
        Log("Не удалось записать файл " + path.string() + ": " + written.error().message);
}

}  // namespace qvservice::readers
