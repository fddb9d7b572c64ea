#include "service/capture/readers/zm4/zm4_processor.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "common/announcement_file.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

using recording::RecordingFormat;

qv::NumberEventCounters& Zm4NumberEventCounters() {
    static qv::NumberEventCounters counters;
    return counters;
}

ZM4::ZM4(Zm4Settings settings, AnnouncementPort* port)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? *settings_.clock : qv::platform::RealClock()),
      port_(port),
      recorder_(std::make_unique<recording::LineRecorder>(recording::SettingsForLines(
          settings_.deviceId, settings_.dataFolder, kZm4Lines, RecordingFormat::Pcm8, settings_.handOver,
          settings_.clock, 100))),
      events_(Zm4NumberEventCounters(), settings_.httpFolder, settings_.serviceFolder, settings_.deviceId),
      analysis_(analogue::Zm4Policy(), clock_, *this, kZm4Lines),
      loader_(settings_.dataFolder, settings_.deviceId, [this](const std::string& line) { Log(line); }) {}

ZM4::~ZM4() { FinishAll(); }

void ZM4::Log(const std::string& message) const {
    qv::ServiceLog log(settings_.dataFolder / "QVService.log", 100, [this] { return clock_.WallNow(); });
    (void)log.Write(settings_.deviceId, message);
}

void ZM4::ProcessFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < kZm4Lines * kAnnouncementSamplesPerLine) return;
    recording::WriteHeartbeat(settings_.dataFolder, settings_.deviceId,
                              recording::HeartbeatClockFor(qv::DeviceKind::ZM4), clock_);
    for (std::size_t i = 0; i < kAnnouncementSamplesPerLine; ++i)
        for (int k = 0; k < kZm4Lines; ++k) ProcessSample(frame[4 * i + static_cast<std::size_t>(k)], k);
}

void ZM4::ProcessSample(std::uint8_t s, int line) {
    Line& l = lines_[Index(line)];
    if (s > kZm4IdleMax) {
        // 50 holds while the call is up; 12000 bounds the hold after a ring.
        if (l.activity != kZm4CallStartActivity && l.activity < kZm4ActivityLimit) ++l.activity;
        l.idleHold = 0;
        l.idleRun = 0;
        if (l.activity == kZm4CallStartActivity && !l.inCall) StartCall(line);
    } else {
        if (l.idleRun < kZm4SilentSamples) ++l.idleRun;
        if (l.inCall && !l.silentWhileWaiting && l.idleRun == kZm4SilentSamples && analysis_.AwaitingAnswer(line)) {
            l.silentWhileWaiting = true;
            l.ringsWhenSilent = analysis_.RingCount(line);
            l.backAt = -1;
        }
        if (l.activity > 0) --l.activity;
        if (l.activity == 0 && l.inCall) {
            const bool ringing = analysis_.Type(line) == analogue::CallType::Incoming && !analysis_.RecordingStarted(line);
            if (!ringing) {
                EndCall(line);
            } else if (l.idleHold == kZm4UnansweredReleaseSamples) {
                ReleaseUnanswered(line);
            } else {
                ++l.idleHold;  // the exchange may still be between two rings
            }
        }
    }
    if (!l.inCall) return;
    if (l.silentWhileWaiting && ReleaseSilentCall(line, s)) return;
    analysis_.Sample(line, s);
    if (analysis_.Records(line)) Record(line, s);
}

bool ZM4::ReleaseSilentCall(int line, std::uint8_t s) {
    Line& l = lines_[Index(line)];
    if (!analysis_.AwaitingAnswer(line) || analysis_.RingCount(line) != l.ringsWhenSilent) {
        // It rang again (the silence was a pause between rings) or the call changed.
        l.silentWhileWaiting = false;
        return false;
    }
    if (l.backAt < 0 && s > kZm4IdleMax) l.backAt = static_cast<int>(analysis_.PostRing(line).size());
    if (l.backAt < 0 || !analysis_.AnswerDue(line)) return false;
    // The call ended in its silence: what came since the line came back,
    // this sample included, is the next call's.
    const auto post = analysis_.PostRing(line);
    std::vector<std::uint8_t> since(post.begin() + std::min<std::ptrdiff_t>(l.backAt, std::ssize(post)), post.end());
    since.push_back(s);
    ReleaseUnanswered(line);
    l.activity = 0;
    for (const std::uint8_t x : since) ProcessSample(x, line);
    return true;
}

void ZM4::StartCall(int line) {
    Line& l = lines_[Index(line)];
    l.inCall = true;
    l.pending = true;
    l.callStartTick = Tick();
    analysis_.ResetCall(line);
}

void ZM4::ClearCall(Line& l) {
    l.inCall = false;
    l.idleHold = 0;
    l.silentWhileWaiting = false;
    l.backAt = -1;
    l.waiting = 0;
    l.enabled = false;
    l.direction = 2;
    l.playPosition = 0;
    l.message = {};
}

void ZM4::EndCall(int line) {
    Line& l = lines_[Index(line)];
    if (l.waiting > kZm4EndTailSamples)
        recorder_->AddAudio(line + 1, std::span<const std::uint8_t>(l.buffer.data(), static_cast<std::size_t>(l.waiting)));
    if (recorder_->IsRecording(line + 1)) recorder_->CallEnded(line + 1);
    analysis_.ResetCall(line);
    ClearCall(l);
}

void ZM4::ReleaseUnanswered(int line) {
    events_.WriteLineEndFile(line);
    analysis_.ResetCall(line);
    ClearCall(lines_[Index(line)]);
}

void ZM4::FinishAll() {
    for (int k = 0; k < kZm4Lines; ++k) {
        Line& l = lines_[Index(k)];
        // Nothing the recorder sent is dropped here: the call did not end by itself.
        if (l.waiting > 0)
            recorder_->AddAudio(k + 1, std::span<const std::uint8_t>(l.buffer.data(), static_cast<std::size_t>(l.waiting)));
        if (recorder_->IsRecording(k + 1)) recorder_->CallEnded(k + 1);
        analysis_.ResetCall(k);
        ClearCall(l);
        l.activity = 0;
    }
    streamStart_ = true;
}

void ZM4::Record(int line, std::uint8_t sample) {
    Line& l = lines_[Index(line)];
    l.buffer[static_cast<std::size_t>(l.waiting++)] = sample;
    if (l.waiting < kZm4FlushSamples) return;
    recorder_->AddAudio(line + 1, l.buffer);
    recorder_->FlushLine(line + 1);
    l.waiting = 0;
}

void ZM4::StartIncomingRecording(int line, std::span<const std::uint8_t> audio) {
    recorder_->CallStarted(line + 1, RecordingFormat::Pcm8, audio);
    Line& l = lines_[Index(line)];
    l.waiting = 0;
    l.enabled = true;
    l.direction = 1;
}

void ZM4::StartOutgoingRecording(int line) {
    recorder_->CallStarted(line + 1, RecordingFormat::Pcm8);
    Line& l = lines_[Index(line)];
    l.waiting = 0;
    l.enabled = true;
    l.direction = 0;
}

void ZM4::WriteNumberFile(std::string_view text, bool incoming, int lineNumber) {
    events_.WriteNumberFile(text, incoming, lineNumber);
}

void ZM4::WriteRingFile(int lineIndex) { events_.WriteRingFile(lineIndex); }

void ZM4::SetHold(int line, int value) { lines_[Index(line)].activity = value; }

void ZM4::PlayAnnouncements() {
    bool anyEnabled = false;
    for (const Line& l : lines_) anyEnabled = anyEnabled || l.enabled;
    if (!anyEnabled) return;

    // A line's message is (re)loaded until it begins to play; the loader
    // reads the files again only when they changed.
    for (int k = 0; k < kZm4Lines; ++k) {
        Line& l = lines_[Index(k)];
        if (l.enabled && l.playPosition == 0) l.message = loader_.Load(qv::AnnouncementNumber(k + 1, l.direction == 1));
    }
    bool anyLoaded = false;
    for (const Line& l : lines_) anyLoaded = anyLoaded || (l.enabled && l.Size() != 0);
    if (!anyLoaded) {
        streamStart_ = true;
        return;
    }

    const std::uint32_t now = Tick();
    std::uint8_t mask = 0;
    bool send = false;
    for (int k = 0; k < kZm4Lines; ++k) {
        Line& l = lines_[Index(k)];
        if (l.enabled) mask |= static_cast<std::uint8_t>(1u << k);
        const auto size = static_cast<std::int64_t>(l.Size());
        const bool left = size - static_cast<std::int64_t>(kAnnouncementSamplesPerLine) >= l.playPosition;
        if (!left) l.pending = false;
        const bool due = size != 0 && l.enabled &&
                         static_cast<std::uint32_t>(now - l.callStartTick) >=
                             static_cast<std::uint32_t>(l.message.delaySeconds) * 1000u;
        send = send || (left && due && l.pending);
    }
    if (!send) {
        streamStart_ = true;
        return;
    }
    if (!settings_.usb && port_ && !port_->IsIdle() && !streamStart_) return;

    std::array<std::span<const std::uint8_t>, 4> audio{};
    for (int k = 0; k < kZm4Lines; ++k) {
        Line& l = lines_[Index(k)];
        const auto size = static_cast<std::int64_t>(l.Size());
        if (size == 0 || size - static_cast<std::int64_t>(kAnnouncementSamplesPerLine) < l.playPosition) continue;
        audio[Index(k)] = std::span<const std::uint8_t>(*l.message.audio)
                              .subspan(static_cast<std::size_t>(l.playPosition), kAnnouncementSamplesPerLine);
        l.playPosition += static_cast<int>(kAnnouncementSamplesPerLine);
    }
    std::array<std::uint8_t, kAnnouncementFrameBytes> frame{};
    std::span<std::uint8_t> out;
    if (settings_.usb) {
        std::copy(kAnnouncementHead.begin(), kAnnouncementHead.end(), frame.begin());
        frame[7] = NextAnnouncementCounter();
        frame[8] = mask;
        out = std::span<std::uint8_t>(frame);
    } else {
        frame[0] = NextAnnouncementCounter();
        frame[1] = mask;
        out = std::span<std::uint8_t>(frame).first(kAnnouncementBlockBytes);
    }
    InterleaveAnnouncementAudio(audio, out.last<kAnnouncementAudioBytes>());
    if (port_) port_->Send(out);
    streamStart_ = false;
}

}  // namespace qvservice::readers
