// DTMF decoding speed: the same 60 seconds of line audio (dialled digits from
// spandsp's generator between stretches of low noise) decoded by our chunk
// decoder, in the recorder's 8-bit samples and the owners' 2000-sample
// chunks, and by spandsp's dtmf_rx, in 16-bit samples and the same chunks.
// Each side runs several times and keeps its best time. The last line is the
// figure: our speed divided by spandsp's (above 1: ours is faster). Exits 1
// unless our decoder gave at least 95 % of the digits sent and only those,
// in order.
#include <spandsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "service/capture/decoders/dtmf_decoder.h"

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 60;
constexpr int kRuns = 15;

struct Audio {
    std::vector<int16_t> linear;
    std::vector<uint8_t> recorder;
    std::string digits;
};

Audio MakeAudio() {
    Audio a;
    std::mt19937 rng(1200);
    std::normal_distribution<double> noise(0.0, 60.0);
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, -4, 0);
    dtmf_tx_set_timing(tx, 80, 80);
    const char keys[] = "0123456789*#";
    const size_t total = static_cast<size_t>(kRate) * kSeconds;
    while (a.linear.size() < total) {
        // A burst of 4..10 digits, then 1..3 s of noise.
        std::string burst;
        for (int n = 4 + static_cast<int>(rng() % 7); n > 0; --n) burst += keys[rng() % 12];
        dtmf_tx_put(tx, burst.c_str(), -1);
        int16_t block[160];
        for (int n; (n = dtmf_tx(tx, block, 160)) > 0;) a.linear.insert(a.linear.end(), block, block + n);
        a.digits += burst;
        for (int n = kRate * (1 + static_cast<int>(rng() % 3)); n > 0; --n)
            a.linear.push_back(static_cast<int16_t>(std::lround(noise(rng))));
    }
    dtmf_tx_free(tx);
    a.linear.resize(total);
    a.recorder.resize(total);
    for (size_t i = 0; i < total; ++i)
        a.recorder[i] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + a.linear[i] / 256.0), 0L, 0xFDL));
    return a;
}

template <class F>
double BestSeconds(F&& run) {
    double best = 1e9;
    for (int r = 0; r < kRuns; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    const Audio audio = MakeAudio();
    const size_t total = audio.recorder.size();
    constexpr size_t kChunk = qv::capture::kDtmfChunkLength;

    const qv::capture::DtmfDecoder ours(qv::capture::DtmfTable::Zm);
    static qv::capture::DtmfChunkState state;  // 4 KB burst buffer: off the stack
    std::string our_digits;
    const double our_time = BestSeconds([&] {
        state.Reset();
        our_digits.clear();
        for (size_t at = 0; at < total; at += kChunk) {
            // A call that went quiet for 15 s would end; here the digits keep coming.
            if (ours.DecodeChunk({audio.recorder.data() + at, std::min(kChunk, total - at)}, state, our_digits).gave_up)
                state.Reset();
        }
    });

    std::string their_digits;
    const double their_time = BestSeconds([&] {
        dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
        for (size_t at = 0; at < total; at += kChunk)
            dtmf_rx(rx, audio.linear.data() + at, static_cast<int>(std::min(kChunk, total - at)));
        char buf[4096];
        const size_t n = dtmf_rx_get(rx, buf, sizeof buf - 1);
        their_digits.assign(buf, n);
        dtmf_rx_free(rx);
    });

    // In order: every digit given was sent, in the order sent (a digit may be
    // missed, none made up). Our decoder must also find nearly all of them.
    auto inOrder = [&](const std::string& got) {
        std::size_t at = 0;
        for (char d : got) {
            at = audio.digits.find(d, at);
            if (at == std::string::npos) return false;
            ++at;
        }
        return true;
    };
    auto verdict = [&](const std::string& got) {
        return got == audio.digits ? "all, in order" : inOrder(got) ? "in order, some missed" : "differ";
    };
    std::printf("audio: %d s, %zu digits sent\n", kSeconds, audio.digits.size());
    std::printf("ours:    %8.3f ms, %zu digits, %s\n", our_time * 1e3, our_digits.size(), verdict(our_digits));
    std::printf("spandsp: %8.3f ms, %zu digits, %s\n", their_time * 1e3, their_digits.size(), verdict(their_digits));
    std::printf("dtmf speed vs spandsp: %.2f\n", their_time / our_time);
    if (audio.digits.empty() || !inOrder(our_digits) || our_digits.size() * 100 < audio.digits.size() * 95)
        return std::fprintf(stderr, "our decoder did not give 95 %% of the digits sent, in order\n"), 1;
    return 0;
}
