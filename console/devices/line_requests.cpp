#include "console/devices/line_requests.h"

#include <cstdlib>

#include "common/protocol_field.h"
#include "common/text.h"

namespace qvconsole {

namespace {

constexpr std::size_t kCommandWidth = 2, kCountWidth = 10, kIdWidth = 30, kNameWidth = 30;
constexpr int kNamesPerRecorder[5] = {0, 40, 8, 30, 4};

// Cuts UTF-8 text after `count` characters.
std::string FirstCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0, seen = 0;
    while (at < text.size() && seen < count) {
        const auto lead = static_cast<unsigned char>(text[at]);
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++seen;
    }
    return std::string(text.substr(0, std::min(at, text.size())));
}

}  // namespace

std::string StoredLineName(std::string_view typed) {
    return std::string(qv::TrimBlanks(FirstCharacters(qv::TrimBlanks(typed), kLineNameLength)));
}

std::optional<std::string> LineNameProblem(std::string_view typed) {
    const std::string name = StoredLineName(typed);
    if (qv::Cp1251ToUtf8(qv::Utf8ToCp1251(name)) != name) return "a character outside Windows-1251";
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32) return "a control character";
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return std::string("the character ") + c + " (names become file names)";
    }
    if (name == "." || name == "..") return "a name of a folder";
    return std::nullopt;
}

std::optional<int> DuplicateNameRow(const LineTable& lines, int row, std::string_view name) {
    const std::string stored = StoredLineName(name);
    if (stored.empty()) return std::nullopt;
    for (int r = 0; r < lines.size(); ++r)
        if (r != row && StoredLineName(lines.row(r).name) == stored) return r;
    return std::nullopt;
}

int NameGroupOf(std::string_view deviceId) {
    if (deviceId.size() < 9) return 0;
    switch (deviceId[8]) {
    case 'W':
    case '1': return 1;
    case 'K': return 2;
    case 'S': return 3;
    case 'M': return 4;
    }
    return 0;
}

std::string SaveLineNamesRequest(const LineTable& lines, const std::set<std::string>& leftOut) {
    struct Recorder {
        std::string id;
        std::vector<std::string> names;
    };
    std::vector<Recorder> groups[5];
    for (const LineRow& row : lines.rows()) {
        const int group = NameGroupOf(row.deviceId);
        if (group == 0 || leftOut.contains(row.deviceId)) continue;
        auto& recorders = groups[group];
        if (recorders.empty() || recorders.back().id != row.deviceId) recorders.push_back({row.deviceId, {}});
        recorders.back().names.push_back(StoredLineName(row.name));
    }
    std::string bytes = qv::FieldBytes("o", kCommandWidth);
    for (int group = 1; group <= 4; ++group) {
        const auto& recorders = groups[group];
        bytes += qv::FieldBytes(std::to_string(recorders.size()), kCountWidth);
        for (const Recorder& r : recorders) bytes += qv::FieldBytes(r.id, kIdWidth);
        for (const Recorder& r : recorders)
            for (int i = 0; i < kNamesPerRecorder[group]; ++i)
                bytes += qv::FieldBytes(i < static_cast<int>(r.names.size()) ? r.names[static_cast<std::size_t>(i)] : "",
                                        kNameWidth);
    }
    return bytes;
}

std::string ListeningKey(std::string_view deviceId, std::string_view port) {
    std::string key(deviceId);
    const std::optional<long long> p = AsNumber(port);
    if (deviceId.size() >= 9 && deviceId[8] == 'K' && p && *p >= 1 && *p <= 8) {
        key += static_cast<char>('1' + (*p - 1) / 2);
        key += static_cast<char>('1' + (*p - 1) % 2);
    } else {
        key += qv::TrimBlanks(port);
    }
    return key;
}

std::string StartListeningRequest(std::string_view deviceId, std::string_view port) {
    return StartListeningRequest(ListeningKey(deviceId, port));
}


void WidthSpread::Apply(int newWidth) {
    const int steps = std::abs(newWidth - lastWidth);
    const int change = newWidth > lastWidth ? 1 : -1;
    for (int i = 0; i < steps && !widths.empty(); ++i) {
        auto& w = widths[static_cast<std::size_t>(next)];
        if (change > 0 || w > 1) w += change;
        next = (next + 1) % static_cast<int>(widths.size());
    }
    lastWidth = newWidth;
}

}  // namespace qvconsole
