#include "server/console/device_scan.h"

#include "platform/fs/file_ops.h"

namespace qvhttp {

namespace {

using qv::SlotField;
using qv::SlotFileKind;

// One record of a slot file's bytes, read through the file's field table.
class Record {
public:
    Record(SlotFileKind kind, std::string_view bytes) : kind_(kind), bytes_(bytes) {}

    std::string_view Field(SlotField field, std::uint32_t index = 0) const {
        auto place = qv::FindSlotField(kind_, field);
        if (!place || index >= place->count) return {};
        const std::size_t at = place->offset + std::size_t(index) * place->stride;
        if (at + place->width > bytes_.size()) return {};
        return bytes_.substr(at, place->width);
    }
    char Byte(SlotField field, std::uint32_t index = 0) const {
        const std::string_view f = Field(field, index);
        return f.empty() ? '\0' : f[0];
    }
    // A text field up to its first zero byte, not trimmed.
    std::string Text(SlotField field, std::uint32_t index = 0) const {
        std::string_view f = Field(field, index);
        return std::string(f.substr(0, f.find('\0')));
    }

private:
    SlotFileKind kind_;
    std::string_view bytes_;
};

std::string Trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return std::string(text.substr(begin, end - begin));
}

// The character at `position` (from 1) of a DeviceId, or 0.
char At(std::string_view id, std::size_t position) { return id.size() >= position ? id[position - 1] : '\0'; }

// Calls `visit(record, storedId)` for every record in use of the file.
template <class Visit>
void ForEachRecord(const std::filesystem::path& dataFolder, SlotFileKind kind, Visit visit) {
    const qv::SlotFileLayout& layout = qv::SlotLayout(kind);
    auto bytes = qv::platform::ReadWholeFile(dataFolder / std::string(layout.fileName));
    if (!bytes) return;
    const std::size_t records = std::min<std::size_t>(layout.records, bytes->size() / layout.recordSize);
    for (std::size_t i = 0; i < records; ++i) {
        const Record record(kind, std::string_view(*bytes).substr(i * layout.recordSize, layout.recordSize));
        const std::string storedId = record.Text(SlotField::DeviceId);
        if (Trimmed(storedId).empty()) continue;
        visit(record, storedId);
    }
}

void AddLines(DeviceScan& scan, SlotFileKind kind, const Record& record, const std::string& storedId,
              std::uint32_t count, char link) {
    const char present = record.Byte(SlotField::Presence) == '+' ? '1' : '0';
    for (std::uint32_t k = 0; k < count; ++k) {
        ScannedLine line{kind, present, storedId, link, record.Text(SlotField::LineName, k),
                         static_cast<std::uint8_t>(k), '1'};
        if (kind == SlotFileKind::ZM) line.lineSwitch = record.Byte(SlotField::LineFlag, k) == '+' ? '0' : '1';
        scan.lines.push_back(std::move(line));
    }
}

// The link flag of a ZWN line from its recorder's mode: USB streaming is a
// link, Ethernet is not, the third mode follows the presence mark. A Z1W and
// any other mode give "0".
char ZwnLink(std::uint8_t mode, char presence) {
    switch (mode) {
        case 1: return '1';
        case 3: return presence == '+' ? '1' : '0';
        default: return '0';
    }
}

}  // namespace

DeviceScan ScanDevices(const std::filesystem::path& dataFolder) {
    DeviceScan scan;
    const qv::SlotFileLayout& zsLayout = qv::SlotLayout(SlotFileKind::ZS);
    ForEachRecord(dataFolder, SlotFileKind::ZS, [&](const Record& r, const std::string& id) {
        if (At(id, 11) == 'X') scan.zsx.push_back({Trimmed(id), qv::ReadZsDeviceState(dataFolder, Trimmed(id))});
        AddLines(scan, SlotFileKind::ZS, r, id, zsLayout.lines, '0');
        scan.zs.push_back({id, static_cast<std::uint8_t>(r.Byte(SlotField::IdleByte1)),
                           static_cast<std::uint8_t>(r.Byte(SlotField::IdleByte2)), r.Byte(SlotField::LineSignal),
                           r.Byte(SlotField::ExtensionLines) == '-' ? '0' : '1'});
    });
    const qv::SlotFileLayout& zkLayout = qv::SlotLayout(SlotFileKind::ZK);
    ForEachRecord(dataFolder, SlotFileKind::ZK, [&](const Record& r, const std::string& id) {
        if (At(id, 11) == 'X') scan.zkx.push_back({Trimmed(id), qv::ReadZsDeviceState(dataFolder, Trimmed(id))});
        AddLines(scan, SlotFileKind::ZK, r, id, zkLayout.lines, '0');
        scan.zkKeys.push_back({id, '1'});
    });
    const qv::SlotFileLayout& zmLayout = qv::SlotLayout(SlotFileKind::ZM);
    ForEachRecord(dataFolder, SlotFileKind::ZM, [&](const Record& r, const std::string& id) {
        if (At(id, 10) == '4') scan.zm4.push_back({Trimmed(id), qv::ReadZmDeviceState(dataFolder, Trimmed(id))});
        AddLines(scan, SlotFileKind::ZM, r, id, zmLayout.lines, '0');
        scan.zmKeys.push_back({id, r.Byte(SlotField::ExtensionLines) == '-' ? '0' : '1'});
    });
    const qv::SlotFileLayout& zwnLayout = qv::SlotLayout(SlotFileKind::ZWN);
    ForEachRecord(dataFolder, SlotFileKind::ZWN, [&](const Record& r, const std::string& id) {
        const bool z1w = At(id, 9) == '1';
        scan.zwn.push_back({id, qv::ReadZwnDeviceState(dataFolder, id)});
        const char link = z1w ? '0' : ZwnLink(scan.zwn.back().state.mode, r.Byte(SlotField::Presence));
        AddLines(scan, SlotFileKind::ZWN, r, id, z1w ? 1 : zwnLayout.lines, link);
    });
    return scan;
}

}  // namespace qvhttp
