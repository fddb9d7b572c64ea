// Random sample blocks through both line decoders: the FSK caller-ID decoder
// on the whole block, the DTMF tone-burst search on it, and the chunk decoder
// over it in pieces whose sizes the input's first byte picks, with the state
// carried from chunk to chunk; the first byte also picks the digit table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "service/capture/decoders/dtmf_decoder.h"
#include "service/capture/decoders/fsk_caller_id.h"

using namespace qv::capture;

namespace {

// How far the inputs got, printed at exit: FSK bit clocks synchronised,
// numbers decoded (and with a right checksum), DTMF digits found.
struct Reached {
    unsigned long inputs = 0, synchronised = 0, numbers = 0, verified = 0, digits = 0;
    ~Reached() {
        std::fprintf(stderr, "reached: %lu inputs, %lu FSK synchronised, %lu caller numbers (%lu verified), %lu DTMF digits\n",
                     inputs, synchronised, numbers, verified, digits);
    }
} reached;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> block(data, size);

    const FskCallerIdResult fsk = FskCallerIdDecoder::Decode(block);
    if (fsk.number.size() > 49) __builtin_trap();
    ++reached.inputs;
    reached.synchronised += fsk.sync_position != kFskNoSync;
    reached.numbers += !fsk.number.empty();
    reached.verified += fsk.verified;
    if (fsk.sync_position < kFskNoSync || fsk.sync_position >= static_cast<int>(size) + 1) __builtin_trap();

    static const DtmfDecoder zm(DtmfTable::Zm);
    static const DtmfDecoder zm4(DtmfTable::Zm4);
    if (size > 0) {
        const DtmfDecoder* decoder = data[0] & 1 ? &zm4 : &zm;
        decoder->FindToneBursts(block);
        DtmfChunkState state;
        std::string text;
        const size_t chunkSize = 1 + data[0] * 10u;
        for (size_t at = 0; at < size; at += chunkSize) {
            const auto r = decoder->DecodeChunk(block.subspan(at, std::min(chunkSize, size - at)), state, text);
            if (r.new_digits < 0 || state.burst_length > kDtmfBurstCapacity) __builtin_trap();
            reached.digits += static_cast<unsigned long>(r.new_digits);
        }
        decoder->DetectBlock(block, data[size - 1] * 256u % (size + 1));
    }
    return 0;
}
