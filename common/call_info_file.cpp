#include "common/call_info_file.h"

#include <cstdio>

#include "common/protocol_field.h"
#include "common/record_trailer.h"
#include "common/text.h"

namespace qv {

namespace {

constexpr TextField kDeviceId{0, 15};
constexpr TextField kLine{15, 2};
constexpr TextField kLineName{17, 16};
constexpr TextField kStart{33, 19};
constexpr TextField kDuration{52, 8};
constexpr TextField kTrailer{60, kRecordTrailerSize};
constexpr TextField kFields[] = {kDeviceId, kLine, kLineName, kStart, kDuration, kTrailer};
static_assert(FieldsCover(kFields, kCallInfoFileSize));

// Trailer fields, counted from the trailer's start.
constexpr TextField kTrailerNumber{4, 35};
constexpr TextField kTrailerCallerId{75, 28};
constexpr TextField kTrailerExtensions{107, 93};

constexpr std::uint64_t kLongestDuration = 99 * 3600 + 59 * 60 + 59;

}  // namespace

std::string CallInfoDuration(std::uint64_t seconds) {
    if (seconds > kLongestDuration) seconds = kLongestDuration;
    char text[16];
    std::snprintf(text, sizeof text, "%02u %02u %02u", static_cast<unsigned>(seconds / 3600),
                  static_cast<unsigned>(seconds % 3600 / 60), static_cast<unsigned>(seconds % 60));
    return text;
}

std::uint32_t RecordingBytesPerSecond(std::string_view deviceId) {
    return deviceId.size() >= 9 && deviceId[8] == 'M' ? 8000 : 16000;
}

std::string CallInfoDurationOfFile(std::uint64_t fileSize, std::string_view deviceId) {
    const std::uint64_t audio = fileSize > 44 ? fileSize - 44 : 0;
    return CallInfoDuration(audio / RecordingBytesPerSecond(deviceId));
}

std::string TwoCharacterLine(std::string_view lineField) {
    return lineField.size() == 1 ? "0" + std::string(lineField) : std::string(lineField);
}

std::string CallInfoFileName(std::uint32_t n) { return "play" + std::to_string(n); }

std::string BuildCallInfoFile(const CallInfo& info) {
    std::string out(kCallInfoFileSize, ' ');
    std::span<char> rec(out.data(), out.size());
    PutField(rec, kDeviceId, info.deviceId);
    PutField(rec, kLine, info.line);
    PutField(rec, kLineName, Utf8ToCp1251(info.lineName));
    PutField(rec, kStart, info.startText);
    PutField(rec, kDuration, info.duration);
    PutField(rec, kTrailer, BuildTrailer(info.number, info.extensions, info.callerId));
    return out;
}

Result<CallInfo> ParseCallInfoFile(std::string_view bytes) {
    if (bytes.size() != kCallInfoFileSize)
        return Fail("call information file of " + std::to_string(bytes.size()) + " bytes (260 expected)");
    CallInfo info;
    info.deviceId = GetTrimmedText(bytes, kDeviceId);
    info.line = GetTrimmedText(bytes, kLine);
    info.lineName = GetTrimmedText(bytes, kLineName);
    info.startText = GetTrimmedText(bytes, kStart);
    info.duration = GetTrimmedText(bytes, kDuration);
    const std::string_view trailer = GetField(bytes, kTrailer);
    if (trailer.substr(0, 4) != "INUM" && trailer.substr(0, 4) != "NNUM")
        return Fail("call information file without trailer text at byte 60");
    info.number = GetTrimmedText(trailer, kTrailerNumber);
    info.callerId = GetTrimmedText(trailer, kTrailerCallerId);
    info.extensions = GetTrimmedText(trailer, kTrailerExtensions);
    return info;
}

}  // namespace qv
