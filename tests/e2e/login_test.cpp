// The login against the installed qvhttp: a DataFolder holding one recorder
// of each kind with its answer and announcement files, users with hashed and
// legacy passwords, and the configuration download read back field by field
// by a reader of this test's own, from the published field tables.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/audio/codec_registry.h"
#include "common/device_slot_file.h"
#include "common/language_table.h"
#include "common/password.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "common/text.h"
#include "platform/registry/ini_registry.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using platform::Connection;

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }

std::string LoginBytes(const std::string& name, const std::string& password) {
    return Command('a') + FieldBytes(name, 100) + FieldBytes(password, 100);
}

// --- The recorders of the fixture -----------------------------------------

const std::string kZsx = "KOLVEN_0S0X0001";
const std::string kZs = "KOLVEN_0S000002";
const std::string kZk = "KOLVEN_0K000003";
const std::string kZkx = "KOLVEN_0K0X0004";
const std::string kZm = "KOLVEN_0M000005";
const std::string kZm4 = "KOLVEN_0M400006";
const std::string kZwn = "KOLVEN_0W000007";
const std::string kZ1w = "KOLVEN_01000008";

// Record offsets of the DeviceSlotFiles.
constexpr std::size_t kPresenceAt = 3, kIdAt = 5, kIdle1At = 21, kIdle2At = 23, kSignalAt = 25;
constexpr std::size_t kZsNamesAt = 27, kOtherNamesAt = 23, kZmFlagsAt = 21, kLineStride = 19;
constexpr std::size_t kZsKeyAt = 82, kZmKeyAt = 98;

struct SlotFile {
    SlotFileKind kind;
    std::string bytes;
    explicit SlotFile(SlotFileKind k) : kind(k), bytes(NewSlotFileContent(k)) {}
    void Put(std::size_t record, std::size_t offset, const std::string& value) {
        bytes.replace(record * SlotLayout(kind).recordSize + offset, value.size(), value);
    }
    void Recorder(std::size_t record, const std::string& id, char presence) {
        Put(record, kIdAt, id);
        Put(record, kPresenceAt, std::string(1, presence));
    }
};

// A 16-byte line name field as the files hold it: Windows-1251, blanks after.
std::string NameField(const std::string& utf8) {
    std::string n = Utf8ToCp1251(utf8);
    n.resize(16, ' ');
    return n;
}

std::string Be16(std::uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }

// First layout: MAC, IP, receiver MAC, receiver IP, checksum, ports, mode,
// second setting byte, offset.
std::string UsbAnswer(std::uint8_t last, std::uint16_t source, std::uint16_t destination, char mode, char second) {
    return "\x02\x11\x0A\x1B\x2C"s + char(last) + "\xC0\xA8\x01"s + char(last) + "\x00\x1F\x2E\x3D\x4C\x5B"s +
           "\x0A\x00\x00\xFE"s + "\xAB\xCD"s + Be16(source) + Be16(destination) + mode + second + "\x00\x00\x00\x00"s;
}

// Second layout: addresses, mode at 20, checksum, eleven values, then `size` in all.
std::string NetworkAnswer(char mode, std::uint16_t port1, std::size_t size) {
    std::string a = "\x00\x01\x02\x03\x04\x05"s + "\x7F\x00\x00\x01"s + "\xFA\xFB\xFC\xFD\xFE\xFF"s +
                    "\x0A\x01\x02\x03"s + mode + "\x11\x22"s + Be16(5004) + Be16(0xFFFF) + Be16(600) + Be16(port1);
    for (int i = 0; i < 7; ++i) a += Be16(0xFFFF);
    a.resize(size, '\x33');
    return a;
}

std::string AnnouncementBytes(const std::string& cp1251Path, std::uint8_t interval) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char(cp1251Path.size() >> (8 * i));
    return out + cp1251Path + char(interval);
}

// --- The reader of the reply ----------------------------------------------

class DumpReader {
public:
    explicit DumpReader(std::string bytes) : bytes_(std::move(bytes)) {}

    // The next field's bytes as they are.
    std::string Raw(std::size_t width) {
        if (at_ + width > bytes_.size()) {
            ADD_FAILURE() << "the reply ends at " << bytes_.size() << ", a field of " << width << " at " << at_;
            at_ = bytes_.size();
            return std::string(width, '\0');
        }
        std::string f = bytes_.substr(at_, width);
        at_ += width;
        return f;
    }
    // The next field must be `cp1251` followed by zero bytes up to `width`.
    void Expect(const std::string& cp1251, std::size_t width, const std::string& what) {
        std::string expected = cp1251.substr(0, width);
        expected.resize(width, '\0');
        const std::size_t at = at_;
        EXPECT_EQ(Raw(width), expected) << what << " at byte " << at;
    }
    void ExpectText(const std::string& utf8, std::size_t width, const std::string& what) {
        Expect(Utf8ToCp1251(utf8), width, what);
    }
    void ExpectNumber(long long n, std::size_t width, const std::string& what) { Expect(std::to_string(n), width, what); }
    void ExpectCount(std::size_t n, const std::string& what) { ExpectNumber(static_cast<long long>(n), 10, what + " count"); }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::size_t at() const { return at_; }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// The formats a codec list offers: the registry's formats from the list's
// source that pass its filter, at most 40, each (tag, byte rate, channels) once.
std::vector<audio::FormatEntry> ExpectedCodecList(bool zm) {
    const auto source = zm ? audio::PcmFormat(1, 8) : audio::PcmFormat(2, 16);
    std::vector<audio::FormatEntry> out;
    for (const auto& e : audio::ConvertibleFormats(source)) {
        const auto& f = e.format;
        bool keep = zm ? f.avgBytesPerSec < 8000 && f.samplesPerSec == 8000
                       : f.avgBytesPerSec < 16000 && f.samplesPerSec == 8000;
        if (!zm && f.formatTag == 85) keep = keep && f.avgBytesPerSec <= 4000;
        if (!zm && (f.formatTag == 352 || f.formatTag == 353)) keep = keep && f.avgBytesPerSec == 1500;
        if (keep) out.push_back(e);
    }
    if (out.size() > 40) out.resize(40);
    std::vector<audio::FormatEntry> unique;
    for (const auto& e : out) {
        bool seen = false;
        for (const auto& u : unique)
            seen = seen || (u.format.formatTag == e.format.formatTag && u.format.avgBytesPerSec == e.format.avgBytesPerSec &&
                            u.format.channels == e.format.channels);
        if (!seen && e.format.avgBytesPerSec != 0) unique.push_back(e);
    }
    return unique;
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = FreePortBase();
        auto adminHash = HashPassword("admin pw");
        ASSERT_TRUE(adminHash);
        auto settings = ReadSettingsDataFile(root_.DataFolder() / "data");
        ASSERT_TRUE(settings) << settings.error().message;
        settings->users = {
            {"admin", *adminHash, "", "Администратор", 1, 1, 1, 1},
            {"operator", "op", "100-105;200", "Смена 2", 1, 1, 0, 0},  // a legacy clear password
            {"dup", "dup", "", "inactive twin", 0, 0, 0, 0},
            {"dup", "dup", "", "active twin", 1, 0, 1, 0},
            {"sleeper", "zzz", "", "", 0, 1, 1, 1},
            {"Case", "pw", "", "", 1, 0, 0, 1},
        };
        settings->storageRoot = "/srv/записи";
        settings->minimumLength = 5;
        settings->numberSource = 2;
        settings->billingFolder = "/srv/billing";
        settings->recordRule = 1;
        settings->exclusionList = "8-800";
        settings->inclusionList = "101;102";
        settings->retentionDays = 30;
        settings->quotaPercent = 90;
        settings->transferSplit = 1;
        settings->hideList = "555";
        settings->logging = 1;
        settings->databaseInUse = 1;
        settings->databaseFolder = "/srv/db";
        settings_ = *settings;
        ASSERT_TRUE(WriteSettingsDataFile(root_.DataFolder() / "data", settings_));
        ASSERT_TRUE(WriteSqlServerIni(root_.DataFolder() / "sql server.ini", {"sqlhost", true, "sa", "se=cret"}));
        platform::IniRegistry registry(platform::IniRegistry::PathIn(root_.root()));
        ASSERT_TRUE(registry.WriteInt("SOFTWARE\\Quorvox4\\QVService", "startwithconsole", 1));
        ASSERT_TRUE(registry.WriteInt("SOFTWARE\\Quorvox4\\QVService", "trey", 0));
        systemctl_ = root_.root() / "systemctl";
        WriteExecutable(systemctl_,
                        "#!/bin/sh\n[ \"$1 $2\" = \"is-enabled quorvox.service\" ] && echo enabled && exit 0\n"
                        "echo disabled\nexit 1\n");
        WriteRecorders();
    }

    void WriteRecorders() {
        SlotFile zs(SlotFileKind::ZS);
        zs.Recorder(0, kZsx, '+');
        zs.Put(0, kIdle1At, "\0"s);
        zs.Put(0, kIdle2At, "\0"s);
        zs.Put(0, kSignalAt, "+");
        zs.Put(0, kZsKeyAt, "-");
        zs.Put(0, kZsNamesAt, NameField("Вход 1"));
        zs.Put(0, kZsNamesAt + 29 * kLineStride, NameField("Last"));
        zs.Recorder(2, kZs, '-');
        zs.Put(2, kIdle1At, "\0"s);
        zs.Put(2, kIdle2At, "\x07"s);
        zs.Put(2, kSignalAt, "-");
        zs.Put(2, kZsKeyAt, "+");
        WriteFileBytes(root_.DataFolder() / "ZS", zs.bytes);

        SlotFile zk(SlotFileKind::ZK);
        zk.Recorder(0, kZk, '+');
        zk.Put(0, kOtherNamesAt + 5 * kLineStride, NameField("K32"));
        zk.Recorder(3, kZkx, '+');
        WriteFileBytes(root_.DataFolder() / "ZK", zk.bytes);

        SlotFile zm(SlotFileKind::ZM);
        zm.Recorder(0, kZm, '+');
        zm.Put(0, kZmFlagsAt, "+");
        zm.Put(0, kZmKeyAt, "-");
        zm.Put(0, kOtherNamesAt + 3 * kLineStride, NameField("ZM4th"));
        zm.Recorder(1, kZm4, '-');
        zm.Put(1, kZmKeyAt, "+");
        WriteFileBytes(root_.DataFolder() / "ZM", zm.bytes);

        SlotFile zwn(SlotFileKind::ZWN);
        zwn.Recorder(0, kZwn, '+');
        zwn.Put(0, kOtherNamesAt + 39 * kLineStride, NameField("W40"));
        zwn.Recorder(1, kZ1w, '+');
        zwn.Put(1, kOtherNamesAt, NameField("IP1"));
        WriteFileBytes(root_.DataFolder() / "ZWN", zwn.bytes);

        WriteFileBytes(root_.DataFolder() / kZsx, UsbAnswer(0x3D, 5000, 5001, 2, 3));
        WriteFileBytes(root_.DataFolder() / kZkx, UsbAnswer(0x44, 6000, 0xFFFF, 1, 9));
        WriteFileBytes(root_.DataFolder() / kZm4, UsbAnswer(0x55, 7000, 7001, 3, 0));
        WriteFileBytes(root_.DataFolder() / (kZm4 + "Line2"), AnnouncementBytes(Utf8ToCp1251("/srv/вход2.wav"), 4));
        WriteFileBytes(root_.DataFolder() / (kZm4 + "Line6"), AnnouncementBytes("/srv/out2.wav", 12));
        WriteFileBytes(root_.DataFolder() / kZwn, NetworkAnswer(3, 1, 206));
        WriteFileBytes(root_.DataFolder() / kZ1w, NetworkAnswer(2, 2, 58));
    }

    void StartServer() {
        server_ = root_.Start("qvhttp", {},
                              {{"QV_PORT_BASE", std::to_string(base_)},
                               {"QV_IO_TIMEOUT_MS", "5000"},
                               {"QV_SYSTEMCTL", systemctl_.string()}});
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running()) << ReadFileBytes(root_.root() / "qvhttp.out");
    }
    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }

    std::string Request(const std::string& from, const std::string& bytes) {
        auto c = ConnectFrom(from, base_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return ReadUntilClosed(c, 30s);
    }
    std::string Login(const std::string& from, const std::string& name, const std::string& password) {
        return Request(from, LoginBytes(name, password));
    }
    bool LinkTestWorks(const std::string& from) {
        return Request(from, Command('w') + FieldBytes("", 30) + FieldBytes("", 20)) ==
               FieldBytes("123456789", 10) + FieldBytes("987654321", 10);
    }

    // Reads a whole reply of a successful login and checks every field.
    void CheckDump(const std::string& reply, bool sqlShown);

    InstallRoot root_;
    std::uint16_t base_ = 0;
    SettingsData settings_;
    fs::path systemctl_;
    ChildProcess server_;
};

void ExpectLine(DumpReader& r, char present, const std::string& id, char link, const std::string& name16,
                char lineSwitch, const std::string& what) {
    r.Expect(std::string(1, present), 1, what + " present");
    r.Expect(id, 30, what + " DeviceId");
    r.Expect(std::string(1, link), 1, what + " link");
    r.Expect(name16, 30, what + " name");
    r.Expect("0", 1, what + " busy");
    r.Expect("0", 1, what + " CTI marker");
    r.Expect(std::string(1, lineSwitch), 1, what + " switch");
}

void ExpectAddresses(DumpReader& r, const std::string& mac, const std::string& ip, const std::string& what) {
    r.Expect(mac, 30, what + " MAC");
    r.Expect(ip, 30, what + " IP");
    r.Expect("00.1F.2E.3D.4C.5B", 30, what + " receiver MAC");
    r.Expect("10.0.0.254", 30, what + " receiver IP");
}

void LoginTest::CheckDump(const std::string& reply, bool sqlShown) {
    DumpReader r(reply);
    // 1: result.
    r.Expect("1", 1, "result");

    // 2: languages, as the language store holds them.
    auto languages = ReadLanguageTable(root_.DataFolder() / "Language.db");
    ASSERT_TRUE(languages) << languages.error().message;
    r.ExpectCount(languages->names.size(), "language names");
    for (const auto& n : languages->names) r.ExpectText(n, 30, "language name");
    r.ExpectCount(languages->texts.size(), "language texts");
    for (std::size_t i = 0; i < languages->texts.size(); ++i)
        r.ExpectText(languages->texts[i], 90, "language text " + std::to_string(i));

    // 3: users, every password field empty.
    r.ExpectCount(settings_.users.size(), "users");
    for (const UserData& u : settings_.users) {
        r.ExpectText(u.name, 100, "user name");
        r.Expect("", 100, "password of " + u.name);
        r.ExpectNumber(u.active, 1, "active of " + u.name);
        r.ExpectNumber(u.listening, 1, "listening of " + u.name);
        r.ExpectText(u.allowedLines, 500, "allowed of " + u.name);
        r.ExpectNumber(u.settings, 1, "settings right of " + u.name);
        r.ExpectNumber(u.deletion, 1, "deletion right of " + u.name);
        r.ExpectText(u.description, 500, "description of " + u.name);
    }

    // 4: lines, ZS, ZK, ZM, ZWN files in record order.
    const std::string blank16(16, ' ');
    r.ExpectCount(30 + 30 + 8 + 8 + 4 + 4 + 40 + 1, "lines");
    for (int k = 0; k < 30; ++k)
        ExpectLine(r, '1', kZsx, '0', k == 0 ? NameField("Вход 1") : k == 29 ? NameField("Last") : blank16, '1',
                   "ZSX line " + std::to_string(k));
    for (int k = 0; k < 30; ++k) ExpectLine(r, '0', kZs, '0', blank16, '1', "ZS line " + std::to_string(k));
    for (int k = 0; k < 8; ++k)
        ExpectLine(r, '1', kZk, '0', k == 5 ? NameField("K32") : blank16, '1', "ZK line " + std::to_string(k));
    for (int k = 0; k < 8; ++k) ExpectLine(r, '1', kZkx, '0', blank16, '1', "ZKX line " + std::to_string(k));
    for (int k = 0; k < 4; ++k)
        ExpectLine(r, '1', kZm, '0', k == 3 ? NameField("ZM4th") : blank16, k == 0 ? '0' : '1',
                   "ZM line " + std::to_string(k));
    for (int k = 0; k < 4; ++k) ExpectLine(r, '0', kZm4, '0', blank16, '1', "ZM4 line " + std::to_string(k));
    // Mode 3 and present: a link.
    for (int k = 0; k < 40; ++k)
        ExpectLine(r, '1', kZwn, '1', k == 39 ? NameField("W40") : blank16, '1', "ZWN line " + std::to_string(k));
    ExpectLine(r, '1', kZ1w, '0', NameField("IP1"), '1', "Z1W line");

    // 5: the 30 general settings.
    const SettingsData& s = settings_;
    r.Expect("1", 1, "autostart");
    r.Expect("1", 1, "startwithconsole");
    r.Expect("0", 1, "trey");
    r.ExpectText(s.storageRoot, 500, "storage root");
    r.ExpectNumber(s.databaseInUse, 1, "database switch");
    r.ExpectText(s.databaseFolder, 500, "database folder");
    r.Expect("1", 1, "constant");
    r.ExpectNumber(s.minimumLength, 10, "minimum length");
    r.ExpectNumber(s.retentionDays, 10, "retention");
    r.ExpectNumber(s.quotaPercent, 10, "quota");
    r.ExpectNumber(s.numberSource, 10, "number source");
    r.ExpectText(s.billingFolder, 500, "billing folder");
    r.ExpectNumber(s.recordRule, 10, "record rule");
    r.ExpectText(s.exclusionList, 500, "list 1");
    r.ExpectText(s.inclusionList, 500, "list 2");
    r.ExpectNumber(s.transferSplit, 10, "transfer split");
    r.ExpectNumber(s.logging, 1, "logging");
    r.ExpectText(s.hideList, 500, "hide list");
    for (const TargetFormat* f : {&s.zmTargetFormat, &s.otherTargetFormat}) {
        r.ExpectNumber(f->formatTag, 10, "format tag");
        r.ExpectNumber(f->avgBytesPerSec, 10, "bytes per second");
        r.ExpectNumber(f->channels, 10, "channels");
        r.ExpectNumber(f->bitsPerSample, 10, "bits");
        r.ExpectNumber(f->blockAlign, 10, "block alignment");
        r.ExpectNumber(f->samplesPerSec, 10, "sample rate");
    }

    // 6, 7: codec lists.
    for (bool zm : {true, false}) {
        const auto list = ExpectedCodecList(zm);
        EXPECT_FALSE(list.empty());
        for (const auto& e : list) {
            r.Expect("yes", 3, "codec marker");
            r.ExpectNumber(e.format.formatTag, 10, "codec tag");
            r.ExpectNumber(e.format.avgBytesPerSec, 10, "codec bytes per second");
            r.ExpectNumber(e.format.channels, 10, "codec channels");
            r.ExpectNumber(e.format.bitsPerSample, 10, "codec bits");
            r.ExpectNumber(e.format.blockAlign, 10, "codec block alignment");
            r.ExpectNumber(e.format.samplesPerSec, 10, "codec rate");
            r.ExpectText(e.tagName + " (" + e.formatName + ")", 100, "codec name");
        }
        r.Expect("no", 3, "codec list end");
    }

    // 8: ZWN and Z1W.
    r.ExpectCount(2, "network recorders");
    for (const bool z1w : {false, true}) {
        const std::string what = z1w ? "Z1W" : "ZWN";
        const std::string unset = z1w ? "65535" : "";
        r.Expect(z1w ? kZ1w : kZwn, 30, what + " DeviceId");
        r.Expect("00.01.02.03.04.05", 30, what + " MAC");
        r.Expect("127.0.0.1", 30, what + " IP");
        r.Expect("FA.FB.FC.FD.FE.FF", 30, what + " receiver MAC");
        r.Expect("10.1.2.3", 30, what + " receiver IP");
        r.Expect(z1w ? "2" : "3", 2, what + " mode");
        r.Expect("5004", 30, what + " source port");
        r.Expect(unset, 30, what + " destination port");
        r.Expect("600", 30, what + " maximum length");
        r.Expect(z1w ? "2" : "1", 30, what + " Port1");
        for (int p = 2; p <= 8; ++p) r.Expect(unset, 30, what + " Port" + std::to_string(p));
    }

    // 9: ZM4 with Line2 and Line6 only.
    r.ExpectCount(1, "ZM4 recorders");
    r.Expect(kZm4, 30, "ZM4 DeviceId");
    ExpectAddresses(r, "02.11.0A.1B.2C.55", "192.168.1.85", "ZM4");
    r.Expect("7000", 30, "ZM4 source port");
    r.Expect("7001", 30, "ZM4 destination port");
    r.Expect("3", 2, "ZM4 mode");
    for (int n = 1; n <= 8; ++n)
        r.ExpectText(n == 2 ? "/srv/вход2.wav" : n == 6 ? "/srv/out2.wav" : "", 500, "ZM4 Line" + std::to_string(n));
    for (int n = 5; n <= 8; ++n) r.Expect(n == 6 ? "12" : "0", 2, "ZM4 interval " + std::to_string(n));

    // 10: ZSX.
    r.ExpectCount(1, "ZSX recorders");
    r.Expect(kZsx, 30, "ZSX DeviceId");
    ExpectAddresses(r, "02.11.0A.1B.2C.3D", "192.168.1.61", "ZSX");
    r.Expect("5000", 30, "ZSX source port");
    r.Expect("5001", 30, "ZSX destination port");
    r.Expect("2", 2, "ZSX mode");
    r.Expect("3", 2, "ZSX line lengths");

    // 11: ZKX.
    r.ExpectCount(1, "ZKX recorders");
    r.Expect(kZkx, 30, "ZKX DeviceId");
    ExpectAddresses(r, "02.11.0A.1B.2C.44", "192.168.1.68", "ZKX");
    r.Expect("6000", 30, "ZKX source port");
    r.Expect("", 30, "ZKX destination port (unset)");
    r.Expect("1", 2, "ZKX mode");

    // 12: ZS idle values and keys, ZSX included.
    r.ExpectCount(2, "ZS recorders");
    r.Expect(kZsx, 30, "ZSX id");
    r.Expect("256", 3, "ZSX idle 1");
    r.Expect("256", 3, "ZSX idle 2");
    r.Expect("+", 1, "ZSX signal");
    r.Expect("0", 1, "ZSX key");
    r.Expect(kZs, 30, "ZS id");
    r.Expect("0", 3, "ZS idle 1");
    r.Expect("7", 3, "ZS idle 2");
    r.Expect("-", 1, "ZS signal");
    r.Expect("1", 1, "ZS key");

    // 13: ZM keys; 14: ZK keys, always "1".
    r.ExpectCount(2, "ZM keys");
    r.Expect(kZm, 30, "ZM key id");
    r.Expect("0", 1, "ZM key");
    r.Expect(kZm4, 30, "ZM4 key id");
    r.Expect("1", 1, "ZM4 key");
    r.ExpectCount(2, "ZK keys");
    r.Expect(kZk, 30, "ZK key id");
    r.Expect("1", 1, "ZK key");
    r.Expect(kZkx, 30, "ZKX key id");
    r.Expect("1", 1, "ZKX key");

    // 15: SQL Server settings.
    r.Expect(sqlShown ? "sqlhost" : "", 50, "SQL server");
    r.Expect(sqlShown ? "1" : "0", 1, "SQL authentication");
    r.Expect(sqlShown ? "sa" : "", 50, "SQL user");
    r.Expect(sqlShown ? "se=cret" : "", 50, "SQL password");
    EXPECT_TRUE(r.AtEnd()) << "bytes after the last field: " << reply.size() - r.at();
}

TEST_F(LoginTest, TheConfigurationDownloadHoldsTheFifteenSections) {
    StartServer();
    const std::string admin = Login("127.0.0.2", "admin", "admin pw");
    ASSERT_FALSE(admin.empty());
    CheckDump(admin, true);
    // No settings right: the SQL Server section is empty.
    const std::string op = Login("127.0.0.3", "operator", "op");
    ASSERT_FALSE(op.empty());
    CheckDump(op, false);
    // The second of two users of one name, the first inactive; it has the settings right.
    const std::string dup = Login("127.0.0.4", "dup", "dup");
    ASSERT_FALSE(dup.empty());
    CheckDump(dup, true);
}

TEST_F(LoginTest, WrongCredentialsGetZeroAndNoRegistration) {
    StartServer();
    struct Case {
        std::string name, password, why;
    };
    const Case cases[] = {
        {"admin", "wrong", "wrong password"},
        {"admin", "Admin pw", "password case"},
        {"Admin", "admin pw", "name case"},
        {"case", "pw", "name case of a legacy user"},
        {"operator", "OP", "legacy password case"},
        {"sleeper", "zzz", "inactive user"},
        {"nobody", "", "unknown user"},
        {"admin", "", "empty password"},
    };
    // Each from an address of its own: five failures from one address lock it out.
    int host = 20;
    for (const Case& c : cases) {
        const std::string from = "127.0.0." + std::to_string(host++);
        EXPECT_EQ(Login(from, c.name, c.password), "0") << c.why;
        EXPECT_FALSE(LinkTestWorks(from)) << c.why;
    }
    EXPECT_FALSE(fs::exists(root_.DataFolder() / "ondata"));
    EXPECT_FALSE(LinkTestWorks("127.0.0.2"));
    // The legacy user with its exact name and password.
    EXPECT_EQ(Login("127.0.0.2", "Case", "pw").substr(0, 1), "1");
}

TEST_F(LoginTest, AnEmptyUsersListGetsZero) {
    settings_.users.clear();
    ASSERT_TRUE(WriteSettingsDataFile(root_.DataFolder() / "data", settings_));
    StartServer();
    EXPECT_EQ(Login("127.0.0.2", "admin", "admin pw"), "0");
    EXPECT_EQ(Login("127.0.0.2", "", ""), "0");
}

TEST_F(LoginTest, ALoginRegistersTheConsoleAndAReloginReplacesItsUserInPlace) {
    StartServer();
    EXPECT_FALSE(LinkTestWorks("127.0.0.2"));
    ASSERT_EQ(Login("127.0.0.2", "admin", "admin pw").substr(0, 1), "1");
    EXPECT_TRUE(LinkTestWorks("127.0.0.2"));
    EXPECT_FALSE(LinkTestWorks("127.0.0.3"));
    ASSERT_EQ(Login("127.0.0.3", "operator", "op").substr(0, 1), "1");
    EXPECT_TRUE(LinkTestWorks("127.0.0.3"));
    const auto ondata = [](std::initializer_list<std::pair<std::string, std::string>> entries) {
        std::string out;
        for (const auto& [address, user] : entries)
            out += char(address.size()) + address + char(user.size()) + user;
        return out;
    };
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "ondata"), ondata({{"127.0.0.2", "admin"}, {"127.0.0.3", "operator"}}));
    ASSERT_EQ(Login("127.0.0.2", "dup", "dup").substr(0, 1), "1");
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "ondata"), ondata({{"127.0.0.2", "dup"}, {"127.0.0.3", "operator"}}));
    // A failed login changes nothing.
    EXPECT_EQ(Login("127.0.0.3", "admin", "nope"), "0");
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "ondata"), ondata({{"127.0.0.2", "dup"}, {"127.0.0.3", "operator"}}));
}

TEST_F(LoginTest, AConsoleThatLeavesDuringTheDownloadIsNotRegistered) {
    StartServer();
    {
        auto c = ConnectFrom("127.0.0.2", base_);
        ASSERT_TRUE(c.WriteAll(LoginBytes("admin", "admin pw")));
        const linger reset{1, 0};
        ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        c.Close();
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(fs::exists(root_.DataFolder() / "ondata"));
    EXPECT_EQ(Login("127.0.0.3", "operator", "op").substr(0, 1), "1");
    EXPECT_TRUE(server_.running());
}

// Resident memory of a process in kB, from /proc.
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(LoginTest, TwentyLoginsAtOnceAllSucceedWithinTheMemoryBound) {
    StartServer();
    std::atomic<bool> running{true};
    std::atomic<long> peakKb{0};
    std::thread sampler([&] {
        while (running) {
            peakKb = std::max(peakKb.load(), ResidentKb(server_.pid()));
            std::this_thread::sleep_for(5ms);
        }
    });
    // Every console connected first, then the twenty requests sent in one go,
    // so that they all wait in the server at once.
    std::vector<Connection> connections;
    for (int i = 0; i < 20; ++i) connections.push_back(ConnectFrom("127.0.0." + std::to_string(10 + i), base_));
    for (auto& c : connections) ASSERT_TRUE(c.WriteAll(LoginBytes("admin", "admin pw")));
    std::vector<std::string> replies(20);
    std::vector<std::thread> consoles;
    for (int i = 0; i < 20; ++i) consoles.emplace_back([&, i] { replies[i] = ReadUntilClosed(connections[i], 60s); });
    for (auto& t : consoles) t.join();
    running = false;
    sampler.join();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(replies[i].substr(0, 1), "1") << "console " << i;
    for (int i = 1; i < 20; ++i) EXPECT_EQ(replies[i], replies[0]);
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 400L * 1024) << "peak resident memory " << peakKb << " kB";
    std::printf("qvhttp peak resident memory during 20 logins: %ld kB\n", peakKb.load());
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(LinkTestWorks("127.0.0." + std::to_string(10 + i)));
}

}  // namespace
}  // namespace qv::test
