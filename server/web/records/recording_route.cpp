#include "server/web/records/recording_route.h"

#include "common/record_trailer.h"
#include "server/console/records/record_access.h"
#include "server/web/records/digits.h"

namespace qvhttp {

std::optional<ResultRecording> RecordingOf(const RecData& row) {
    const std::string& d = row.date;
    const std::string& t = row.time;
    if (d.size() != 10 || t.size() != 8 || !DigitsAt(d, {0, 1, 3, 4, 6, 7, 8, 9}) || !DigitsAt(t, {0, 1, 3, 4, 6, 7}))
        return std::nullopt;
    auto name = qv::StoredRecordingName(row.co, DigitsValue(t, 0, 2), DigitsValue(t, 3, 2), DigitsValue(t, 6, 2));
    if (!name) return std::nullopt;
    return ResultRecording{d.substr(6, 4) + d.substr(3, 2) + d.substr(0, 2), std::move(*name)};
}

std::optional<ResultRecording> FindResultRecording(std::string_view document, const WebQueryResult& result) {
    if (document.size() < 11 || document[0] != '/' || document[9] != '/' ||
        !DigitsAt(document, {1, 2, 3, 4, 5, 6, 7, 8}))
        return std::nullopt;
    const std::string_view day = document.substr(1, 8);
    const std::string_view name = document.substr(10);
    if (name.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return std::nullopt;
    for (const RecData& row : result) {
        auto recording = RecordingOf(row);
        if (recording && recording->dayFolder == day && recording->fileName == name) return recording;
    }
    return std::nullopt;
}

std::filesystem::path RecordingSourcePath(const std::filesystem::path& storageRoot, const ResultRecording& recording) {
    return VoiceDataFolder(storageRoot) / recording.dayFolder / recording.fileName;
}

}  // namespace qvhttp
