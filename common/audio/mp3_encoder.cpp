#include "common/audio/mp3_encoder.h"

#include <lame/lame.h>

#include <cstdarg>
#include <algorithm>
#include <string>

namespace qv::audio {

namespace {

// LAME reports to stderr unless told otherwise; its failures reach the
// caller through return codes instead.
void Quiet(const char*, va_list) {}

}  // namespace

struct Mp3Encoder::Lame {
    lame_global_flags* flags = nullptr;
    ~Lame() {
        if (flags) lame_close(flags);
    }
};

Result<Mp3Encoder> Mp3Encoder::Create(const Mp3Settings& s) {
    if (s.channels != 1 && s.channels != 2) {
        return Fail("MP3: " + std::to_string(s.channels) + " channels (1 or 2 supported)");
    }
    auto lame = std::make_unique<Lame>();
    lame->flags = lame_init();
    if (!lame->flags) return Fail("MP3: lame_init failed");
    lame_global_flags* g = lame->flags;
    lame_set_errorf(g, Quiet);
    lame_set_debugf(g, Quiet);
    lame_set_msgf(g, Quiet);
    lame_set_in_samplerate(g, static_cast<int>(s.sampleRate));
    lame_set_out_samplerate(g, static_cast<int>(s.sampleRate));
    lame_set_num_channels(g, s.channels);
    lame_set_mode(g, s.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, static_cast<int>(s.bitrateKbps));
    lame_set_quality(g, s.quality);
    lame_set_bWriteVbrTag(g, 0);
    lame_set_findReplayGain(g, 0);
    if (lame_init_params(g) < 0) {
        return Fail("MP3: LAME refuses " + std::to_string(s.bitrateKbps) + " kbit/s at " +
                    std::to_string(s.sampleRate) + " Hz, " + std::to_string(s.channels) + " channel(s)");
    }
    // LAME may round to the nearest valid bitrate; only an exact one is
    // the format the caller asked for.
    if (lame_get_brate(g) != static_cast<int>(s.bitrateKbps) ||
        lame_get_out_samplerate(g) != static_cast<int>(s.sampleRate)) {
        return Fail("MP3: " + std::to_string(s.bitrateKbps) + " kbit/s is not a bitrate at " +
                    std::to_string(s.sampleRate) + " Hz");
    }
    return Mp3Encoder(s, std::move(lame));
}

Mp3Encoder::Mp3Encoder(const Mp3Settings& settings, std::unique_ptr<Lame> lame)
    : settings_(settings), lame_(std::move(lame)) {}
Mp3Encoder::Mp3Encoder(Mp3Encoder&&) noexcept = default;
Mp3Encoder& Mp3Encoder::operator=(Mp3Encoder&&) noexcept = default;
Mp3Encoder::~Mp3Encoder() = default;

Status Mp3Encoder::Encode(std::span<const int16_t> interleaved, std::vector<uint8_t>& out) {
    if (finished_) return Fail("MP3: encode after finish");
    if (interleaved.size() % settings_.channels != 0) return Fail("MP3: partial sample frame");
    // LAME converts each call's input into its own buffers first; one frame's
    // samples a call keeps those buffers in the cache.
    const std::size_t chunk = kChunkFrames * settings_.channels;
    for (std::size_t at = 0; at < interleaved.size(); at += chunk)
        if (auto done = EncodeChunk(interleaved.subspan(at, std::min(chunk, interleaved.size() - at)), out); !done)
            return done;
    return {};
}

Status Mp3Encoder::EncodeChunk(std::span<const int16_t> interleaved, std::vector<uint8_t>& out) {
    const std::size_t frames = interleaved.size() / settings_.channels;
    if (frames == 0) return {};
    // LAME's documented worst case for the output of `frames` samples; the
    // scratch buffer is sized once and LAME's bytes are then appended.
    const std::size_t bound = frames + frames / 4 + 7200;
    if (scratch_.size() < bound) scratch_.resize(bound);
    // LAME does not write through its input pointers; the API lacks const.
    auto* pcm = const_cast<short*>(reinterpret_cast<const short*>(interleaved.data()));
    const int n = settings_.channels == 2
                      ? lame_encode_buffer_interleaved(lame_->flags, pcm, static_cast<int>(frames), scratch_.data(),
                                                       static_cast<int>(bound))
                      : lame_encode_buffer(lame_->flags, pcm, nullptr, static_cast<int>(frames), scratch_.data(),
                                           static_cast<int>(bound));
    if (n < 0) return Fail("MP3: LAME encode error " + std::to_string(n));
    out.insert(out.end(), scratch_.begin(), scratch_.begin() + n);
    return {};
}

Status Mp3Encoder::Finish(std::vector<uint8_t>& out) {
    if (finished_) return Fail("MP3: finished twice");
    finished_ = true;
    const std::size_t bound = 7200;
    const std::size_t at = out.size();
    out.resize(at + bound);
    const int n = lame_encode_flush(lame_->flags, out.data() + at, static_cast<int>(bound));
    if (n < 0) {
        out.resize(at);
        return Fail("MP3: LAME flush error " + std::to_string(n));
    }
    out.resize(at + static_cast<std::size_t>(n));
    return {};
}

}  // namespace qv::audio
