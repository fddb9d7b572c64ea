#include "server/web/web_lines.h"

#include <algorithm>

#include "common/device_id.h"
#include "common/device_slot_file.h"
#include "common/text.h"
#include "server/console/server_state.h"

namespace qvhttp::web {

namespace {

void ReadRows(const std::filesystem::path& dataFolder, qv::SlotFileKind kind, std::vector<WebLineRow>& rows) {
    auto file = qv::DeviceSlotFile::Open(dataFolder, kind, qv::DeviceSlotFile::Access::Read);
    if (!file) return;
    const qv::SlotFileLayout& layout = file->layout();
    for (std::uint32_t record = 0; record < layout.records; ++record) {
        auto id = file->ReadText(record, qv::SlotField::DeviceId);
        if (!id || id->empty()) continue;
        for (std::uint32_t line = 0; line < layout.lines; ++line) {
            auto raw = file->Read(record, qv::SlotField::LineName, line);
            if (!raw) return;
            const std::string_view bytes = std::string_view(*raw).substr(0, raw->find('\0'));
            rows.push_back({*id, qv::Cp1251ToUtf8(bytes), qv::Cp1251ToUtf8(qv::TrimSlotText(bytes)),
                            static_cast<int>(line) + 1});
        }
    }
}

}  // namespace

std::vector<WebLineRow> ReadWebLineRows(const std::filesystem::path& dataFolder) {
    std::vector<WebLineRow> rows;
    for (auto kind : {qv::SlotFileKind::ZS, qv::SlotFileKind::ZM, qv::SlotFileKind::ZK}) ReadRows(dataFolder, kind, rows);
    return rows;
}

std::string BuildLinesPage(ServerState& state, std::string_view host, std::string_view user) {
    const std::vector<WebLineRow> rows = ReadWebLineRows(state.dataFolder);
    {
        auto lock = Take(state.serverDataLock);
        for (const WebLineRow& row : rows) {
            const bool listed = std::any_of(state.webLines.begin(), state.webLines.end(), [&](const WebLine& w) {
                return w.deviceId == row.deviceId && w.port == row.port;
            });
            if (!listed) state.webLines.push_back({row.deviceId, row.port, row.trimmed, "", "", 0});
        }
    }
    return BuildLinesPage(host, user, rows);
}

std::string BuildLineStatusText(ServerState& state) {
    std::vector<LineStatus> lines;
    {
        auto lock = Take(state.serverDataLock);
        for (const RecordingLine& busy : state.onlineLines) {
            const int port = qv::LineOfLineField(busy.deviceId, busy.line);
            auto entry = std::find_if(state.webLines.begin(), state.webLines.end(), [&](const WebLine& w) {
                return w.deviceId == busy.deviceId && w.port == port;
            });
            if (entry == state.webLines.end()) continue;
            const std::string name(qv::TrimBlanks(entry->lineName));
            if (name.empty()) continue;
            const std::string number(qv::TrimBlanks(entry->number));
            std::string direction;
            if (!number.empty()) direction = std::string(entry->incoming != 0 ? "Inc.:" : "Out.:") + entry->other;
            lines.push_back({name, number, direction});
        }
    }
    return BuildLineStatusText(lines);
}

}  // namespace qvhttp::web
