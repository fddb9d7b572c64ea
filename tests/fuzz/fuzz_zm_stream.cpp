// Random bytes as a ZM recorder's stream: cut into reads whose sizes the
// input's first byte picks, separated by the ZM frame parser, and every
// sample of a listed line fed to the call analysis (ZM policy), the clock
// moving 32 ms per marker so answers can happen. The same bytes also go to
// a second analysis (ZM4 policy) as the samples of one line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/clock/clock.h"
#include "service/capture/analogue/analogue_call_analysis.h"
#include "service/capture/readers/zm/zm_framing.h"

using namespace qvservice;

namespace {

// How deep the inputs reached, printed at exit: answered calls, and the
// answers' number files that carried a caller number.
struct Reached {
    std::size_t answered = 0, numbered = 0;
    ~Reached() { std::fprintf(stderr, "fuzz_zm_stream: %zu answered calls, %zu with a caller number\n", answered, numbered); }
};
Reached reached;

class Events final : public analogue::AnalogueCallEvents {
public:
    std::size_t audio = 0;
    void StartIncomingRecording(int line, std::span<const std::uint8_t> a) override {
        if (line < 0 || line > 3 || a.size() > analogue::kAnalogueBufferSamples) __builtin_trap();
        audio += a.size();
        ++reached.answered;
    }
    void StartOutgoingRecording(int line) override {
        if (line < 0 || line > 3) __builtin_trap();
    }
    void WriteNumberFile(std::string_view text, bool incoming, int lineNumber) override {
        if (lineNumber < 1 || lineNumber > 4 || text.size() > 4000) __builtin_trap();
        if (incoming && !text.empty()) ++reached.numbered;
    }
    void WriteRingFile(int lineIndex) override {
        if (lineIndex < 0 || lineIndex > 3) __builtin_trap();
    }
    void SetHold(int line, int) override {
        if (line < 0 || line > 3) __builtin_trap();
    }
};

struct Feed {
    analogue::AnalogueCallAnalysis& analysis;
    qv::platform::ManualClock& clock;
    void Marker(int count) {
        if (count < 0 || count >= readers::kZmQualityMarkers) __builtin_trap();
        clock.Advance(32);
    }
    void Quality(int percent) {
        if (percent < 0 || percent > 100) __builtin_trap();
    }
    void Status(std::uint8_t) {}
    void Sample(int line, std::uint8_t s) {
        if (line < 0 || line >= readers::kZmLines) __builtin_trap();
        analysis.Sample(line, s);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Made once (their buffers are large) and put back to a fresh call per input.
    static qv::platform::ManualClock clock;
    static Events events;
    static analogue::AnalogueCallAnalysis zm(analogue::ZmPolicy(), clock, events);
    static analogue::AnalogueCallAnalysis zm4(analogue::Zm4Policy(), clock, events, 1);
    for (int line = 0; line < zm.lines(); ++line) zm.ResetCall(line);
    zm4.ResetCall(0);

    readers::ZmFramingState state;
    Feed feed{zm, clock};
    const std::size_t chunk = 1 + data[0] % 64;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        readers::ParseZmBytes(stream.subspan(at, std::min(chunk, stream.size() - at)), state, feed);
    if (state.activeCount > readers::kZmLines || state.position > state.activeCount + 1) __builtin_trap();

    // Past the outgoing point (28000 samples), not further: the rest adds time, not paths.
    for (std::size_t i = 0; i < stream.size() && i < 30000; ++i) {
        zm4.Sample(0, stream[i]);
        if (i % 256 == 0) clock.Advance(500);
    }
    return 0;
}
