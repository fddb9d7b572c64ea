#include "manager/conversion/recording_split.h"


#include <algorithm>
#include <array>

#include "common/audio/wav_output.h"
#include "common/text.h"
#include "manager/conversion/raw_audio.h"

namespace qvmanager {

namespace {

constexpr std::size_t kCopyBytes = 64 * 1024;

// Removes the segment files written so far unless the split completed.
class SegmentCleanup {
public:
    ~SegmentCleanup() {
        if (!done_)
            for (const auto& p : written_) RemoveQuietly(p);
    }
    void Add(const std::filesystem::path& p) { written_.push_back(p); }
    void Done() { done_ = true; }

private:
    std::vector<std::filesystem::path> written_;
    bool done_ = false;
};

qv::Status WriteSegment(const RawAudio& raw, const CtiPart& part, const std::filesystem::path& path,
                        std::span<uint8_t> buffer) {
    auto out = CreateOutputFile(path);
    if (!out) return qv::Fail(out.error().message);
    // The segment header: the raw format's 16-byte PCMWAVEFORMAT block.
    const std::string block = raw.format.Serialize().substr(0, 16);
    const std::string header =
        qv::audio::BuildWavHeader({reinterpret_cast<const uint8_t*>(block.data()), block.size()}, part.audioBytes);
    if (auto w = WriteAll(*out, {reinterpret_cast<const uint8_t*>(header.data()), header.size()}); !w)
        return qv::Fail(path.filename().string() + ": " + w.error().message);
    uint64_t done = 0;
    while (done < part.audioBytes) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), part.audioBytes - done));
        if (auto r = ReadAt(raw.file, part.offset + done, buffer.first(n)); !r) return qv::Fail(r.error().message);
        if (auto w = WriteAll(*out, buffer.first(n)); !w)
            return qv::Fail(path.filename().string() + ": " + w.error().message);
        done += n;
    }
    if (!out->Sync()) return qv::Fail(path.filename().string() + ": fsync failed");
    return out->Close();
}

}  // namespace

std::time_t ToTime(const qv::RecordingStart& s) {
    std::tm t{};
    t.tm_year = s.year - 1900;
    t.tm_mon = s.month - 1;
    t.tm_mday = s.day;
    t.tm_hour = s.hour;
    t.tm_min = s.minute;
    t.tm_sec = s.second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::vector<CtiPart> ComputeCtiSegments(uint64_t dataOffset, uint32_t dataBytes, uint32_t bytesPerSecond,
                                        std::time_t recordingStart, std::span<const std::time_t> transferTimes) {
    std::vector<CtiPart> parts;
    if (bytesPerSecond == 0) return parts;
    uint64_t pos = 0;  // bytes of audio before the part
    for (std::size_t i = 0; i < transferTimes.size(); ++i) {
        CtiPart p;
        p.index = i;
        p.start = recordingStart + static_cast<std::time_t>(pos / bytesPerSecond);
        p.startText = qv::RecordingStart::FromLocalTime(qv::LocalTime(p.start));
        p.offset = dataOffset + pos;
        const uint64_t left = dataBytes - pos;
        if (i + 1 == transferTimes.size()) {
            p.audioBytes = static_cast<uint32_t>(left);
        } else {
            const std::time_t seconds = std::max<std::time_t>(0, transferTimes[i] - p.start);
            p.audioBytes = static_cast<uint32_t>(std::min<uint64_t>(left, static_cast<uint64_t>(seconds) * bytesPerSecond));
        }
        pos += p.audioBytes;
        parts.push_back(p);
    }
    return parts;
}

qv::Result<std::vector<SegmentFile>> SplitRecording(const std::filesystem::path& rawPath,
                                                    std::span<const std::time_t> transferTimes,
                                                    const std::filesystem::path& outFolder) {
    const std::string rawName = rawPath.filename().string();
    auto name = qv::ParseRawRecordingName(rawName);
    if (!name) return qv::Fail(rawName + ": " + name.error().message);
    if (transferTimes.empty()) return qv::Fail(rawName + ": no transfer times to split at");
    auto raw = OpenRawAudio(rawPath);
    if (!raw) return qv::Fail(raw.error().message);
    if (raw->format.avgBytesPerSec == 0 || raw->format.blockAlign == 0 ||
        raw->format.avgBytesPerSec % raw->format.blockAlign != 0) {
        return qv::Fail(rawName + ": byte rate " + std::to_string(raw->format.avgBytesPerSec) + " and block " +
                        std::to_string(raw->format.blockAlign) + " cannot be cut at whole seconds");
    }

    const auto parts = ComputeCtiSegments(raw->dataOffset, raw->dataBytes, raw->format.avgBytesPerSec,
                                          ToTime(name->start), transferTimes);
    const std::string tail = rawName.substr(20);  // " <DeviceId> - <line>.wav"
    std::vector<uint8_t> buffer(kCopyBytes);
    SegmentCleanup cleanup;
    std::vector<SegmentFile> segments;
    for (const auto& part : parts) {
        SegmentFile seg;
        seg.part = part;
        seg.dayFolder = part.startText.DayFolder();
        if (part.audioBytes > 0) {
            seg.name = std::string(1, qv::kStateSegment) + part.startText.Text() + tail;
            seg.path = (outFolder.empty() ? rawPath.parent_path() : outFolder) / seg.name;
            cleanup.Add(seg.path);
            if (auto w = WriteSegment(*raw, part, seg.path, buffer); !w)
                return qv::Fail("segment " + std::to_string(part.index) + " of " + rawName + ": " + w.error().message);
        }
        segments.push_back(std::move(seg));
    }
    cleanup.Done();
    return segments;
}

}  // namespace qvmanager
