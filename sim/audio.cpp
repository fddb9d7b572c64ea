#include "sim/audio.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include "common/byte_order.h"

namespace qvsim {

std::int16_t SampleAt(const AudioSource& source, std::uint64_t n) {
    switch (source.type) {
        case AudioSource::Type::Silence: return 0;
        case AudioSource::Type::Tone: {
            const double amplitude = 32767.0 * std::pow(10.0, source.dbfs / 20.0);
            // Phase from n modulo the sample rate keeps the argument small on long calls.
            const double t = static_cast<double>(n % 8000) / 8000.0 + static_cast<double>(n / 8000);
            return static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * source.hz * t)));
        }
        case AudioSource::Type::Wav:
            if (!source.samples || source.samples->empty()) return 0;
            return (*source.samples)[n % source.samples->size()];
    }
    return 0;
}

qv::Result<std::shared_ptr<const std::vector<std::int16_t>>> LoadWav(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) return qv::Fail("wav " + name + ": cannot open");
    constexpr std::size_t kMaxBytes = 60 * 8000 * 2 + 4096;
    std::string bytes;
    bytes.resize(kMaxBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxBytes) return qv::Fail("wav " + name + ": longer than 60 s");
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return qv::Fail("wav " + name + ": not a RIFF WAVE file");
    int bits = 0;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = qv::LoadLe32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (size > bytes.size() - body) return qv::Fail("wav " + name + ": chunk '" + id + "' runs past the end");
        if (id == "fmt ") {
            if (size < 16) return qv::Fail("wav " + name + ": format chunk too short");
            const auto tag = qv::LoadLe16(bytes, body), channels = qv::LoadLe16(bytes, body + 2);
            const auto rate = qv::LoadLe32(bytes, body + 4);
            bits = qv::LoadLe16(bytes, body + 14);
            if (tag != 1 || channels != 1 || rate != 8000 || (bits != 8 && bits != 16))
                return qv::Fail("wav " + name + ": need PCM, 1 channel, 8000 Hz, 8 or 16 bits (found format " +
                                std::to_string(tag) + ", " + std::to_string(channels) + " channels, " +
                                std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits)");
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return qv::Fail("wav " + name + ": data before the format chunk");
            auto samples = std::make_shared<std::vector<std::int16_t>>();
            if (bits == 16) {
                for (std::size_t i = 0; i + 1 < size; i += 2)
                    samples->push_back(static_cast<std::int16_t>(qv::LoadLe16(bytes, body + i)));
            } else {
                for (std::size_t i = 0; i < size; ++i)
                    samples->push_back(static_cast<std::int16_t>((static_cast<std::uint8_t>(bytes[body + i]) - 128) << 8));
            }
            if (samples->empty()) return qv::Fail("wav " + name + ": no samples");
            return std::shared_ptr<const std::vector<std::int16_t>>(std::move(samples));
        }
        at = body + size + (size & 1);
    }
    return qv::Fail("wav " + name + ": no data chunk");
}

}  // namespace qvsim
