#include "common/audio/codec_registry.h"

#include <algorithm>
#include <array>

#include "common/audio/g711.h"
#include "common/audio/g729_decoder.h"
#include "common/audio/mp3_encoder.h"

namespace qv::audio {

namespace {

std::string Describe(const WaveFormat& f) {
    return "format tag " + std::to_string(f.formatTag) + ", " + std::to_string(f.channels) + " ch, " +
           std::to_string(f.samplesPerSec) + " Hz, " + std::to_string(f.avgBytesPerSec) + " B/s, align " +
           std::to_string(f.blockAlign) + ", " + std::to_string(f.bitsPerSample) + " bits";
}

// ---- decoders -------------------------------------------------------------

// Sample codecs: one byte (or two for 16-bit PCM) per sample, per channel.
class SampleDecoder : public AudioDecoder {
public:
    enum class Kind { Pcm8, Pcm16, Alaw, Mulaw };
    SampleDecoder(Kind kind, uint16_t channels) : kind_(kind), channels_(channels) {}
    uint16_t Channels() const override { return channels_; }
    std::size_t UnitBytes() const override { return channels_ * (kind_ == Kind::Pcm16 ? 2u : 1u); }
    std::size_t UnitSamples() const override { return channels_; }
    std::size_t Decode(std::span<const uint8_t> in, std::span<int16_t> out) override {
        const std::size_t n = in.size() / UnitBytes() * channels_;
        switch (kind_) {
        case Kind::Pcm8:
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>((in[i] - 128) * 256);
            break;
        case Kind::Pcm16:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
            break;
        case Kind::Alaw: DecodeAlaw(in.first(n), out); break;
        case Kind::Mulaw: DecodeMulaw(in.first(n), out); break;
        }
        return n;
    }

private:
    Kind kind_;
    uint16_t channels_;
};

class G729aDecoder : public AudioDecoder {
public:
    explicit G729aDecoder(G729Decoder d) : d_(std::move(d)) {}
    uint16_t Channels() const override { return d_.channels(); }
    std::size_t UnitBytes() const override { return d_.UnitBytes(); }
    std::size_t UnitSamples() const override { return G729Decoder::kFrameSamples * d_.channels(); }
    std::size_t Decode(std::span<const uint8_t> in, std::span<int16_t> out) override {
        return d_.Decode(in.first(in.size() / UnitBytes() * UnitBytes()), out);
    }

private:
    G729Decoder d_;
};

// ---- encoders -------------------------------------------------------------

// Changes the channel count of the input (if needed) and hands whole sample
// frames in the target's channel count to EncodeFrames.
class ChannelAdaptingEncoder : public AudioEncoder {
public:
    ChannelAdaptingEncoder(WaveFormat format, uint16_t inputChannels)
        : format_(std::move(format)), in_(inputChannels) {}
    const WaveFormat& Format() const override { return format_; }

    Status Encode(std::span<const int16_t> pcm, std::vector<uint8_t>& out) override {
        if (pcm.size() % in_ != 0) return Fail("input is not whole sample frames");
        const uint16_t outCh = format_.channels;
        if (outCh == in_) return EncodeFrames(pcm, out);
        const std::size_t frames = pcm.size() / in_;
        mixed_.resize(frames * outCh);
        if (in_ == 2) {  // both directions of the call into one channel
            for (std::size_t i = 0; i < frames; ++i)
                mixed_[i] = static_cast<int16_t>((pcm[2 * i] + pcm[2 * i + 1]) >> 1);
        } else {
            for (std::size_t i = 0; i < frames; ++i) mixed_[2 * i] = mixed_[2 * i + 1] = pcm[i];
        }
        return EncodeFrames(mixed_, out);
    }

    Status Finish(std::vector<uint8_t>&) override { return {}; }

protected:
    virtual Status EncodeFrames(std::span<const int16_t> pcm, std::vector<uint8_t>& out) = 0;

private:
    WaveFormat format_;
    uint16_t in_;
    std::vector<int16_t> mixed_;  // grows to the largest block, then reused
};

class SampleEncoder : public ChannelAdaptingEncoder {
public:
    enum class Kind { Pcm8, Pcm16, Alaw, Mulaw };
    SampleEncoder(Kind kind, WaveFormat f, uint16_t inputChannels)
        : ChannelAdaptingEncoder(std::move(f), inputChannels), kind_(kind) {}

protected:
    Status EncodeFrames(std::span<const int16_t> pcm, std::vector<uint8_t>& out) override {
        const std::size_t at = out.size();
        const std::size_t n = pcm.size();
        out.resize(at + n * (kind_ == Kind::Pcm16 ? 2 : 1));
        uint8_t* dst = out.data() + at;
        switch (kind_) {
        case Kind::Pcm8:
            for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((pcm[i] >> 8) + 128);
            break;
        case Kind::Pcm16:
            for (std::size_t i = 0; i < n; ++i) {
                const auto u = static_cast<uint16_t>(pcm[i]);
                dst[2 * i] = static_cast<uint8_t>(u & 0xFF);
                dst[2 * i + 1] = static_cast<uint8_t>(u >> 8);
            }
            break;
        case Kind::Alaw: EncodeAlaw(pcm, {dst, n}); break;
        case Kind::Mulaw: EncodeMulaw(pcm, {dst, n}); break;
        }
        return {};
    }

private:
    Kind kind_;
};

class LameEncoder : public ChannelAdaptingEncoder {
public:
    LameEncoder(Mp3Encoder mp3, WaveFormat f, uint16_t inputChannels)
        : ChannelAdaptingEncoder(std::move(f), inputChannels), mp3_(std::move(mp3)) {}
    Status Finish(std::vector<uint8_t>& out) override { return mp3_.Finish(out); }

protected:
    Status EncodeFrames(std::span<const int16_t> pcm, std::vector<uint8_t>& out) override {
        return mp3_.Encode(pcm, out);
    }

private:
    Mp3Encoder mp3_;
};

// ---- the offered formats --------------------------------------------------

constexpr std::array<uint32_t, 8> kMp3Kbps{8, 16, 24, 32, 40, 48, 56, 64};

// MPEGLAYER3WAVEFORMAT's 12 extra bytes: ID MPEG, padding off (frames at
// these rates are whole bytes), the frame size, one frame per block, codec
// delay unknown (0).
std::vector<uint8_t> Mp3Extra(uint32_t kbps, uint32_t rate) {
    const uint32_t samplesPerFrame = rate < 32000 ? 576 : 1152;
    const auto frameBytes = static_cast<uint16_t>(samplesPerFrame / 8 * kbps * 1000 / rate);
    return {1, 0, 2, 0, 0, 0, static_cast<uint8_t>(frameBytes & 0xFF), static_cast<uint8_t>(frameBytes >> 8),
            1, 0, 0, 0};
}

WaveFormat Mp3Format(uint16_t channels, uint32_t kbps, uint32_t rate) {
    return WaveFormat{kTagMp3, channels, rate, kbps * 1000 / 8, 1, 0, Mp3Extra(kbps, rate)};
}

std::string ChannelsName(uint16_t channels) { return channels == 1 ? "Моно" : "Стерео"; }

bool ValidPcm(const WaveFormat& f) {
    return (f.bitsPerSample == 8 || f.bitsPerSample == 16) && (f.channels == 1 || f.channels == 2) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

bool ValidG711(const WaveFormat& f) {
    return f.bitsPerSample == 8 && (f.channels == 1 || f.channels == 2) && f.blockAlign == f.channels &&
           f.avgBytesPerSec == f.samplesPerSec * f.channels;
}

}  // namespace

Result<std::unique_ptr<AudioDecoder>> CreateDecoder(const WaveFormat& f) {
    using K = SampleDecoder::Kind;
    switch (f.formatTag) {
    case kTagPcm:
        if (ValidPcm(f))
            return std::make_unique<SampleDecoder>(f.bitsPerSample == 8 ? K::Pcm8 : K::Pcm16, f.channels);
        break;
    case kTagAlaw:
    case kTagMulaw:
        if (ValidG711(f))
            return std::make_unique<SampleDecoder>(f.formatTag == kTagAlaw ? K::Alaw : K::Mulaw, f.channels);
        break;
    case kTagG729a:
        if (f.samplesPerSec == 8000 && (f.channels == 1 || f.channels == 2)) {
            auto d = G729Decoder::Create(f.channels);
            if (!d) return tl::unexpected(d.error());
            return std::make_unique<G729aDecoder>(std::move(*d));
        }
        break;
    default: break;
    }
    return Fail("no decoder for " + Describe(f));
}

Result<std::unique_ptr<AudioEncoder>> CreateEncoder(const WaveFormat& f, uint16_t inputChannels,
                                                    uint32_t inputRate) {
    if (inputChannels != 1 && inputChannels != 2) return Fail("input of " + std::to_string(inputChannels) + " channels");
    if (f.samplesPerSec != inputRate) {
        return Fail("no encoder for " + Describe(f) + " from " + std::to_string(inputRate) + " Hz (no resampling)");
    }
    using K = SampleEncoder::Kind;
    switch (f.formatTag) {
    case kTagPcm:
        if (ValidPcm(f))
            return std::make_unique<SampleEncoder>(f.bitsPerSample == 8 ? K::Pcm8 : K::Pcm16, f, inputChannels);
        break;
    case kTagAlaw:
    case kTagMulaw:
        if (ValidG711(f))
            return std::make_unique<SampleEncoder>(f.formatTag == kTagAlaw ? K::Alaw : K::Mulaw, f, inputChannels);
        break;
    case kTagMp3:
        if ((f.channels == 1 || f.channels == 2) && f.avgBytesPerSec * 8 % 1000 == 0) {
            auto mp3 = Mp3Encoder::Create(Mp3Settings{f.samplesPerSec, f.channels, f.avgBytesPerSec * 8 / 1000});
            if (!mp3) return tl::unexpected(mp3.error());
            return std::make_unique<LameEncoder>(std::move(*mp3), f, inputChannels);
        }
        break;
    default: break;
    }
    return Fail("no encoder for " + Describe(f));
}

std::string FormatTagName(uint16_t tag) {
    switch (tag) {
    case kTagPcm: return "PCM";
    case kTagAlaw: return "CCITT A-Law";
    case kTagMulaw: return "CCITT u-Law";
    case kTagMp3: return "MPEG Layer-3";
    case kTagG729a: return "G.729A";
    default: return "";
    }
}

std::vector<FormatEntry> ConvertibleFormats(const WaveFormat& source) {
    std::vector<FormatEntry> list;
    if (!CreateDecoder(source)) return list;
    const uint32_t rate = source.samplesPerSec;
    const std::string hz = std::to_string(rate) + " Гц";
    auto add = [&](WaveFormat f, std::string name) {
        list.push_back(FormatEntry{std::move(f), "", std::move(name)});
        list.back().tagName = FormatTagName(list.back().format.formatTag);
    };
    for (uint16_t bits : {8, 16})
        for (uint16_t ch : {1, 2})
            add(PcmFormat(ch, bits, rate), hz + "; " + std::to_string(bits) + " бит; " + ChannelsName(ch));
    for (uint16_t tag : {kTagAlaw, kTagMulaw})
        for (uint16_t ch : {1, 2}) add(G711Format(tag, ch, rate), hz + "; 8 бит; " + ChannelsName(ch));
    if (rate == 8000) {
        for (uint16_t ch : {1, 2})
            for (uint32_t kbps : kMp3Kbps) {
                if (ch == 2 && kbps < 16) continue;  // too few bits for two channels
                add(Mp3Format(ch, kbps, rate),
                    std::to_string(kbps) + " кбит/с; " + hz + "; " + ChannelsName(ch));
            }
    }
    return list;
}

std::optional<WaveFormat> FindConvertibleFormat(const WaveFormat& source, const WaveFormat& wanted) {
    for (auto& e : ConvertibleFormats(source))
        if (e.format.SameSixValues(wanted)) return e.format;
    return std::nullopt;
}

}  // namespace qv::audio
