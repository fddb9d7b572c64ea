#include "server/web/records/mp3_transcoding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/codec_registry.h"
#include "common/audio/wave_format.h"
#include "common/record_trailer.h"
#include "platform/fs/file.h"
#include "platform/result.h"

namespace qvhttp {

namespace fs = std::filesystem;
namespace audio = qv::audio;
using qv::platform::File;

namespace {

constexpr std::size_t kBlockBytes = 32000;
constexpr std::size_t kHeaderReadBytes = 512;
constexpr std::uint32_t kMp3SampleRate = 8000;
constexpr std::uint32_t kMp3BytesPerSecond = 2000;  // 16 kbit/s

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The format and audio span of a stored recording.
struct SourceAudio {
    audio::WaveFormat format;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
};

qv::Result<SourceAudio> ReadSourceHeader(const File& file, std::uint64_t fileSize) {
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeaderReadBytes)));
    auto n = file.ReadAt(0, head);
    if (!n || *n != head.size()) return qv::Fail("the header cannot be read");
    auto at = [&](std::size_t offset, const char* tag) {
        return offset + 4 <= head.size() && std::memcmp(head.data() + offset, tag, 4) == 0;
    };
    if (!at(0, "RIFF") || !at(8, "WAVE") || !at(12, "fmt ")) return qv::Fail("no RIFF WAVE header with \"fmt \"");
    if (head.size() < 20) return qv::Fail("the header is cut short");
    const std::uint32_t formatSize = Le32(head.data() + 16);
    if (formatSize < 16 || formatSize > kHeaderReadBytes - 28) return qv::Fail("format block of " + std::to_string(formatSize) + " bytes");
    const std::size_t dataAt = 20 + formatSize;
    if (!at(dataAt, "data") || dataAt + 8 > head.size()) return qv::Fail("no \"data\" chunk right after the format");
    auto format = audio::ParseWaveFormat(std::span<const std::uint8_t>(head.data() + 20, formatSize));
    if (!format) return qv::Fail("format block: " + format.error().message);
    SourceAudio source{std::move(*format), dataAt + 8, Le32(head.data() + dataAt + 4)};
    const std::uint64_t held = fileSize - source.offset;
    if (source.bytes > held) {
        // The header claims more than the file holds: take what it holds,
        // without the trailer that ends a stored recording.
        std::uint64_t audioBytes = held;
        if (held >= qv::kRecordTrailerSize) {
            std::array<char, qv::kRecordTrailerSize> trailer{};
            auto t = file.ReadAt(fileSize - trailer.size(),
                                 {reinterpret_cast<std::uint8_t*>(trailer.data()), trailer.size()});
            if (t && *t == trailer.size() && qv::ParseRecordTrailer(trailer)) audioBytes -= trailer.size();
        }
        source.bytes = audioBytes;
    }
    return source;
}

// A new file in `folder` named after `source`, never one that exists.
qv::Result<File> CreateOwnFile(const fs::path& folder, const fs::path& source, fs::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    std::string stem = source.filename().string();
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".wav") == 0) stem.resize(stem.size() - 4);
    std::string lastError;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder / (stem + "." + std::to_string(counter.fetch_add(1)) + ".mp3");
        auto file = File::Open(path, File::Mode::CreateNew, 0640, true);
        if (file) return file;
        lastError = file.error().message;
        if (file.error().code != qv::ErrorCode::Exists) break;  // not a name clash: give up
    }
    path.clear();
    return qv::Fail(lastError);
}

qv::Status WriteBytes(File& out, std::span<const std::uint8_t> bytes) { return out.Write(bytes); }

// Copies the audio span unchanged.
qv::Status CopyAudio(const File& in, const SourceAudio& source, File& out) {
    std::vector<std::uint8_t> block(kBlockBytes);
    for (std::uint64_t done = 0; done < source.bytes;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), source.bytes - done));
        auto got = in.ReadAt(source.offset + done, {block.data(), n});
        if (!got) return tl::unexpected(got.error());
        if (*got == 0) break;
        if (auto w = WriteBytes(out, {block.data(), *got}); !w) return w;
        done += *got;
    }
    return {};
}

// Decodes the audio span block by block and writes LAME's frames.
qv::Status EncodeAudio(const File& in, const SourceAudio& source, audio::AudioDecoder& decoder,
                       audio::AudioEncoder& encoder, File& out) {
    const std::size_t unit = decoder.UnitBytes();
    const std::size_t block = kBlockBytes / unit * unit;
    const std::uint64_t total = source.bytes / unit * unit;
    std::vector<std::uint8_t> input(block);
    std::vector<std::int16_t> pcm(block / unit * decoder.UnitSamples());
    std::vector<std::uint8_t> frames;
    frames.reserve(block + 8192);
    for (std::uint64_t done = 0; done < total;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, total - done));
        auto got = in.ReadAt(source.offset + done, {input.data(), n});
        if (!got) return tl::unexpected(got.error());
        const std::size_t whole = *got / unit * unit;
        if (whole == 0) break;  // the file ended early
        const std::size_t samples = decoder.Decode({input.data(), whole}, pcm);
        if (auto e = encoder.Encode({pcm.data(), samples}, frames); !e) return e;
        if (auto w = WriteBytes(out, frames); !w) return w;
        frames.clear();
        done += whole;
    }
    if (auto e = encoder.Finish(frames); !e) return e;
    return WriteBytes(out, frames);
}

}  // namespace

void WriteId3Header(std::span<std::uint8_t, kId3HeaderSize> h) {
    std::fill(h.begin(), h.end(), std::uint8_t{0});
    auto put = [&](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), h.begin() + at); };
    auto frame = [&](std::size_t at, std::string_view id, std::uint8_t size) {
        put(at, id);
        h[at + 7] = size;  // 32-bit big-endian size; every frame here is below 256 bytes
    };
    put(0, "ID3");
    h[3] = 3;   // version 2.3.0
    h[8] = 1;   // tag size 128 as 7-bit groups 0, 0, 1, 0
    frame(10, "TCON", 12);
    frame(32, "TRCK", 2);
    h[43] = '1';  // text encoding 0, then "1"
    frame(44, "TALB", 17);
    frame(71, "TYER", 5);
    frame(86, "TIT2", 15);
    frame(111, "TPE1", 17);
}

std::array<std::uint8_t, kId3HeaderSize> Id3Header() {
    std::array<std::uint8_t, kId3HeaderSize> h{};
    WriteId3Header(h);
    return h;
}

fs::path ConvertWavToMp3(const fs::path& source, const fs::path& resFolder,
                         const std::function<void(std::string_view)>& log) {
    auto say = [&](const std::string& line) {
        if (log) log(" MP3 " + source.filename().string() + ": " + line);
    };
    auto in = File::Open(source, File::Mode::Read, 0644, true);
    if (!in) {
        say("запись не открыта: " + in.error().message);
        return {};
    }
    auto info = in->Info();
    if (!info || !info->regular) {
        say("запись не является файлом");
        return {};
    }
    fs::path path;
    auto out = CreateOwnFile(resFolder, source, path);
    if (!out) {
        say("файл MP3 не создан в " + resFolder.string() + ": " + out.error().message);
        return {};
    }
    const auto id3 = Id3Header();
    if (auto w = WriteBytes(*out, id3); !w) {
        say("файл MP3 не записан: " + w.error().message);
        return path;
    }
    auto audioSpan = ReadSourceHeader(*in, info->size);
    if (!audioSpan) {
        say("заголовок WAV не прочитан (" + audioSpan.error().message + "), в MP3 только тег ID3");
        return path;
    }
    qv::Status done;
    if (audioSpan->format.formatTag == audio::kTagMp3) {
        done = CopyAudio(*in, *audioSpan, *out);
    } else {
        auto decoder = audio::CreateDecoder(audioSpan->format);
        if (!decoder) {
            say("формат не декодируется (" + decoder.error().message + "), в MP3 только тег ID3");
            return path;
        }
        const std::uint16_t channels = (*decoder)->Channels();
        auto target = audio::FindConvertibleFormat(
            audioSpan->format, {audio::kTagMp3, channels, kMp3SampleRate, kMp3BytesPerSecond, 1, 0, {}});
        auto encoder = target ? audio::CreateEncoder(*target, channels, audioSpan->format.samplesPerSec)
                              : qv::Result<std::unique_ptr<audio::AudioEncoder>>(
                                    qv::Fail("no 16 kbit/s MP3 at 8000 Hz from " +
                                             std::to_string(audioSpan->format.samplesPerSec) + " Hz"));
        if (!encoder) {
            say("MP3 не кодируется (" + encoder.error().message + "), в MP3 только тег ID3");
            return path;
        }
        done = EncodeAudio(*in, *audioSpan, **decoder, **encoder, *out);
    }
    if (!done) say("MP3 записан не до конца: " + done.error().message);
    if (auto closed = out->Close(); !closed) say("файл MP3 не закрыт: " + closed.error().message);
    return path;
}

}  // namespace qvhttp
