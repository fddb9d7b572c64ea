// Fuzz target of the E1 stream parsers: the input is cut into chunks whose
// sizes come from its first two bytes and fed to the ZS block scan, to the
// ZSX frame synchroniser and, with each ZSX frame, to the D-channel decoder;
// the ZSX pass runs once on the raw bytes and once on the bytes laid out as
// frame bodies behind markers, so most of them reach the frame checks and
// the decoder. Aborts when a result leaves its range or a chunk is not
// consumed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "service/capture/dchannel/dchannel_decoder.h"
#include "service/capture/readers/zs/zs_block.h"
#include "service/capture/readers/zsx/zsx_framing.h"

using namespace qvservice;

namespace {

// How far the inputs got, printed at exit: ZSX frames found, D-channel
// call set-ups reported.
struct Reached {
    unsigned long inputs = 0, frames = 0, setups = 0;
    ~Reached() { std::fprintf(stderr, "reached: %lu inputs, %lu ZSX frames, %lu D-channel set-ups\n", inputs, frames, setups); }
} reached;

void ParseZsx(std::span<const std::uint8_t> stream, std::size_t chunkA, std::size_t chunkB) {
    readers::ZsxFramingState framing;
    dchannel::DChannelState decoder;
    dchannel::DChannelHits hits;
    std::size_t at = 0;
    for (int turn = 0; at < stream.size(); ++turn) {
        const std::size_t n = std::min(turn % 2 ? chunkA : chunkB, stream.size() - at);
        std::span<const std::uint8_t> rest = stream.subspan(at, n);
        while (!rest.empty()) {
            const auto r = readers::ParseZsxFrame(rest, framing);
            if (r.consumed == 0 || r.consumed > rest.size()) std::abort();
            if (framing.position < 0 || framing.position > 63) std::abort();
            rest = rest.subspan(r.consumed);
            if (r.status != readers::ZsxParse::Frame) continue;
            ++reached.frames;
            const std::size_t reports = dchannel::DecodeDChannel(decoder, framing.frame[0], framing.frame[1], hits);
            if (reports > hits.size()) std::abort();
            reached.setups += reports;
            for (std::size_t i = 0; i < reports; ++i)
                if (hits[i].channel == 0 || hits[i].channel > 31 || hits[i].called.length > 50) std::abort();
        }
        at += n;
    }
}

void ScanZs(std::span<const std::uint8_t> stream, std::size_t step) {
    readers::ZsSyncState sync;
    for (std::size_t at = 0; at + readers::kZsBlockBytes <= stream.size(); at += step) {
        const std::span<const std::uint8_t, readers::kZsBlockBytes> block(stream.data() + at, readers::kZsBlockBytes);
        const auto info = readers::AnalyseZsBlock(block, sync);
        if (info.lineOffset < 2 || info.lineOffset > 66 || info.ffCount > 64) std::abort();
        (void)readers::ZsLineByte(block, info.lineOffset, 29, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    ++reached.inputs;
    const std::size_t chunkA = 1 + data[0] % 97;
    const std::size_t chunkB = 1 + data[1] * 3u;
    const std::span<const std::uint8_t> stream(data + 2, size - 2);

    ScanZs(stream, std::max<std::size_t>(chunkA, 16));

    std::vector<std::uint8_t> framed;
    framed.reserve(stream.size() + stream.size() / 31 + 4);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (i % 62 == 0) framed.insert(framed.end(), {0xFF, 0xFF});
        framed.push_back(stream[i]);
    }
    framed.insert(framed.end(), {0xFF, 0xFF});
    ParseZsx(stream, chunkA, chunkB);
    ParseZsx(framed, chunkA, chunkB);
    return 0;
}
