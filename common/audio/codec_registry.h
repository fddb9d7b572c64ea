// The codec registry: the one place that knows which audio formats this
// system reads and writes. It stands in for the Windows audio codecs:
// - decoders to 16-bit PCM: PCM 8/16-bit, G.711 A-law and mu-law, G.729A;
// - encoders from 16-bit PCM: PCM 8/16-bit, G.711 A-law and mu-law, MP3
//   (LAME), each mono or stereo, with a channel change on the way in
//   (stereo to mono averages the two directions, mono to stereo copies);
// - the list of target formats offered for a source (the server's format
//   lists and the settings' lookup of a full format by its six values).
//
// Decoders and encoders are pure cores: they take buffers and keep their own
// codec state, no I/O. Limits: no resampling (a target has the source's
// sample rate); one or two channels; no G.729 encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/audio/wave_format.h"
#include "platform/result.h"

namespace qv::audio {

class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    virtual uint16_t Channels() const = 0;
    virtual std::size_t UnitBytes() const = 0;    // input bytes of one decoding unit
    virtual std::size_t UnitSamples() const = 0;  // samples (all channels) one unit gives
    // Decodes the whole units of `in` (a trailing partial unit is ignored)
    // into interleaved samples; `out` holds at least units × UnitSamples().
    // Returns the number of samples written.
    virtual std::size_t Decode(std::span<const uint8_t> in, std::span<int16_t> out) = 0;
};

class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    virtual const WaveFormat& Format() const = 0;
    // Appends the encoding of `pcm` (interleaved, in the input channel count
    // the encoder was created for) to `out`.
    virtual Status Encode(std::span<const int16_t> pcm, std::vector<uint8_t>& out) = 0;
    // Appends what the encoder still holds (MP3: its last frames). Once.
    virtual Status Finish(std::vector<uint8_t>& out) = 0;
};

Result<std::unique_ptr<AudioDecoder>> CreateDecoder(const WaveFormat& source);

// An encoder into `target` fed with 16-bit PCM of `inputChannels` channels at
// `inputRate`. Fails for a format this system cannot produce; `target` is the
// format block the output is described by, extra bytes included.
Result<std::unique_ptr<AudioEncoder>> CreateEncoder(const WaveFormat& target, uint16_t inputChannels,
                                                    uint32_t inputRate);

// A format the registry produces, with the names a format list shows.
struct FormatEntry {
    WaveFormat format;
    std::string tagName;     // "PCM", "CCITT A-Law", "CCITT u-Law", "MPEG Layer-3"
    std::string formatName;  // "8000 Гц; 16 бит; Моно", "16 кбит/с; 8000 Гц; Стерео"
    std::string DisplayName() const { return tagName + " (" + formatName + ")"; }
};

// Every format `source` can be converted into, in a fixed order (PCM,
// A-law, mu-law, MP3; mono before stereo; rising rates). Empty when the
// source cannot be decoded.
std::vector<FormatEntry> ConvertibleFormats(const WaveFormat& source);

// The full format (extra bytes included) among ConvertibleFormats(source)
// that equals `wanted` in its six values; nullopt when none does.
std::optional<WaveFormat> FindConvertibleFormat(const WaveFormat& source, const WaveFormat& wanted);

// The name of a format tag as lists show it; "" for an unknown tag.
std::string FormatTagName(uint16_t tag);

}  // namespace qv::audio
