// The recording route's checks: which stored recording a document ending in
// "v" names, and whether the session may have it. The document (as the HTTP
// server decoded it, UTF-8) is "/", the day folder as eight digits, "/" and
// the file name; the route answers only when the file name holds no "\",
// "/", ":", "..", nor a zero byte, and names the stored recording of a row of
// the session's WebQueryResult (its day folder from the row's date, its name
// StoredRecordingName of the row's CO and time, so a line name with "/" plays
// under the name the record manager stored it by). The query applied the
// user's rights, so a user gets only recordings those rights let it list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/web/records/web_record_query.h"

namespace qvhttp {

struct ResultRecording {
    std::string dayFolder;  // yyyymmdd
    std::string fileName;   // StoredRecordingName, UTF-8

    friend bool operator==(const ResultRecording&, const ResultRecording&) = default;
};

// The stored recording of a row; nullopt when its date or time is not well
// formed or its line name makes no stored name.
std::optional<ResultRecording> RecordingOf(const RecData& row);

// The recording `document` names when it passes every check; nullopt otherwise.
std::optional<ResultRecording> FindResultRecording(std::string_view document, const WebQueryResult& result);

// StorageRoot/VoiceData/<day folder>/<file name>.
std::filesystem::path RecordingSourcePath(const std::filesystem::path& storageRoot, const ResultRecording& recording);

}  // namespace qvhttp
