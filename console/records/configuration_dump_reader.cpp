#include "console/records/configuration_dump_reader.h"

#include <charconv>
#include <cstdio>

#include "common/protocol_field.h"
#include "console/records/line_table.h"

namespace qvconsole {

namespace {

constexpr std::size_t kCount = 10;

// Reads fields one after the other from the reply; the first failure sticks
// and names the section it happened in.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    void Section(const char* name) { section_ = name; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t remaining() const { return bytes_.size() - at_; }

    std::string_view Raw(std::size_t width) {
        if (!ok()) return {};
        if (remaining() < width) {
            Failed("the reply ends early");
            return {};
        }
        std::string_view field = bytes_.substr(at_, width);
        at_ += width;
        return field;
    }
    std::string Text(std::size_t width) { return qv::FieldText(Raw(width)); }
    bool Flag(std::size_t width = 1) {
        std::string_view f = Raw(width);
        return !f.empty() && f[0] == '1';
    }
    // A decimal number; blank reads as 0.
    int Number(std::size_t width) {
        const std::string text = Text(width);
        if (!ok() || text.empty()) return 0;
        const std::optional<long long> value = AsNumber(text);
        if (!value || *value < INT32_MIN || *value > INT32_MAX) {
            Failed("\"" + text + "\" is not a number");
            return 0;
        }
        return static_cast<int>(*value);
    }
    // A count of entries of at least `entryBytes` each: more than the rest of
    // the reply can hold is a damaged reply, not an allocation.
    std::size_t Count(std::size_t entryBytes) {
        const int n = Number(kCount);
        if (!ok()) return 0;
        if (n < 0) {
            Failed("a negative count");
            return 0;
        }
        if (entryBytes > 0 && static_cast<std::size_t>(n) > remaining() / entryBytes) {
            Failed("a count of " + std::to_string(n) + " entries that the reply cannot hold");
            return 0;
        }
        return static_cast<std::size_t>(n);
    }

private:
    void Failed(std::string what) {
        if (ok()) error_ = std::string("configuration download, ") + section_ + ": " + what;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    const char* section_ = "result";
    std::string error_;
};

void ReadLanguages(Cursor& c, std::vector<DumpLanguage>& out) {
    c.Section("languages");
    const std::size_t n = c.Count(30);
    std::vector<DumpLanguage> all(n);
    for (DumpLanguage& l : all) l.name = c.Text(30);
    const std::size_t m = c.Count(90);
    for (std::size_t k = 0; k < m && c.ok(); ++k) {
        std::string text = c.Text(90);
        if (n > 0) all[k % n].texts.push_back(std::move(text));
    }
    for (DumpLanguage& l : all)
        if (l.texts.size() == kLanguageTexts) out.push_back(std::move(l));
}

void ReadUsers(Cursor& c, std::vector<DumpUser>& out) {
    c.Section("users");
    const std::size_t n = c.Count(1204);
    for (std::size_t i = 0; i < n && c.ok(); ++i) {
        DumpUser u;
        u.name = c.Text(100);
        u.password = c.Text(100);
        u.active = c.Flag();
        u.listening = c.Flag();
        u.allowedNumbers = c.Text(500);
        u.settings = c.Flag();
        u.deletion = c.Flag();
        u.description = c.Text(500);
        out.push_back(std::move(u));
    }
}

void ReadLines(Cursor& c, std::vector<DumpLine>& out) {
    c.Section("lines");
    const std::size_t n = c.Count(65);
    for (std::size_t i = 0; i < n && c.ok(); ++i) {
        DumpLine l;
        l.enabled = c.Flag();
        l.deviceId = c.Text(30);
        l.recorderFlag = c.Flag();
        l.name = c.Text(30);
        l.busy = c.Flag();
        l.callInfo = c.Flag();
        if (l.callInfo) {
            l.numberA = c.Text(40);
            l.numberB = c.Text(40);
            l.direction = c.Number(2);
        }
        l.mode = c.Text(1);
        out.push_back(std::move(l));
    }
}

qv::audio::WaveFormat ReadFormat(Cursor& c) {
    qv::audio::WaveFormat f;
    f.formatTag = static_cast<std::uint16_t>(c.Number(10));
    f.avgBytesPerSec = static_cast<std::uint32_t>(c.Number(10));
    f.channels = static_cast<std::uint16_t>(c.Number(10));
    f.bitsPerSample = static_cast<std::uint16_t>(c.Number(10));
    f.blockAlign = static_cast<std::uint16_t>(c.Number(10));
    f.samplesPerSec = static_cast<std::uint32_t>(c.Number(10));
    return f;
}

std::string RuleList(Cursor& c) {
    std::string list = c.Text(500);
    return list == ";" ? std::string() : list;
}

void ReadSettings(Cursor& c, GeneralSettings& s) {
    c.Section("general settings");
    s.serviceAutostart = c.Flag();
    s.startWithConsole = c.Flag();
    s.trayIcon = c.Flag();
    s.storageRoot = c.Text(500);
    s.useDatabase = c.Number(1);
    s.databaseFolder = c.Text(500);
    c.Raw(1);
    s.minLength = c.Number(10);
    s.retentionDays = c.Number(10);
    s.quotaPercent = c.Number(10);
    s.numberSource = c.Number(10);
    s.billingFolder = c.Text(500);
    s.recordRule = c.Number(10);
    s.ruleList1 = RuleList(c);
    s.ruleList2 = RuleList(c);
    s.transferSplit = c.Number(10) != 0;
    s.logging = c.Number(1);
    s.hiddenExtensions = c.Text(500);
    s.zmFormat = ReadFormat(c);
    s.otherFormat = ReadFormat(c);
}

void ReadCodecs(Cursor& c, std::vector<CodecEntry>& out) {
    c.Section("audio formats");
    while (c.ok()) {
        if (c.Text(3) == "no" || !c.ok()) return;
        CodecEntry e;
        e.format = ReadFormat(c);
        e.name = c.Text(100);
        if (c.ok()) out.push_back(std::move(e));
    }
}

RecorderAddresses ReadAddresses(Cursor& c) {
    RecorderAddresses a;
    a.deviceId = c.Text(30);
    a.mac = c.Text(30);
    a.ip = c.Text(30);
    a.receiverMac = c.Text(30);
    a.receiverIp = c.Text(30);
    return a;
}

PortedRecorder ReadPorted(Cursor& c) {
    PortedRecorder p;
    p.addresses = ReadAddresses(c);
    p.sourcePort = c.Text(30);
    p.destinationPort = c.Text(30);
    p.mode = c.Number(2);
    return p;
}

void ReadRecorderSections(Cursor& c, ConfigurationDump& d) {
    c.Section("network recorders");
    for (std::size_t n = c.Count(152 + 11 * 30); n > 0 && c.ok(); --n) {
        NetworkRecorder r;
        r.addresses = ReadAddresses(c);
        r.mode = c.Number(2);
        for (std::string& v : r.values) v = c.Text(30);
        d.networkRecorders.push_back(std::move(r));
    }
    c.Section("ZM4 recorders");
    for (std::size_t n = c.Count(212 + 8 * 500 + 4 * 2); n > 0 && c.ok(); --n) {
        Zm4Recorder r;
        r.head = ReadPorted(c);
        for (std::string& p : r.messagePaths) p = c.Text(500);
        for (std::string& delay : r.delays) delay = c.Text(2);
        d.zm4.push_back(std::move(r));
    }
    c.Section("ZSX recorders");
    for (std::size_t n = c.Count(214); n > 0 && c.ok(); --n) {
        ZsxRecorder r;
        r.head = ReadPorted(c);
        r.lineLengths = c.Number(2);
        d.zsx.push_back(std::move(r));
    }
    c.Section("ZKX recorders");
    for (std::size_t n = c.Count(212); n > 0 && c.ok(); --n) d.zkx.push_back(ReadPorted(c));
    c.Section("ZS idle values");
    for (std::size_t n = c.Count(38); n > 0 && c.ok(); --n) {
        ZsIdleValues z;
        z.deviceId = c.Text(30);
        z.idle1 = c.Text(3);
        z.idle2 = c.Text(3);
        c.Raw(1);
        z.side = c.Text(1) == "0" ? 0 : 1;
        if (c.ok()) {
            d.syncKeys.push_back({z.deviceId, z.side});
            d.zs.push_back(std::move(z));
        }
    }
}

void ReadKeys(Cursor& c, std::vector<SyncKey>& out) {
    c.Section("synchronisation keys");
    for (std::size_t n = c.Count(31); n > 0 && c.ok(); --n) {
        SyncKey k;
        k.device = c.Text(30);
        k.side = c.Text(1) == "0" ? 0 : 1;
        if (c.ok()) out.push_back(std::move(k));
    }
}

void ReadSql(Cursor& c, SqlServerSettings& s) {
    c.Section("SQL Server settings");
    s.server = c.Text(50);
    // A blank flag is "0": older servers send nothing there.
    const std::string auth = c.Text(1);
    s.windowsAuth = !auth.empty() && auth != "0";
    s.user = c.Text(50);
    s.password = c.Text(50);
}

}  // namespace

qv::Result<LoginReply> ParseLoginReply(std::string_view bytes) {
    Cursor c(bytes);
    LoginReply reply;
    const std::string_view result = c.Raw(1);
    if (!c.ok()) return qv::Fail("login: the server closed without an answer");
    if (result[0] == '0') return reply;
    reply.accepted = true;
    ConfigurationDump& d = reply.dump;
    ReadLanguages(c, d.languages);
    ReadUsers(c, d.users);
    ReadLines(c, d.lines);
    ReadSettings(c, d.settings);
    ReadCodecs(c, d.codecs1);
    ReadCodecs(c, d.codecs2);
    ReadRecorderSections(c, d);
    ReadKeys(c, d.syncKeys);
    ReadKeys(c, d.syncKeys);
    ReadSql(c, d.sql);
    if (!c.ok()) return qv::Fail(c.error());
    return reply;
}

std::array<int, 2> SerialToMacBytes(std::string_view deviceId) {
    std::string_view serial;
    const bool shortSerial = deviceId.size() >= 11 && (deviceId[10] == 'X' || deviceId[10] == 'K');
    if (shortSerial)
        serial = deviceId.size() > 11 ? deviceId.substr(11, 4) : std::string_view();
    else if (deviceId.size() > 10)
        serial = deviceId.substr(10, 5);
    int value = 0;
    auto [at, ec] = std::from_chars(serial.data(), serial.data() + serial.size(), value);
    if (ec != std::errc() || at != serial.data() + serial.size() || value < 0) value = 0;
    return {value / 256, value % 256};
}

std::string DerivedOwnMac(std::string_view mac, std::string_view deviceId) {
    std::size_t dots = 0, cut = std::string_view::npos;
    for (std::size_t i = 0; i < mac.size(); ++i)
        if (mac[i] == '.' && ++dots == 4) {
            cut = i + 1;
            break;
        }
    if (cut == std::string_view::npos) return std::string(mac);
    const auto [q, r] = SerialToMacBytes(deviceId);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%02X.%02X", q, r);
    return std::string(mac.substr(0, cut)) + tail;
}

std::string EmptyWhenZero(std::string_view value) {
    if (value == "0.0.0.0" || value == "00.00.00.00.00.00" || value == "0") return {};
    return std::string(value);
}

}  // namespace qvconsole
