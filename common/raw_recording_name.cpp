#include "common/raw_recording_name.h"

#include <cstdio>

namespace qv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `width` digits at `at`; false when any is not a digit.
bool Digits(std::string_view s, std::size_t at, std::size_t width, int& value) {
    if (at + width > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (!IsDigit(s[i])) return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

std::string Pad(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

constexpr std::size_t kStartTextSize = 19;
constexpr std::string_view kDeviceSeparator = " - ";
constexpr std::string_view kExtension = ".wav";

}  // namespace

RecordingStart RecordingStart::FromLocalTime(const std::tm& t) {
    return RecordingStart{t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string RecordingStart::Text() const {
    return Pad(day, 2) + "." + Pad(month, 2) + "." + Pad(year, 4) + " " + Pad(hour, 2) + " " +
           Pad(minute, 2) + " " + Pad(second, 2);
}

std::string RecordingStart::DayFolder() const { return Pad(year, 4) + Pad(month, 2) + Pad(day, 2); }

std::string RecordingStart::TimeDigits() const { return Pad(hour, 2) + Pad(minute, 2) + Pad(second, 2); }

std::string RecordingStart::DbTime() const {
    return Pad(hour, 2) + ":" + Pad(minute, 2) + ":" + Pad(second, 2);
}

Result<RecordingStart> ParseStartText(std::string_view text) {
    if (text.size() != kStartTextSize) return Fail("start time is not 19 characters: \"" + std::string(text) + "\"");
    RecordingStart s;
    const bool shape = Digits(text, 0, 2, s.day) && text[2] == '.' && Digits(text, 3, 2, s.month) &&
                       text[5] == '.' && Digits(text, 6, 4, s.year) && text[10] == ' ' &&
                       Digits(text, 11, 2, s.hour) && text[13] == ' ' && Digits(text, 14, 2, s.minute) &&
                       text[16] == ' ' && Digits(text, 17, 2, s.second);
    if (!shape) return Fail("start time is not \"dd.mm.yyyy hh mm ss\": \"" + std::string(text) + "\"");
    // Seconds up to 60 allow a leap second of the local clock.
    if (s.day < 1 || s.day > 31 || s.month < 1 || s.month > 12 || s.hour > 23 || s.minute > 59 || s.second > 60)
        return Fail("start time out of range: \"" + std::string(text) + "\"");
    return s;
}

std::string RawRecordingName::Format() const {
    return std::string(1, state) + start.Text() + " " + deviceId + std::string(kDeviceSeparator) + line +
           std::string(kExtension);
}

int RawRecordingName::LineNumber() const {
    int n = 0;
    for (char c : line) n = n * 10 + (c - '0');
    return n;
}

std::string FormatRawRecordingName(char state, const RecordingStart& start, std::string_view deviceId, int line) {
    return RawRecordingName{state, start, std::string(deviceId), std::to_string(line)}.Format();
}

bool IsDeviceIdText(std::string_view text) {
    if (text.size() != 15) return false;
    for (char c : text) {
        const bool ok = IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<RawRecordingName> ParseRawRecordingName(std::string_view name) {
    // state(1) start(19) blank(1) DeviceId(15) " - "(3) line(1..2) ".wav"(4)
    constexpr std::size_t kFixed = 1 + kStartTextSize + 1 + 15 + 3 + 4;
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (name.size() < kFixed + 1 || name.size() > kFixed + 2)
        return Fail("not a recording name (length): " + quoted);
    RawRecordingName r;
    r.state = name[0];
    if (r.state != kStateRecording && r.state != kStateFinished && r.state != kStateSegment)
        return Fail("not a recording name (state character): " + quoted);
    auto start = ParseStartText(name.substr(1, kStartTextSize));
    if (!start) return Fail("not a recording name (" + start.error().message + "): " + quoted);
    r.start = *start;
    if (name[20] != ' ') return Fail("not a recording name (blank before DeviceId): " + quoted);
    r.deviceId = std::string(name.substr(21, 15));
    if (!IsDeviceIdText(r.deviceId)) return Fail("not a recording name (DeviceId): " + quoted);
    if (name.substr(36, 3) != kDeviceSeparator) return Fail("not a recording name (\" - \"): " + quoted);
    if (name.substr(name.size() - 4) != kExtension) return Fail("not a recording name (.wav): " + quoted);
    r.line = std::string(name.substr(39, name.size() - 4 - 39));
    for (char c : r.line)
        if (!IsDigit(c)) return Fail("not a recording name (line field): " + quoted);
    return r;
}

std::string WithState(std::string_view name, char state) {
    std::string out(name);
    if (!out.empty()) out[0] = state;
    return out;
}

}  // namespace qv
