// AnalogueCallAnalysis: what happens on an analogue line while it is busy,
// decided sample by sample (unsigned 8-bit, 8000 per second) for the ZM reader
// and the ZM4 line processor: ringing or dialling out, the number the exchange
// sent between the rings (DTMF or FSK), the digits dialled, and when the
// recording starts. What differs between the kinds is an AnaloguePolicy
// (ZmPolicy, Zm4Policy).
// The owner (AnalogueCallEvents) creates the recordings, number and ring
// files, keeps the line's hold counter and decides when a call begins and
// ends; ResetCall puts a line back to the start of a new call.
// Pure logic: no I/O, no allocation per sample (two 56000-byte buffers per
// line, allocated once). Not thread-safe: one owner thread.
// The detection rules: docs/capture.md.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "service/capture/decoders/dtmf_decoder.h"

namespace qvservice::analogue {

inline constexpr int kAnalogueBufferSamples = 56000;   // 7 s
inline constexpr int kEdgeStep = 150;
inline constexpr int kEdgeSpacingMin = 71;
inline constexpr int kEdgeSpacingMax = 399;
inline constexpr int kEdgesPerBurst = 4;
inline constexpr int kQuietSamples = 200;
inline constexpr int kQuietStep = 2;
inline constexpr std::int64_t kAnswerQuietMs = 6000;
inline constexpr int kOutgoingAfterSamples = 28000;    // 3.5 s
inline constexpr int kFskSyncSkipSamples = 4800;       // 0.6 s after the caller-ID start

// The differences between the recorder kinds.
struct AnaloguePolicy {
    // FSK decoding runs at a ring burst when the ring count before it lies in
    // 1..fskLastRingBefore (ZM: bursts 2 and 3; ZM4: bursts 2 to 5).
    int fskLastRingBefore = 2;
    int holdAtBurst = 12000;  // the owner's hold counter at each ring burst
    int holdAtAnswer = 50;    // ... and at the answer
    qv::capture::DtmfTable digits = qv::capture::DtmfTable::Zm;
    // The incoming recording starts 4800 samples after the FSK sync position
    // of the answer's decode (ZM4); otherwise with the whole post-ring audio.
    bool startAfterCallerId = false;
};

AnaloguePolicy ZmPolicy();
AnaloguePolicy Zm4Policy();

enum class CallType { Undetermined = 0, Incoming = 1, Outgoing = 2 };

// What the analysis asks of its owner. Lines are 0-based; number files take
// the line number 1..4, ring files the line index 0..3 (as their names do).
class AnalogueCallEvents {
public:
    virtual ~AnalogueCallEvents() = default;
    // An answered incoming call: the recording starts with `audio`.
    virtual void StartIncomingRecording(int line, std::span<const std::uint8_t> audio) = 0;
    // An outgoing call: a recording with no audio yet.
    virtual void StartOutgoingRecording(int line) = 0;
    virtual void WriteNumberFile(std::string_view text, bool incoming, int lineNumber) = 0;
    virtual void WriteRingFile(int lineIndex) = 0;
    // The owner's hold (activity) counter of the line becomes `value`.
    virtual void SetHold(int line, int value) = 0;
};

class AnalogueCallAnalysis {
public:
    AnalogueCallAnalysis(AnaloguePolicy policy, qv::platform::Clock& clock, AnalogueCallEvents& events,
                         int lines = 4);
    ~AnalogueCallAnalysis();
    AnalogueCallAnalysis(const AnalogueCallAnalysis&) = delete;
    AnalogueCallAnalysis& operator=(const AnalogueCallAnalysis&) = delete;

    // One sample of a busy line. Afterwards Records(line) tells whether the
    // owner records this sample.
    void Sample(int line, std::uint8_t s);

    // The sample just analysed belongs to the call's recording: an outgoing
    // call, or an answered incoming one.
    bool Records(int line) const;

    // The line back to the start of a new call.
    void ResetCall(int line);

    // An incoming call whose quiet after its last ring was seen and that is
    // not answered yet; AnswerDue: its answer time has come, the next sample
    // answers it.
    bool AwaitingAnswer(int line) const;
    bool AnswerDue(int line) const;
    // The samples kept since that quiet (the post-ring buffer).
    std::span<const std::uint8_t> PostRing(int line) const;

    // For the owner and for tests.
    CallType Type(int line) const;
    bool RecordingStarted(int line) const;
    int RingCount(int line) const;
    int EdgeCount(int line) const;
    int SampleIndex(int line) const;
    const std::string& NumberText(int line) const;
    int lines() const { return static_cast<int>(lines_.size()); }
    const AnaloguePolicy& policy() const { return policy_; }

private:
    struct Line;

    void PreAnswer(Line& l, int line, std::uint8_t s);
    void RingBurst(Line& l, int line);
    void Answer(Line& l, int line);
    void DialChunk(Line& l, int line, std::uint8_t s);
    void BecomeOutgoing(Line& l, int line);
    // The caller number from DTMF tone bursts in `audio`: reported at once
    // and kept as the number text when none is known yet.
    void ToneBursts(Line& l, int line, std::span<const std::uint8_t> audio);
    std::uint32_t Tick() const;

    AnaloguePolicy policy_;
    qv::platform::Clock& clock_;
    AnalogueCallEvents& events_;
    qv::capture::DtmfDecoder dtmf_;
    std::vector<std::unique_ptr<Line>> lines_;
};

}  // namespace qvservice::analogue
