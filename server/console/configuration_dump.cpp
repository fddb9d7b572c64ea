#include "server/console/configuration_dump.h"

#include <algorithm>

#include "common/protocol_field.h"

namespace qvhttp {

namespace {

constexpr std::size_t kCount = 10;

std::string Trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return std::string(text.substr(begin, end - begin));
}

class DumpWriter {
public:
    // A UTF-8 text, converted to Windows-1251.
    void Text(std::string_view text, std::size_t width) { out_ += qv::FieldBytes(text, width); }
    // Windows-1251 bytes as they are, cut or padded with zero bytes.
    void Raw(std::string_view bytes, std::size_t width) {
        bytes = bytes.substr(0, width);
        out_.append(bytes);
        out_.append(width - bytes.size(), '\0');
    }
    void Number(long long value, std::size_t width) { Text(std::to_string(value), width); }
    void Flag(bool set) { Text(set ? "1" : "0", 1); }
    void Char(char c) { Raw(std::string_view(&c, 1), 1); }
    void Count(std::size_t n) { Number(static_cast<long long>(n), kCount); }

    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

void WriteLanguages(DumpWriter& w, const qv::LanguageTable& languages) {
    w.Count(languages.names.size());
    for (const std::string& name : languages.names) w.Text(name, 30);
    w.Count(languages.texts.size());
    for (const std::string& text : languages.texts) w.Text(text, 90);
}

void WriteUsers(DumpWriter& w, const std::vector<qv::UserData>& users) {
    w.Count(users.size());
    for (const qv::UserData& u : users) {
        w.Text(u.name, 100);
        w.Text("", 100);  // passwords never leave the server
        w.Number(u.active, 1);
        w.Number(u.listening, 1);
        w.Text(u.allowedLines, 500);
        w.Number(u.settings, 1);
        w.Number(u.deletion, 1);
        w.Text(u.description, 500);
    }
}

// The newest CTI call whose key, without its first two characters ("CO"),
// names the line.
const CtiCall* CtiCallOf(const std::vector<CtiCall>& calls, std::string_view lineName) {
    const std::string name = Trimmed(lineName);
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        const std::string key = it->key.size() > 2 ? Trimmed(std::string_view(it->key).substr(2)) : it->key;
        if (key == name) return &*it;
    }
    return nullptr;
}

void WriteLines(DumpWriter& w, const DumpInput& in) {
    w.Count(in.devices.lines.size());
    for (const ScannedLine& line : in.devices.lines) {
        w.Char(line.present);
        w.Raw(line.deviceIdRaw, 30);
        w.Char(line.link);
        w.Raw(line.nameRaw, 30);
        bool busy = false;
        for (const RecordingLine& entry : in.onlineLines)
            busy = busy || IsRecordingLine(entry, line.file, line.deviceIdRaw, line.index);
        w.Flag(busy);
        // Line names are Windows-1251 on disk, CTI keys UTF-8 in memory.
        if (const CtiCall* call = CtiCallOf(in.ctiCalls, qv::GetTrimmedText(line.nameRaw, {0, line.nameRaw.size()}))) {
            w.Flag(true);
            w.Text(call->other, 40);
            w.Text(call->number, 40);
            w.Number(call->incoming, 2);
        } else {
            w.Flag(false);
        }
        w.Char(line.lineSwitch);
    }
}

void WriteFormat(DumpWriter& w, const qv::audio::WaveFormat& f) {
    w.Number(f.formatTag, 10);
    w.Number(f.avgBytesPerSec, 10);
    w.Number(f.channels, 10);
    w.Number(f.bitsPerSample, 10);
    w.Number(f.blockAlign, 10);
    w.Number(f.samplesPerSec, 10);
}

void WriteSettings(DumpWriter& w, const DumpInput& in) {
    const qv::SettingsData& s = in.settings;
    w.Flag(in.switches.serviceAutostart);
    w.Flag(in.switches.startWithConsole);
    w.Flag(in.switches.trayIcon);
    w.Text(s.storageRoot, 500);
    w.Number(s.databaseInUse, 1);
    w.Text(s.databaseFolder, 500);
    w.Text("1", 1);
    w.Number(s.minimumLength, 10);
    w.Number(s.retentionDays, 10);
    w.Number(s.quotaPercent, 10);
    w.Number(s.numberSource, 10);
    w.Text(s.billingFolder, 500);
    w.Number(s.recordRule, 10);
    w.Text(s.exclusionList, 500);
    w.Text(s.inclusionList, 500);
    w.Number(s.transferSplit, 10);
    w.Number(s.logging, 1);
    w.Text(s.hideList, 500);
    WriteFormat(w, s.zmTargetFormat);
    WriteFormat(w, s.otherTargetFormat);
}

// At most the first 40 formats; a format whose (tag, byte rate, channels) was
// already sent, or with no byte rate, is left out.
void WriteCodecList(DumpWriter& w, const std::vector<qv::audio::FormatEntry>& list) {
    constexpr std::size_t kMaxSent = 40;
    struct Triple {
        std::uint16_t tag;
        std::uint32_t rate;
        std::uint16_t channels;
        bool operator==(const Triple&) const = default;
    };
    std::vector<Triple> sent;
    for (std::size_t i = 0; i < list.size() && i < kMaxSent; ++i) {
        const qv::audio::FormatEntry& e = list[i];
        if (e.formatName.empty()) break;
        const Triple t{e.format.formatTag, e.format.avgBytesPerSec, e.format.channels};
        if (e.format.avgBytesPerSec == 0 || std::find(sent.begin(), sent.end(), t) != sent.end()) continue;
        sent.push_back(t);
        w.Text("yes", 3);
        w.Number(e.format.formatTag, 10);
        w.Number(e.format.avgBytesPerSec, 10);
        w.Number(e.format.channels, 10);
        w.Number(e.format.bitsPerSample, 10);
        w.Number(e.format.blockAlign, 10);
        w.Number(e.format.samplesPerSec, 10);
        w.Text(qv::audio::FormatTagName(e.format.formatTag) + " (" + e.formatName + ")", 100);
    }
    w.Text("no", 3);
}

void WriteAddresses(DumpWriter& w, const qv::DeviceAddresses& a) {
    w.Text(a.mac, 30);
    w.Text(a.ip, 30);
    w.Text(a.receiverMac, 30);
    w.Text(a.receiverIp, 30);
}

// The head of a ZM4, ZSX or ZKX section entry: its DeviceId, addresses,
// RTP ports and mode.
template <class Scanned>
void WritePortedDevice(DumpWriter& w, const std::string& id, const Scanned& s) {
    w.Raw(id, 30);
    WriteAddresses(w, s.addresses);
    w.Text(s.sourcePort, 30);
    w.Text(s.destinationPort, 30);
    w.Number(s.mode, 2);
}

void WriteDeviceSections(DumpWriter& w, const DeviceScan& d) {
    w.Count(d.zwn.size());
    for (const auto& [id, s] : d.zwn) {
        w.Raw(id, 30);
        WriteAddresses(w, s.addresses);
        w.Number(s.mode, 2);
        for (const std::string& value : s.values) w.Text(value, 30);
    }
    w.Count(d.zm4.size());
    for (const auto& [id, s] : d.zm4) {
        WritePortedDevice(w, id, s);
        for (const std::string& path : s.announcementPaths) w.Text(path, 500);
        for (std::uint8_t interval : s.intervals) w.Number(interval, 2);
    }
    w.Count(d.zsx.size());
    for (const auto& [id, s] : d.zsx) {
        WritePortedDevice(w, id, s);
        w.Number(s.secondSetting, 2);
    }
    w.Count(d.zkx.size());
    for (const auto& [id, s] : d.zkx) WritePortedDevice(w, id, s);
    w.Count(d.zs.size());
    for (const ScannedZs& zs : d.zs) {
        w.Raw(zs.deviceIdRaw, 30);
        // Both idle values 0: none learned yet, sent as 256.
        const bool none = zs.idle1 == 0 && zs.idle2 == 0;
        w.Number(none ? 256 : zs.idle1, 3);
        w.Number(none ? 256 : zs.idle2, 3);
        w.Char(zs.signal);
        w.Char(zs.key);
    }
}

void WriteKeys(DumpWriter& w, const std::vector<ScannedKey>& keys) {
    w.Count(keys.size());
    for (const ScannedKey& k : keys) {
        w.Raw(k.deviceIdRaw, 30);
        w.Char(k.key);
    }
}

void WriteSql(DumpWriter& w, const std::optional<qv::SqlServerSettings>& sql) {
    w.Text(sql ? sql->serverName : "", 50);
    // The authentication flag is a number to the console even when the other
    // fields are withheld: "0" then, never blank.
    w.Text(sql && sql->windowsAuthorization ? "1" : "0", 1);
    w.Text(sql ? sql->user : "", 50);
    w.Text(sql ? sql->password : "", 50);
}

}  // namespace

bool IsRecordingLine(const RecordingLine& entry, qv::SlotFileKind file, std::string_view deviceId, std::uint8_t k) {
    if (Trimmed(entry.deviceId) != Trimmed(deviceId)) return false;
    if (file != qv::SlotFileKind::ZK) return entry.line == k + 1;
    const int port = entry.line / 10, channel = entry.line % 10;
    if (port < 1 || port > 4 || channel < 1 || channel > 2) return false;
    return (port - 1) * 2 + channel == k + 1;
}

std::string BuildConfigurationDump(const DumpInput& in) {
    DumpWriter w;
    w.Text("1", 1);
    WriteLanguages(w, in.languages);
    WriteUsers(w, in.settings.users);
    WriteLines(w, in);
    WriteSettings(w, in);
    WriteCodecList(w, in.codecs.zm);
    WriteCodecList(w, in.codecs.other);
    WriteDeviceSections(w, in.devices);
    WriteKeys(w, in.devices.zmKeys);
    WriteKeys(w, in.devices.zkKeys);
    WriteSql(w, in.sql);
    return w.Take();
}

}  // namespace qvhttp
