// Mp3Encoder: constant-bitrate MPEG Layer-3 encoding of 16-bit PCM through
// LAME (libmp3lame). The caller feeds interleaved samples block by block and
// calls Finish once at the end, which flushes the frames LAME still holds;
// every byte LAME returns is appended to the caller's buffer, nothing is
// padded or cut. No Xing/LAME tag frame (the output is a plain frame stream,
// fit for a WAV data chunk or an .mp3 file).
//
// Limits: the output sample rate equals the input rate (no resampling asked
// for); bitrates are those of the MPEG version LAME picks for that rate.
// One encoder per stream; not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/result.h"

namespace qv::audio {

struct Mp3Settings {
    uint32_t sampleRate = 8000;
    uint16_t channels = 1;       // 1 mono, 2 joint stereo
    uint32_t bitrateKbps = 16;
    int quality = 5;             // LAME's algorithm quality, 0 (best) to 9 (fastest)
};

class Mp3Encoder {
public:
    static Result<Mp3Encoder> Create(const Mp3Settings& settings);

    Mp3Encoder(Mp3Encoder&&) noexcept;
    Mp3Encoder& operator=(Mp3Encoder&&) noexcept;
    ~Mp3Encoder();

    const Mp3Settings& settings() const { return settings_; }

    // Encodes interleaved samples (a multiple of the channel count) and
    // appends the frames that are complete to `out`.
    Status Encode(std::span<const int16_t> interleaved, std::vector<uint8_t>& out);

    // Flushes the remaining frames to `out`; afterwards Encode fails.
    Status Finish(std::vector<uint8_t>& out);

private:
    static constexpr std::size_t kChunkFrames = 576;  // one MPEG-2.5 frame at 8000 Hz
    Status EncodeChunk(std::span<const int16_t> interleaved, std::vector<uint8_t>& out);

    struct Lame;
    explicit Mp3Encoder(const Mp3Settings& settings, std::unique_ptr<Lame> lame);
    Mp3Settings settings_;
    std::unique_ptr<Lame> lame_;
    bool finished_ = false;
    std::vector<uint8_t> scratch_;  // LAME's output of one chunk
};

}  // namespace qv::audio
