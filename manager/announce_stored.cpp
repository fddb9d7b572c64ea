#include "manager/announce_stored.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "common/record_trailer.h"
#include "common/wav_header.h"

namespace qvmanager {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCountedHeader = 44;  // the mover counts durations past a 44-byte header

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::vector<std::string> SplitExtensions(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (std::string ext = Trimmed(text.substr(start, comma - start)); !ext.empty()) out.push_back(ext);
        start = comma + 1;
    }
    return out;
}

}  // namespace

StoredFileFacts ReadStoredRecording(const fs::path& path) {
    StoredFileFacts out;
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!in || ec || size < qv::kRecordTrailerSize + kCountedHeader) return out;
    std::array<char, 64> head{};
    in.read(head.data(), head.size());
    auto header = qv::ParseWavHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(head.data()), static_cast<std::size_t>(in.gcount())));
    if (header && header->format.avgBytesPerSec > 0)
        out.seconds = (size - qv::kRecordTrailerSize - kCountedHeader) / header->format.avgBytesPerSec;
    in.clear();
    in.seekg(static_cast<std::streamoff>(size - qv::kRecordTrailerSize));
    std::array<char, qv::kRecordTrailerSize> tail{};
    in.read(tail.data(), tail.size());
    if (auto trailer = qv::ParseRecordTrailer(tail)) {
        out.match.number = Trimmed(trailer->number);
        out.match.callerId = Trimmed(trailer->callerId);
        out.match.extensions = SplitExtensions(trailer->internalNumbers);
    }
    return out;
}

void AnnounceStored(CallInfoWriter& callInfo, ManagerLog& log, RecordSink* sink, const StoredAnnouncement& what,
                    const Settings& settings) {
    qv::CallInfo info;
    info.deviceId = what.facts.name.deviceId;
    info.line = what.facts.line;
    info.lineName = what.facts.lineName;
    info.startText = what.stored.storedStart.Text();
    info.duration = qv::CallInfoDuration(what.seconds);
    info.number = what.match.number;
    info.callerId = what.match.callerId;
    info.extensions = what.extensions;
    if (auto written = callInfo.Write(info); !written)
        log.Write(" Файл оповещения для " + what.facts.rawName + " не записан: " + written.error().message);
    if (sink) {
        StoredRecord record{what.facts, what.match,   what.stored.storedPath, what.stored.storedStart,
                            what.seconds, what.stored.recovered, what.segment};
        sink->RecordStored(record, settings);
    }
}

}  // namespace qvmanager
