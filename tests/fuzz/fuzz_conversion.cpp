// The conversion path on arbitrary recordings. The input's first byte picks
// the target among the formats the registry offers for the recording's own
// format; the rest is the raw recording file, converted by the record
// manager's ConvertRecording: a result must describe the file it wrote (WAV
// header sizes, file length). The audio bytes also go straight through the
// decoders (A-law, mu-law, 8/16-bit PCM, G.729A, mono or stereo as the first
// byte picks) and encoders (PCM, A-law, MP3); A-law decoded and encoded
// again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/audio/codec_registry.h"
#include "common/wav_header.h"
#include "manager/conversion/recording_conversion.h"
#include "tests/fuzz/fuzz_support.h"

using namespace qv::audio;
using qvfuzz::Check;

namespace {

std::vector<int16_t> DecodeAll(AudioDecoder& decoder, std::span<const std::uint8_t> bytes) {
    std::vector<int16_t> pcm(bytes.size() / decoder.UnitBytes() * decoder.UnitSamples());
    const std::size_t n = decoder.Decode(bytes, pcm);
    Check(n <= pcm.size());
    pcm.resize(n);
    return pcm;
}

void Codecs(std::uint8_t pick, std::span<const std::uint8_t> audio) {
    static const WaveFormat sources[] = {
        G711Format(kTagAlaw, 2), G711Format(kTagAlaw, 1), G711Format(kTagMulaw, 2), PcmFormat(1, 8),
        PcmFormat(2, 16),        {kTagG729a, 1, 8000, 1000, 10, 0, {}}, {kTagG729a, 2, 8000, 2000, 20, 0, {}},
    };
    const WaveFormat& source = sources[pick % std::size(sources)];
    auto decoder = CreateDecoder(source);
    if (!decoder) return;
    const std::vector<int16_t> pcm = DecodeAll(**decoder, audio);
    static const WaveFormat targets[] = {PcmFormat(2, 16), G711Format(kTagAlaw, 2), PcmFormat(1, 8),
                                         {kTagMp3, 1, 8000, 2000, 1, 0, {}}};
    const WaveFormat& target = targets[pick / 8 % std::size(targets)];
    auto encoder = CreateEncoder(target, source.channels, 8000);
    if (!encoder) return;
    std::vector<std::uint8_t> out;
    Check((*encoder)->Encode(pcm, out).has_value());
    Check((*encoder)->Finish(out).has_value());
    if (source.formatTag == kTagAlaw && target.formatTag == kTagAlaw && source.channels == 2) {
        const std::size_t whole = audio.size() / 2 * 2;
        Check(out.size() == whole && std::equal(out.begin(), out.end(), audio.begin()));
    }
}

void Convert(std::uint8_t pick, std::span<const std::uint8_t> file) {
    static const auto& folder = qvfuzz::Scratch("conversion");
    const auto raw = folder / "0raw";
    const auto output = folder / "out.tmp";
    qvfuzz::WriteFile(raw, {reinterpret_cast<const char*>(file.data()), file.size()});
    WaveFormat source = G711Format(kTagAlaw, 2);
    if (auto header = qv::ParseWavHeader(file)) {
        source = header->format;
    }
    const auto targets = ConvertibleFormats(source);
    const WaveFormat target = targets.empty() ? PcmFormat(2, 16) : targets[pick % targets.size()].format;
    if (auto converted = qvmanager::ConvertRecording(raw, target, output)) {
        const std::string bytes = qvfuzz::ReadFile(output);
        Check(bytes.size() == converted->fileBytes);
        // RIFF, WAVE, "fmt " with the target's block, "data" with the audio size.
        const auto u32 = [&](std::size_t at) {
            Check(at + 4 <= bytes.size());
            return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
                   std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
        };
        Check(bytes.compare(0, 4, "RIFF") == 0 && u32(4) == bytes.size() - 8 && bytes.compare(8, 8, "WAVEfmt ") == 0);
        const std::uint32_t formatSize = u32(16);
        Check(formatSize == target.Serialize().size() && bytes.compare(20, formatSize, target.Serialize()) == 0);
        const std::size_t data = 20 + formatSize;
        Check(bytes.compare(data, 4, "data") == 0 && u32(data + 4) == converted->dataBytes);
        Check(data + 8 + converted->dataBytes == bytes.size());
    }
    Check(qvfuzz::ReadFile(raw).size() == file.size());  // the raw recording is kept as it was
    std::error_code ec;
    std::filesystem::remove(output, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    Codecs(data[0], rest.subspan(std::min<std::size_t>(rest.size(), qv::kAlawWavHeaderSize)));
    Convert(data[0], rest);
    return 0;
}
