// The device page's requests against the real qvhttp of a throwaway
// installation: the control files the server leaves for the capture service
// in QVService/ after the parameter writes and the search, and the
// AnnouncementFiles after a save of the eight announcements, byte for byte.
// No capture service runs; the test plays it where an answer is needed.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/device_slot_file.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "common/text.h"
#include "console/devices/params/announcements.h"
#include "console/devices/params/device_removal.h"
#include "console/devices/params/device_search.h"
#include "console/devices/params/idle_values.h"
#include "console/devices/params/param_panels.h"
#include "tests/console/params/panel_texts.h"
#include "tests/console/params/test_host.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

namespace qvconsole::devices::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

const std::string kZwn = "KOLVEN_ZW000008";
const std::string kZ1w = "KOLVEN_Z1WK0009";
const std::string kZkx = "KOLVEN_ZK0X0011";
const std::string kZm4 = "KOLVEN_ZM400004";
const std::string kZs = "KOLVEN_ZS000001";
const std::string kSetterAddress = "127.0.0.2";

class ServerRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = qv::test::FreePortBase();
        auto settings = qv::ReadSettingsDataFile(root_.DataFolder() / "data");
        ASSERT_TRUE(settings) << settings.error().message;
        settings->users = {{"admin", "admin pw", "", "", 1, 1, 1, 1}, {"setter", "set", "", "", 1, 0, 1, 0}};
        ASSERT_TRUE(qv::WriteSettingsDataFile(root_.DataFolder() / "data", *settings));
        const fs::path systemctl = root_.root() / "systemctl";
        qv::test::WriteExecutable(systemctl, "#!/bin/sh\necho disabled\nexit 1\n");
        fs::create_directories(root_.ServiceFolder());
        ASSERT_TRUE(qv::WriteSqlServerIni(root_.DataFolder() / "sql server.ini", {}));
        server_ = root_.Start("qvhttp", {},
                              {{"QV_PORT_BASE", std::to_string(base_)},
                               {"QV_IO_TIMEOUT_MS", "5000"},
                               {"QV_SYSTEMCTL", systemctl.string()}});
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running()) << ReadFileBytes(root_.root() / "qvhttp.out");
        // The server gives the settings right by the console's address: log in from it.
        auto login = qv::test::ConnectFrom(kSetterAddress, base_);
        ASSERT_TRUE(login.WriteAll(std::string("a\0", 2) + qv::FieldBytes("setter", 100) + qv::FieldBytes("set", 100)));
        ASSERT_NE(qv::test::ReadUntilClosed(login, 40s).substr(0, 1), "0");
        client_ = std::make_unique<TcpRequestClient>("127.0.0.1", base_, kSetterAddress);
        requests_ = std::make_unique<DeviceRequests>(*client_);
    }

    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }
    fs::path Control(const std::string& name) const { return root_.ServiceFolder() / name; }

    // Plays the capture service: once `control` appears, writes the recorder's answer file.
    std::future<void> AnswerWhenHandedOver(const std::string& control, const std::string& answerName) {
        return std::async(std::launch::async, [=, this] {
            if (!WaitUntil([&] { return fs::exists(Control(control)); }, 20s)) return;
            qv::test::WriteFileBytes(root_.DataFolder() / answerName, std::string(32, '\x01'));
        });
    }

    qv::test::InstallRoot root_;
    std::uint16_t base_ = 0;
    qv::test::ChildProcess server_;
    RecordingHost host_;
    std::unique_ptr<TcpRequestClient> client_;
    std::unique_ptr<DeviceRequests> requests_;
};

std::string AsBytes(const auto& block) { return std::string(block.begin(), block.end()); }

TEST_F(ServerRequestsTest, ParameterWritesLeaveTheControlFilesOfEachKind) {
    const NetworkPanelTexts net = GoodNetworkTexts();
    NetworkNumbers numbers;
    numbers.ports = {1, 2, 3, 4, 5, 6, 7, kUnsetValue};
    numbers.srcPort = 5520;
    numbers.dstPort = 5521;
    numbers.maxLength = 2000;
    const auto zwnBlock = BuildZwnParamBlock(net.mac, "192.168.0.10", net.receiverMac, net.receiverIpv4, 2, numbers);
    ASSERT_TRUE(zwnBlock);

    // ZWN: 00..07 and the 245 bytes. Nothing answers, so the write is reported failed.
    NetworkParamPanel(host_, *requests_, NetworkKind::ZWN).Save(kZwn, net);
    EXPECT_EQ(host_.messages, std::vector<std::string>{"Ошибка записи данных."});
    EXPECT_EQ(Hex(ReadFileBytes(Control("stoprec" + kZwn))), Hex(Bytes("00 01 02 03 04 05 06 07") + AsBytes(*zwnBlock)));
    EXPECT_FALSE(host_.ParamExchangeFlag);

    // Z1W: the first 45 bytes and seven zeros (its mode is always Ethernet).
    host_.messages.clear();
    NetworkParamPanel(host_, *requests_, NetworkKind::Z1W).Save(kZ1w, net);
    EXPECT_EQ(host_.messages, std::vector<std::string>{"Ошибка записи данных."});
    EXPECT_EQ(Hex(ReadFileBytes(Control("stoprec" + kZ1w))), Hex(AsBytes(*zwnBlock).substr(0, 45) + std::string(7, '\0')));

    // ZKX, answered by the "service": no message. ZM4 unanswered.
    UsbPanelTexts usb = GoodUsbTexts();
    host_.messages.clear();
    auto answered = AnswerWhenHandedOver("stoprec" + kZkx, kZkx);
    UsbParamPanel(host_, *requests_, UsbKind::ZKX).Save(kZkx, usb);
    answered.get();
    EXPECT_TRUE(host_.messages.empty()) << host_.messages.front();
    EXPECT_EQ(Hex(ReadFileBytes(Control("stoprec" + kZkx))),
              "06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 19 94 "
              "15 90 15 91 01 0F 90 90 90 90 00 00 00 00 00 00 00 00");
    UsbParamPanel(host_, *requests_, UsbKind::ZM4).Reset(kZm4, usb);
    EXPECT_EQ(host_.messages, std::vector<std::string>{"Ошибка записи данных."});
    EXPECT_EQ(Hex(ReadFileBytes(Control("stoprec" + kZm4))),
              "06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 9C 30 "
              "00 00 00 00 01 0F 90 90 90 90 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(host_.errors.empty());
}

std::string AnnouncementFile(const std::string& utf8Path, std::uint8_t delay) {
    const std::string path = qv::Utf8ToCp1251(utf8Path);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((path.size() >> (8 * i)) & 0xFF);
    return out + path + static_cast<char>(delay);
}

TEST_F(ServerRequestsTest, AnnouncementsAndSearchLeaveTheirFiles) {
    const fs::path line2 = root_.DataFolder() / (kZm4 + "Line2");
    qv::test::WriteFileBytes(line2, AnnouncementFile("/old.wav", 0));
    AnnouncementRows rows;
    rows.paths = {"/srv/Приветствие.wav", "", "", "", "/srv/out1.wav", "", "", "/srv/out4.wav"};
    rows.delays = {"7", "0", "0", "99"};
    Announcements(host_, *requests_).Save(kZm4, rows);
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_TRUE(host_.errors.empty());
    const fs::path line8 = root_.DataFolder() / (kZm4 + "Line8");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(line8) && !fs::exists(line2); }, 20s)) << Log();
    EXPECT_EQ(Hex(ReadFileBytes(root_.DataFolder() / (kZm4 + "Line1"))), Hex(AnnouncementFile("/srv/Приветствие.wav", 0)));
    EXPECT_EQ(Hex(ReadFileBytes(root_.DataFolder() / (kZm4 + "Line5"))), Hex(AnnouncementFile("/srv/out1.wav", 7)));
    EXPECT_EQ(Hex(ReadFileBytes(line8)), Hex(AnnouncementFile("/srv/out4.wav", 99)));
    for (int n : {3, 4, 6, 7}) EXPECT_FALSE(fs::exists(root_.DataFolder() / (kZm4 + "Line" + std::to_string(n)))) << n;

    struct NoWindow final : ProgressWindow {
        void SetCaption(const std::string&) override {}
        void SetBar(int) override {}
        void Show() override {}
        void Hide() override {}
    } window;
    struct NoTimer final : ProgressTimer {
        void Start(std::chrono::milliseconds) override {}
        void Stop() override {}
    } timer;
    DeviceSearch(host_, *requests_, window, timer).Start();
    const fs::path search = Control("stopreaKOLVEN_Z1W00000");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(search); }, 20s)) << Log();
    EXPECT_EQ(Hex(ReadFileBytes(search)), "01");
    EXPECT_TRUE(host_.errors.empty());
}

// Offsets in a ZS slot record.
constexpr std::size_t kIdAt = 5, kIdle1At = 21, kIdle2At = 23, kFirstNameAt = 27, kLearnAt = 63;

TEST_F(ServerRequestsTest, IdleValuesAreLearntAndStoredAndARemovedZsIsBlanked) {
    const fs::path slots = root_.DataFolder() / "ZS";
    const std::size_t recordSize = qv::SlotLayout(qv::SlotFileKind::ZS).recordSize;
    std::string zs = qv::NewSlotFileContent(qv::SlotFileKind::ZS);
    const std::size_t record = 2 * recordSize;
    zs.replace(record + 3, 1, "-");  // unplugged
    zs.replace(record + kIdAt, 15, kZs);
    zs.replace(record + kFirstNameAt, 16, "Reception       ");
    qv::test::WriteFileBytes(slots, zs);
    auto slot = [&](std::size_t offset, std::size_t n) { return ReadFileBytes(slots).substr(record + offset, n); };

    // Detect: the "service" sees the learn mark and writes the idle pattern 2A D5.
    auto learnt = std::async(std::launch::async, [&] {
        if (!WaitUntil([&] { return slot(kLearnAt, 1) == "+"; }, 20s)) return;
        qv::test::WriteFileBytes(root_.DataFolder() / ("1" + kZs), Bytes("2A D5"));
    });
    IdleValues idle(host_, *requests_);
    IdleValueTexts texts;
    const std::vector<std::string> names{"Reception", ""};
    idle.Detect(kZs, names, texts);
    learnt.get();
    EXPECT_EQ(texts, (IdleValueTexts{"42", "213"}));
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_TRUE(host_.errors.empty());

    // Save: bytes 21 and 23 of the recorder's record.
    idle.Save(kZs, {" 17 ", "200"});
    ASSERT_TRUE(WaitUntil([&] { return slot(kIdle1At, 1) == "\x11" && slot(kIdle2At, 1) == "\xC8"; }, 20s))
        << Hex(slot(kIdle1At, 3));
    EXPECT_TRUE(host_.messages.empty());

    // Removal: the DeviceId and the line names become blanks.
    DevicePageModel page;
    page.blocks = {{kZs, -1, 601}};
    page.rowDevices.assign(30, kZs);
    page.cells.resize(30);
    const auto step = DeviceRemoval(host_, *requests_).Remove(kZs, page, {});
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->noDevicesLeft);
    ASSERT_TRUE(WaitUntil([&] { return slot(kIdAt, 15) == std::string(15, ' '); }, 20s)) << slot(kIdAt, 15);
    for (std::size_t line = 0; line < 30; ++line) EXPECT_EQ(slot(kFirstNameAt + 19 * line, 16), std::string(16, ' ')) << line;
    EXPECT_TRUE(host_.errors.empty());
}

}  // namespace
}  // namespace qvconsole::devices::test
