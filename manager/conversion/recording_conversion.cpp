#include "manager/conversion/recording_conversion.h"

#include <memory>
#include <vector>

#include "common/audio/codec_registry.h"
#include "common/audio/wav_output.h"
#include "manager/conversion/raw_audio.h"

namespace qvmanager {

namespace {

namespace audio = qv::audio;

constexpr std::size_t kBlockBytes = 32000;

// Progress numbers of the file failure line " Ошибка N": the step reached
// when the failure happened.
enum Step : int {
    kCodecsReady = 6,
    kRawOpened = 7,
    kPositioned = 8,
    kHeaderWritten = 9,
    kBlocksDone = 10,
    kRemainderDone = 11,
};

// The 8-bit PCM mono recordings (ZM, ZM4) convert in one stage ("zm"
// messages); the two-channel recordings through 16-bit PCM ("zs" messages).
struct ChainNames {
    const char* decoderOpen;
    const char* encoderOpen;
    const char* blockConvert;
    const char* lastConvert;
};
constexpr ChainNames kZmChain{"zm-1", "zm-1", "zm-4", "zm-5"};
constexpr ChainNames kZsChain{"zs-1", "zs-3", "zs-8", "zs-10"};

ConversionError CodecFailure(const char* name, unsigned code, std::string detail) {
    return {std::string(" Ошибка конвертера ") + name + " код " + std::to_string(code), std::move(detail)};
}

ConversionError FileFailure(int step, std::string detail) {
    return {" Ошибка " + std::to_string(step), std::move(detail)};
}

// Removes the partial output on every failure path.
class OutputGuard {
public:
    explicit OutputGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~OutputGuard() {
        if (armed_) RemoveQuietly(path_);
    }
    void Arm() { armed_ = true; }
    void Keep() { armed_ = false; }

private:
    std::filesystem::path path_;
    bool armed_ = false;
};

}  // namespace

tl::expected<ConvertedRecording, ConversionError> ConvertRecording(const std::filesystem::path& rawPath,
                                                                   const audio::WaveFormat& target,
                                                                   const std::filesystem::path& outputPath) {
    auto raw = OpenRawAudio(rawPath);
    if (!raw) {
        const int step = raw.error().kind == RawAudioFailure::Open ? kCodecsReady : kRawOpened;
        return tl::unexpected(FileFailure(step, raw.error().message));
    }
    const ChainNames& names = raw->format.formatTag == audio::kTagPcm ? kZmChain : kZsChain;

    auto decoder = audio::CreateDecoder(raw->format);
    if (!decoder) return tl::unexpected(CodecFailure(names.decoderOpen, kCodecNotPossible, decoder.error().message));
    auto encoder = audio::CreateEncoder(target, (*decoder)->Channels(), raw->format.samplesPerSec);
    if (!encoder) return tl::unexpected(CodecFailure(names.encoderOpen, kCodecNotPossible, encoder.error().message));
    audio::AudioDecoder& dec = **decoder;
    audio::AudioEncoder& enc = **encoder;

    // Whole decoding units only; a block is a whole number of units.
    const std::size_t unit = dec.UnitBytes();
    const std::size_t block = kBlockBytes / unit * unit;
    const uint64_t audioBytes = raw->dataBytes / unit * unit;
    std::vector<uint8_t> in(block);
    std::vector<int16_t> pcm(block / unit * dec.UnitSamples());
    std::vector<uint8_t> out;
    out.reserve(2 * block + 8192);

    OutputGuard guard(outputPath);
    auto output = CreateOutputFile(outputPath);
    if (!output) return tl::unexpected(FileFailure(kPositioned, output.error().message));
    guard.Arm();
    const std::string provisional = audio::BuildWavHeader(target, 0);
    if (auto w = WriteAll(*output, {reinterpret_cast<const uint8_t*>(provisional.data()), provisional.size()}); !w)
        return tl::unexpected(FileFailure(kPositioned, outputPath.string() + ": " + w.error().message));

    const uint64_t limit = audio::MaxWavDataSize(18 + target.extra.size());
    uint64_t total = 0;
    auto emit = [&](int step) -> tl::expected<void, ConversionError> {
        total += out.size();
        if (total > limit) return tl::unexpected(FileFailure(step, "output exceeds the 4 GiB a WAV header describes"));
        if (auto w = WriteAll(*output, out); !w)
            return tl::unexpected(FileFailure(step, outputPath.string() + ": " + w.error().message));
        out.clear();
        return {};
    };

    uint64_t done = 0;
    while (done < audioBytes) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(block, audioBytes - done));
        const bool last = done + n == audioBytes;
        const int step = last ? kBlocksDone : kHeaderWritten;
        if (auto r = ReadAt(raw->file, raw->dataOffset + done, {in.data(), n}); !r)
            return tl::unexpected(FileFailure(step, rawPath.filename().string() + ": " + r.error().message));
        const std::size_t samples = dec.Decode({in.data(), n}, pcm);
        if (auto e = enc.Encode({pcm.data(), samples}, out); !e)
            return tl::unexpected(CodecFailure(last ? names.lastConvert : names.blockConvert, kCodecError, e.error().message));
        if (auto w = emit(step); !w) return tl::unexpected(w.error());
        done += n;
    }
    if (auto e = enc.Finish(out); !e) return tl::unexpected(CodecFailure(names.lastConvert, kCodecError, e.error().message));
    if (auto w = emit(kBlocksDone); !w) return tl::unexpected(w.error());

    const std::string header = audio::BuildWavHeader(target, static_cast<uint32_t>(total));
    if (auto w = WriteAllAt(*output, 0, {reinterpret_cast<const uint8_t*>(header.data()), header.size()}); !w)
        return tl::unexpected(FileFailure(kRemainderDone, outputPath.string() + ": " + w.error().message));
    // The mover deletes the raw recording once this file is stored, so it
    // must be on disk first.
    if (!output->Sync())
        return tl::unexpected(FileFailure(kRemainderDone, outputPath.string() + ": fsync failed"));
    if (auto c = output->Close(); !c)
        return tl::unexpected(FileFailure(kRemainderDone, outputPath.string() + ": " + c.error().message));
    guard.Keep();
    return ConvertedRecording{static_cast<uint32_t>(total), header.size() + total};
}

}  // namespace qvmanager
