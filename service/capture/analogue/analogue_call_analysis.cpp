#include "service/capture/analogue/analogue_call_analysis.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "service/capture/decoders/fsk_caller_id.h"

namespace qvservice::analogue {

namespace cap = qv::capture;

AnaloguePolicy ZmPolicy() { return AnaloguePolicy{}; }

AnaloguePolicy Zm4Policy() {
    AnaloguePolicy p;
    p.fskLastRingBefore = 4;
    p.digits = cap::DtmfTable::Zm4;
    p.startAfterCallerId = true;
    return p;
}

struct AnalogueCallAnalysis::Line {
    CallType type = CallType::Undetermined;
    int sampleIndex = 0;
    int edgeCount = 0;
    int ringCount = 0;
    int quietCount = 0;
    int lastEdge = 0;
    bool quietSeen = false;  // a quiet after a ring burst was recognised
    std::uint32_t quietTick = 0;
    bool recordingStarted = false;
    // The last three samples: h0 three samples back, h2 the one just before.
    std::uint8_t h0 = 0, h1 = 0, h2 = 0;
    int preLength = 0;
    int postLength = 0;
    std::array<std::uint8_t, kAnalogueBufferSamples> pre{};
    std::array<std::uint8_t, kAnalogueBufferSamples> post{};
    cap::DtmfChunkState dtmf;
    bool dtmfDone = false;
    std::string number;

    std::span<const std::uint8_t> Pre() const { return {pre.data(), static_cast<std::size_t>(preLength)}; }
    std::span<const std::uint8_t> Post() const { return {post.data(), static_cast<std::size_t>(postLength)}; }
    void AppendPost(std::uint8_t s) {
        if (postLength < kAnalogueBufferSamples) post[static_cast<std::size_t>(postLength++)] = s;
    }
};

AnalogueCallAnalysis::AnalogueCallAnalysis(AnaloguePolicy policy, qv::platform::Clock& clock,
                                           AnalogueCallEvents& events, int lines)
    : policy_(policy), clock_(clock), events_(events), dtmf_(policy.digits) {
    for (int i = 0; i < lines; ++i) lines_.push_back(std::make_unique<Line>());
    for (int i = 0; i < lines; ++i) ResetCall(i);
}

AnalogueCallAnalysis::~AnalogueCallAnalysis() = default;

std::uint32_t AnalogueCallAnalysis::Tick() const { return static_cast<std::uint32_t>(clock_.NowMs()); }

void AnalogueCallAnalysis::ResetCall(int line) {
    Line& l = *lines_.at(static_cast<std::size_t>(line));
    l.type = CallType::Undetermined;
    l.sampleIndex = l.edgeCount = l.ringCount = l.quietCount = l.lastEdge = 0;
    l.quietSeen = false;
    l.quietTick = 0;
    l.recordingStarted = false;
    l.h0 = l.h1 = l.h2 = 0;
    l.preLength = l.postLength = 0;
    l.dtmf.Reset();
    l.dtmfDone = false;
    l.number.clear();
}

void AnalogueCallAnalysis::Sample(int line, std::uint8_t s) {
    Line& l = *lines_[static_cast<std::size_t>(line)];
    if (l.preLength < kAnalogueBufferSamples) l.pre[static_cast<std::size_t>(l.preLength++)] = s;

    const bool beforeAnswer = l.type == CallType::Incoming && !l.recordingStarted;
    if (l.type == CallType::Undetermined || beforeAnswer) PreAnswer(l, line, s);

    if (l.type == CallType::Incoming && !l.recordingStarted && l.quietSeen) {
        if (static_cast<std::uint32_t>(Tick() - l.quietTick) >= kAnswerQuietMs) Answer(l, line);
        else l.AppendPost(s);
    }

    if (l.type == CallType::Outgoing) DialChunk(l, line, s);

    l.h0 = l.h1;
    l.h1 = l.h2;
    l.h2 = s;
    ++l.sampleIndex;

    if (l.sampleIndex == kOutgoingAfterSamples && l.type != CallType::Incoming) BecomeOutgoing(l, line);
}

void AnalogueCallAnalysis::PreAnswer(Line& l, int line, std::uint8_t s) {
    if (l.edgeCount == kEdgesPerBurst) {
        // After a ring burst: wait for the quiet that ends it.
        if (std::abs(int(s) - int(l.h2)) <= kQuietStep) {
            if (++l.quietCount == kQuietSamples) {
                l.quietSeen = true;
                l.quietTick = Tick();
                l.edgeCount = 0;
                l.postLength = 0;
            }
        } else {
            l.quietCount = 0;
        }
        return;
    }
    const int h0 = l.h0;
    if (h0 == 0 || std::abs(int(s) - h0) <= kEdgeStep) return;
    const int spacing = l.sampleIndex - l.lastEdge;
    if (spacing >= kEdgeSpacingMin && spacing <= kEdgeSpacingMax) {
        if (++l.edgeCount == kEdgesPerBurst) RingBurst(l, line);
    } else if (spacing != 1) {
        l.edgeCount = 0;
    }
    l.lastEdge = l.sampleIndex;
}

void AnalogueCallAnalysis::RingBurst(Line& l, int line) {
    l.type = CallType::Incoming;
    if (l.ringCount >= 1 && l.ringCount <= policy_.fskLastRingBefore) {
        const cap::FskCallerIdResult fsk = cap::FskCallerIdDecoder::Decode(l.Post());
        if (l.number.empty()) l.number = fsk.number;
    }
    events_.SetHold(line, policy_.holdAtBurst);
    ++l.ringCount;
    if (l.ringCount == 1) {
        ToneBursts(l, line, l.Pre());
        events_.WriteRingFile(line);
    } else if (l.ringCount <= 3) {
        ToneBursts(l, line, l.Post());
    }
    l.quietCount = 0;
}

void AnalogueCallAnalysis::ToneBursts(Line& l, int line, std::span<const std::uint8_t> audio) {
    const std::string digits = dtmf_.FindToneBursts(audio);
    if (digits.empty()) return;
    events_.WriteNumberFile(digits, true, line + 1);
    // Kept, so the answer reports the number that was found.
    if (l.number.empty()) l.number = digits;
}

void AnalogueCallAnalysis::Answer(Line& l, int line) {
    std::size_t offset = 0;
    if (l.ringCount == 1 || (l.number.empty() && l.ringCount == 2)) {
        const cap::FskCallerIdResult fsk = cap::FskCallerIdDecoder::Decode(l.Post());
        if (l.number.empty()) l.number = fsk.number;
        if (policy_.startAfterCallerId && fsk.sync_position != cap::kFskNoSync)
            offset = static_cast<std::size_t>(fsk.sync_position) + kFskSyncSkipSamples;
    }
    // Always reported, with no digits when no number was found.
    events_.WriteNumberFile(l.number, true, line + 1);
    events_.SetHold(line, policy_.holdAtAnswer);
    const std::span<const std::uint8_t> post = l.Post();
    events_.StartIncomingRecording(line, post.subspan(std::min(offset, post.size())));
    l.recordingStarted = true;
}

void AnalogueCallAnalysis::DialChunk(Line& l, int line, std::uint8_t s) {
    l.AppendPost(s);
    if (l.postLength < cap::kDtmfChunkLength) return;
    if (!l.dtmfDone) {
        const std::size_t before = l.number.size();
        const cap::DtmfChunkResult r = dtmf_.DecodeChunk(l.Post(), l.dtmf, l.number);
        // One file per digit, with the digits dialled up to it.
        for (std::size_t n = before + 1; n <= l.number.size(); ++n)
            events_.WriteNumberFile(std::string_view(l.number).substr(0, n), false, line + 1);
        l.dtmfDone = r.gave_up;
    }
    l.postLength = 0;
}

void AnalogueCallAnalysis::BecomeOutgoing(Line& l, int line) {
    l.type = CallType::Outgoing;
    l.postLength = 0;
    events_.StartOutgoingRecording(line);
    events_.WriteNumberFile("", false, line + 1);
    // The first 3.5 s are searched for the digits dialled so far.
    for (int i = 0; i < kOutgoingAfterSamples; ++i) DialChunk(l, line, l.pre[static_cast<std::size_t>(i)]);
}

bool AnalogueCallAnalysis::Records(int line) const {
    const Line& l = *lines_[static_cast<std::size_t>(line)];
    return l.type == CallType::Outgoing || (l.type == CallType::Incoming && l.recordingStarted);
}

bool AnalogueCallAnalysis::AwaitingAnswer(int line) const {
    const Line& l = *lines_.at(static_cast<std::size_t>(line));
    return l.type == CallType::Incoming && !l.recordingStarted && l.quietSeen;
}

bool AnalogueCallAnalysis::AnswerDue(int line) const {
    const Line& l = *lines_.at(static_cast<std::size_t>(line));
    return AwaitingAnswer(line) && static_cast<std::uint32_t>(Tick() - l.quietTick) >= kAnswerQuietMs;
}

std::span<const std::uint8_t> AnalogueCallAnalysis::PostRing(int line) const {
    return lines_.at(static_cast<std::size_t>(line))->Post();
}

CallType AnalogueCallAnalysis::Type(int line) const { return lines_.at(static_cast<std::size_t>(line))->type; }
bool AnalogueCallAnalysis::RecordingStarted(int line) const {
    return lines_.at(static_cast<std::size_t>(line))->recordingStarted;
}
int AnalogueCallAnalysis::RingCount(int line) const { return lines_.at(static_cast<std::size_t>(line))->ringCount; }
int AnalogueCallAnalysis::EdgeCount(int line) const { return lines_.at(static_cast<std::size_t>(line))->edgeCount; }
int AnalogueCallAnalysis::SampleIndex(int line) const {
    return lines_.at(static_cast<std::size_t>(line))->sampleIndex;
}
const std::string& AnalogueCallAnalysis::NumberText(int line) const {
    return lines_.at(static_cast<std::size_t>(line))->number;
}

}  // namespace qvservice::analogue
