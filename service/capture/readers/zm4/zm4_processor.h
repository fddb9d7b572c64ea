// ZM4: the line processor of one ZM4 recorder (four analogue lines), fed by
// the USB reader or the network capture. ProcessFrame takes one 160-byte
// frame: the heartbeat, then each sample through its line's call counter and
// call analysis into the line's 8-bit PCM recording; PlayAnnouncements, once
// per frame after it, sends at most one frame of the announcements due. One
// thread at a time; the recordings are finished when it is destroyed. The
// rules in full: docs/recorders.md.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/number_event_file.h"
#include "common/service_log.h"
#include "platform/clock/clock.h"
#include "service/capture/analogue/analogue_call_analysis.h"
#include "service/capture/readers/zm4/zm4_announcement.h"
#include "service/capture/recording/hand_over.h"
#include "service/capture/recording/line_recorder.h"

namespace qvservice::readers {

inline constexpr int kZm4Lines = 4;
inline constexpr std::uint8_t kZm4IdleMax = 8;
inline constexpr int kZm4CallStartActivity = 50;
inline constexpr int kZm4ActivityLimit = 12000;
inline constexpr int kZm4UnansweredReleaseSamples = 2000;
inline constexpr int kZm4FlushSamples = 8000;
inline constexpr int kZm4EndTailSamples = 50;  // at most this many waiting at a call end are dropped
inline constexpr int kZm4SilentSamples = 50;   // idle samples in a row: the line fell silent

// The three NumberEventFile counters of all ZM4 processors of the process.
qv::NumberEventCounters& Zm4NumberEventCounters();

struct Zm4Settings {
    std::string deviceId;
    std::filesystem::path dataFolder;     // TempData, heartbeat, log, AnnouncementFiles
    std::filesystem::path httpFolder;     // number files
    std::filesystem::path serviceFolder;  // number files
    bool usb = true;                      // false: network mode (blocks wait for the sender)
    recording::RenFileThread* handOver = nullptr;  // required
    qv::platform::Clock* clock = nullptr;          // null: the real clock
};

class ZM4 final : private analogue::AnalogueCallEvents {
public:
    // `port` receives the announcement frames; null: none are sent.
    ZM4(Zm4Settings settings, AnnouncementPort* port);
    ~ZM4() override;  // finishes the recordings in progress
    ZM4(const ZM4&) = delete;
    ZM4& operator=(const ZM4&) = delete;

    void SetAnnouncementPort(AnnouncementPort* port) { port_ = port; }

    // The first 160 bytes of `frame`; a shorter one is ignored.
    void ProcessFrame(std::span<const std::uint8_t> frame);
    void ProcessSample(std::uint8_t sample, int line);
    void PlayAnnouncements();

    // Every call ended now: recordings written in full and handed over, the
    // lines idle (the recorder's stream ended, or the processor stops).
    void FinishAll();

    recording::LineRecorder& recorder() { return *recorder_; }
    const analogue::AnalogueCallAnalysis& analysis() const { return analysis_; }
    int Activity(int line) const { return lines_[Index(line)].activity; }
    bool InCall(int line) const { return lines_[Index(line)].inCall; }
    int PlayPosition(int line) const { return lines_[Index(line)].playPosition; }
    const std::string& deviceId() const { return settings_.deviceId; }
    const AnnouncementLoader& loader() const { return loader_; }

private:
    struct Line {
        int activity = 0;
        int idleHold = 0;
        bool inCall = false;
        std::uint32_t callStartTick = 0;
        int waiting = 0;  // samples in the one-second buffer
        int idleRun = 0;  // idle samples in a row, up to kZm4SilentSamples
        // The line fell silent while its incoming call waited for the answer:
        // the ring count then, and where in the post-ring buffer the line's
        // samples came back (-1: not yet).
        bool silentWhileWaiting = false;
        int ringsWhenSilent = 0;
        int backAt = -1;
        std::array<std::uint8_t, kZm4FlushSamples> buffer{};
        // Announcement of the call.
        bool pending = false;  // not yet played to its end
        bool enabled = false;  // a recording is in progress
        int direction = 2;     // 1 incoming, 0 outgoing, 2 none
        int playPosition = 0;
        LoadedAnnouncement message;
        std::size_t Size() const { return message.audio ? message.audio->size() : 0; }
    };

    static std::size_t Index(int line) { return static_cast<std::size_t>(line); }
    void StartCall(int line);
    void EndCall(int line);
    void ReleaseUnanswered(int line);
    // A waiting incoming call whose line fell silent and came back, at
    // sample `s`: ended at its answer time (see above); true when `s` went
    // to the next call.
    bool ReleaseSilentCall(int line, std::uint8_t s);
    void ClearCall(Line& l);
    void Record(int line, std::uint8_t sample);
    std::uint32_t Tick() const { return static_cast<std::uint32_t>(clock_.NowMs()); }
    void Log(const std::string& message) const;

    // AnalogueCallEvents
    void StartIncomingRecording(int line, std::span<const std::uint8_t> audio) override;
    void StartOutgoingRecording(int line) override;
    void WriteNumberFile(std::string_view text, bool incoming, int lineNumber) override;
    void WriteRingFile(int lineIndex) override;
    void SetHold(int line, int value) override;

    Zm4Settings settings_;
    qv::platform::Clock& clock_;
    AnnouncementPort* port_;
    std::unique_ptr<recording::LineRecorder> recorder_;
    qv::NumberEventWriter events_;
    analogue::AnalogueCallAnalysis analysis_;
    AnnouncementLoader loader_;
    std::array<Line, kZm4Lines> lines_{};
    bool streamStart_ = true;  // no frame of a burst sent yet
};

}  // namespace qvservice::readers
