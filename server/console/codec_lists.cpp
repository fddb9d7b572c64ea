#include "server/console/codec_lists.h"

namespace qvhttp {

namespace {

using qv::audio::FormatEntry;
using qv::audio::WaveFormat;

constexpr std::uint16_t kTagWindowsMediaAudio1 = 352;
constexpr std::uint16_t kTagWindowsMediaAudio2 = 353;

bool KeepForZm(const WaveFormat& f) { return f.avgBytesPerSec < 8000 && f.samplesPerSec == 8000; }

bool KeepForOther(const WaveFormat& f) {
    if (f.avgBytesPerSec >= 16000 || f.samplesPerSec != 8000) return false;
    if (f.formatTag == qv::audio::kTagMp3) return f.avgBytesPerSec <= 4000;
    if (f.formatTag == kTagWindowsMediaAudio1 || f.formatTag == kTagWindowsMediaAudio2)
        return f.avgBytesPerSec == 1500;
    return true;
}

std::vector<FormatEntry> Collect(const WaveFormat& source, bool (*keep)(const WaveFormat&)) {
    std::vector<FormatEntry> list;
    for (FormatEntry& entry : qv::audio::ConvertibleFormats(source)) {
        if (list.size() >= kCodecListCapacity) break;
        if (keep(entry.format)) list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

CodecLists BuildCodecLists() {
    return {Collect(qv::audio::PcmFormat(1, 8), KeepForZm), Collect(qv::audio::PcmFormat(2, 16), KeepForOther)};
}

const CodecLists& ServerCodecLists() {
    static const CodecLists lists = BuildCodecLists();
    return lists;
}

}  // namespace qvhttp
