// The device page's actions on the installed console: qvconsole runs as its
// own process under Xvfb and is driven through the accessibility bus, one
// step of atspi/actions_steps.py at a time, while the test reads what the
// recorders, the simulator and the files make of it and saves the screen at
// each step (installed-actions-<step>.png in the console shots folder, with
// the accessible tree as the script saw it when a step fails).
//
//  - With qvservice reading the recorders qvsim serves: the ZSX of
//    zsx-calls.scn in USB mode takes 192.168.0.10, 00.11.22.33.44.55,
//    192.168.0.1, 5520 and 5521; "СОХРАНИТЬ" sends them as the 49-byte block
//    (checksum 19 94) and they come back in its answer file; "ОТМЕНА" after
//    clearing the edits fills them again; "СБРОС" sends the reset block
//    (9A F0) and empties them. "АВТООПРЕДЕЛЕНИЕ МСК" on the trunk of
//    zs-learn.scn shows 42 and 213 and "СОХРАНИТЬ МСК" writes them into its
//    slot record.
//  - A ZS registered in the slot file that no recorder answers for is
//    removed after its question: its DeviceId and names are blank in the
//    slot file and the block below it moves up 600 px.
//  - With qvhttp alone: the search leaves its control file for the capture
//    service and the progress window hides after about ten seconds; the ZKX
//    and ZM4 saves leave their 49-byte control files; announcements chosen
//    in the file dialog and saved are the ZM4's files LineN byte for byte.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <iostream>
#include <initializer_list>
#include <memory>
#include <utility>

#include "common/announcement_file.h"
#include "common/device_slot_file.h"
#include "common/settings_data_file.h"
#include "tests/console/support/hex_bytes.h"
#include "tests/console/support/installed_console.h"
#include "tests/console/support/zs_installation.h"
#include "tests/e2e/console_service_fixture.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using qvconsole::test::Bytes;
using qvconsole::test::Hex;
using qvconsole::test::InstalledConsole;
using qvconsole::test::ScriptRun;

const std::string kAbsent = "KOLVEN_ZS000009";  // registered, served by no recorder
const std::string kZsx = "KOLVEN_ZS0X0001";     // the ZSX of zsx-calls.scn
const std::string kTrunk = "KOLVEN_ZS000004";   // the idle trunk of zs-learn.scn
const std::string kKeeper = "KOLVEN_ZS000008";  // idles for ten minutes: qvsim serves on meanwhile

// The serial a block's title shows: the DeviceId without "KOLVEN_".
QString Serial(const std::string& id) { return QString::fromStdString(id.substr(7, 8)); }

// The console of a test and its steps; the screenshots are installed-actions-*.png.
std::unique_ptr<qvconsole::test::ConsoleSteps> StartConsole(InstallRoot& root, std::uint16_t portBase) {
    return std::make_unique<qvconsole::test::ConsoleSteps>(root, portBase, "actions_steps.py",
                                                           QString(QV_CONSOLE_SHOTS) + "/installed-actions-");
}

class InstalledConsoleActions : public ConsoleServiceTest {
protected:
    void SetUp() override {
        ConsoleServiceTest::SetUp();
        if (HasFatalFailure()) return;
        auto zs = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zs) << zs.error().message;
        ASSERT_TRUE(zs->WriteText(0, SlotField::DeviceId, 0, kAbsent));
        for (std::uint32_t k = 0; k < 30; ++k)
            ASSERT_TRUE(zs->WriteText(0, SlotField::LineName, k, "Склад " + std::to_string(k + 1)));
        ASSERT_TRUE(zs->WriteText(1, SlotField::DeviceId, 0, kZsx));
        ASSERT_TRUE(zs->WriteText(2, SlotField::DeviceId, 0, kTrunk));
        ASSERT_TRUE(zs->WriteText(2, SlotField::LineName, 0, "T1"));  // learning asks for named lines
        ASSERT_TRUE(zs->WriteText(3, SlotField::DeviceId, 0, kKeeper));
        // qvsim ends when its last scenario does, and its recorders go with it.
        const fs::path keeper = root_.root() / "keeper.scn";
        WriteFileBytes(keeper, "device " + kKeeper + " ZS\nidle 54 54\nat 600 end\n");
        StartSim({bus_.string(), SourcePath("sim/scenarios/zsx-calls.scn").string(),
                  SourcePath("sim/scenarios/zs-learn.scn").string(), keeper.string()});
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_) && std::distance(fs::directory_iterator(bus_), {}) >= 3; },
                              kPatience));
        StartServiceAndServer();
        if (HasFatalFailure()) return;
        driver_ = StartConsole(root_, base_);
        ASSERT_TRUE(driver_->console().started()) << driver_->console().error();
        ASSERT_TRUE(Step({"login", "admin", "admin pw", "127.0.0.1"}).ok());
    }
    void TearDown() override {
        if (HasFailure())
            std::cerr << "--- QVService.log\n"
                      << Log() << "\n--- QVHttp.log\n"
                      << HttpLog() << "\n--- sim.log\n"
                      << SimLog() << "\n--- qvconsole\n"
                      << (driver_ ? driver_->console().Output() : std::string()) << "\n";
        driver_.reset();
        ConsoleServiceTest::TearDown();
    }

    ScriptRun Step(const QStringList& args) { return driver_->Step(args); }
    QString Read(const std::string& id, const QString& name) { return Step({"read", Serial(id), name}).Value(name); }
    void Shot(const QString& step) { driver_->Shot(step); }


    std::unique_ptr<qvconsole::test::ConsoleSteps> driver_;
};

TEST_F(InstalledConsoleActions, ZsxParametersAndIdleValues) {
    const QString zsx = Serial(kZsx);
    // The recorder's first answer reached the block: its own MAC shows.
    ASSERT_TRUE(Step({"expect", zsx, "MAC-адрес KOLVEN", "00.4B.4F.4C.00.01"}).ok());
    EXPECT_EQ(Read(kZsx, "IP KOLVEN"), "192.168.0.20");
    ASSERT_TRUE(Step({"choose", zsx, "Передача данных", "USB"}).ok());
    ASSERT_TRUE(Step({"set", zsx, "IP KOLVEN=192.168.0.10", "MAC-адрес получателя данных=00.11.22.33.44.55",
                      "IP получателя данных=192.168.0.1", "Src Port=5520", "Dst Port=5521"})
                    .ok());
    Step({"show", zsx, "Передача данных"});
    Shot("zsx-typed");
    ASSERT_TRUE(Step({"press", zsx, "СОХРАНИТЬ"}).ok());
    const std::string head = "06 05 04 03 02 01 50 52 4F 00 4B 4F 4C 00 01 C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 "
                             "19 94 15 90 15 91 01";
    ASSERT_TRUE(WaitUntil([&] { return SimCount(kZsx, "host wrote 49 byte(s): " + head) == 1; }, 30s)) << SimLog();
    // The recorder's answer, kept as its DeviceAnswerFile: the block's bytes 9..35.
    const std::string answer = "00 4B 4F 4C 00 01 C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 19 94 15 90 15 91 01";
    ASSERT_TRUE(WaitUntil([&] { return Hex(ReadFileBytes(root_.DataFolder() / kZsx).substr(0, 27)) == answer; }, 30s))
        << Hex(ReadFileBytes(root_.DataFolder() / kZsx));
    Shot("zsx-saved");

    // ОТМЕНА after clearing the edits fills them from the answer file.
    ASSERT_TRUE(Step({"set", zsx, "IP KOLVEN=", "MAC-адрес получателя данных=", "IP получателя данных=", "Src Port=",
                      "Dst Port="})
                    .ok());
    Shot("zsx-cleared");
    ASSERT_TRUE(Step({"press", zsx, "ОТМЕНА"}).ok());
    for (const auto& [name, value] : std::initializer_list<std::pair<QString, QString>>{
             {"IP KOLVEN", "192.168.0.10"},
             {"MAC-адрес получателя данных", "00.11.22.33.44.55"},
             {"IP получателя данных", "192.168.0.1"},
             {"Src Port", "5520"},
             {"Dst Port", "5521"}})
        EXPECT_TRUE(Step({"expect", zsx, name, value}).ok());
    EXPECT_EQ(Read(kZsx, "Передача данных"), "USB");
    Shot("zsx-read");

    // СБРОС sends the default block and empties the edits.
    ASSERT_TRUE(Step({"press", zsx, "СБРОС"}).ok());
    const std::string reset = "06 05 04 03 02 01 50 52 4F 00 4B 4F 4C 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                              "9A F0";
    EXPECT_TRUE(WaitUntil([&] { return SimCount(kZsx, "host wrote 49 byte(s): " + reset) == 1; }, 30s)) << SimLog();
    EXPECT_TRUE(Step({"expect", zsx, "IP KOLVEN", ""}).ok());
    EXPECT_TRUE(Step({"expect", zsx, "Src Port", ""}).ok());
    Shot("zsx-reset");

    // The trunk's idle values, learnt and saved.
    const QString trunk = Serial(kTrunk);
    Step({"show", trunk});
    ASSERT_TRUE(Step({"press", trunk, "АВТООПРЕДЕЛЕНИЕ МСК"}).ok());
    EXPECT_TRUE(Step({"expect", trunk, "МСК1:", "42"}).ok());
    EXPECT_TRUE(Step({"expect", trunk, "МСК2:", "213"}).ok());
    Shot("idle-learnt");
    ASSERT_TRUE(DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update)
                    ->WriteByte(2, SlotField::IdleByte1, 0, 0));
    ASSERT_TRUE(Step({"press", trunk, "СОХРАНИТЬ МСК"}).ok());
    EXPECT_TRUE(WaitUntil([&] { return SlotByte(2, SlotField::IdleByte1) == 0x2A && SlotByte(2, SlotField::IdleByte2) == 0xD5; },
                          30s))
        << SlotByte(2, SlotField::IdleByte1) << " " << SlotByte(2, SlotField::IdleByte2);
    Shot("idle-saved");
}

TEST_F(InstalledConsoleActions, RemovingAnUnansweredZs) {
    const QString absent = Serial(kAbsent), zsx = Serial(kZsx);
    ASSERT_TRUE(Step({"expect-state", absent, "ОТКЛЮЧЕНО"}).ok());
    const int before = Step({"title", zsx}).Value("y").toInt();
    Shot("removal-before");
    ASSERT_TRUE(Step({"press", absent, "УДАЛИТЬ"}).ok());
    const ScriptRun question = Step({"answer", "Да|Yes"});
    ASSERT_TRUE(question.ok());
    EXPECT_EQ(question.Value("text"), "Вы действительно хотите удалить устройство из конфигурации?")
        << question.output.toStdString();
    EXPECT_EQ(question.Value("caption"), "Подтверждение удаления устройства") << question.output.toStdString();
    ASSERT_TRUE(Step({"gone", absent}).ok());
    EXPECT_TRUE(WaitUntil([&] { return SlotText(0, SlotField::DeviceId, 0).empty(); }, 30s))
        << SlotText(0, SlotField::DeviceId, 0);
    for (std::uint32_t k = 0; k < 30; ++k) EXPECT_EQ(SlotText(0, SlotField::LineName, k), "") << k;
    EXPECT_EQ(SlotText(1, SlotField::DeviceId, 0), kZsx);
    EXPECT_EQ(SlotText(2, SlotField::DeviceId, 0), kTrunk);
    EXPECT_EQ(Step({"title", zsx}).Value("y").toInt(), before - 600);
    Shot("removal-after");
}

// qvhttp alone on a throwaway installation with a ZM4 and a ZKX, their
// answer files and two announcements; the administrator logged in.
class InstalledConsolePanels : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "right pw";
    const std::string kZm4 = "KOLVEN_ZM4X0005", kZkx = "KOLVEN_ZK0X0003";

    void SetUp() override {
        const fs::path data = root_.DataFolder();
        ASSERT_TRUE(qvconsole::test::PrepareZsInstallation(root_, "Administrator", kPassword, "KOLVEN_ZS100300"));
        WriteFileBytes(data / "ZS", NewSlotFileContent(SlotFileKind::ZS));
        WriteFileBytes(data / "ZM", SlotFile(SlotFileKind::ZM, kZm4));
        WriteFileBytes(data / "ZK", SlotFile(SlotFileKind::ZK, kZkx));
        WriteFileBytes(data / kZkx, UsbAnswer(12, 1));
        WriteFileBytes(data / kZm4, UsbAnswer(13, 2));
        WriteFileBytes(AnnouncementFile(1), Announcement("/wav/in1.wav", 0));
        WriteFileBytes(AnnouncementFile(5), Announcement("/wav/out1.wav", 7));
        // The file the operator picks in the dialog.
        wav_ = root_.root() / "wav" / "Приветствие 2.wav";
        fs::create_directories(wav_.parent_path());
        fs::copy_file(SourcePath("sim/scenarios/voice-snippet.wav"), wav_);
        const std::uint16_t base = FreePortBase();
        server_ = root_.Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base)}});
        ASSERT_TRUE(WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, 60s)) << HttpLog();
        driver_ = StartConsole(root_, base);
        ASSERT_TRUE(driver_->console().started()) << driver_->console().error();
        ASSERT_TRUE(Step({"login", "Administrator", kPassword, "127.0.0.1"}).ok());
    }
    void TearDown() override {
        driver_.reset();
        server_.Stop();
    }

    // A slot file whose first record holds `id`, present.
    static std::string SlotFile(SlotFileKind kind, const std::string& id) {
        std::string content = NewSlotFileContent(kind);
        content.replace(3, 1, "+");
        content.replace(5, 15, id);
        return content;
    }
    // A ZKX or ZM4 answer (32 bytes): MAC 02.11.0A.1B.2C.3D, the IPv4 ending in
    // `last`, receiver 00.11.22.33.44.55 at 192.168.0.1, Src 5520, Dst 5521, `mode`.
    static std::string UsbAnswer(int last, int mode) {
        return Bytes("02 11 0A 1B 2C 3D C0 A8 00") + char(last) +
               Bytes("00 11 22 33 44 55 C0 A8 00 01 00 00 15 90 15 91") + char(mode) + Bytes("0F 00 00 00 00");
    }
    static std::string Announcement(const std::string& path, std::uint8_t delay) {
        return BuildAnnouncementFile({path, delay}).value_or("<unbuildable>");
    }
    fs::path AnnouncementFile(int n) const { return root_.DataFolder() / (kZm4 + "Line" + std::to_string(n)); }
    fs::path ControlFile(const std::string& id) const { return root_.ServiceFolder() / ("stoprec" + id); }
    std::string HttpLog() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }

    ScriptRun Step(const QStringList& args) { return driver_->Step(args); }
    void Shot(const QString& step) { driver_->Shot(step); }

    InstallRoot root_;
    ChildProcess server_;
    fs::path wav_;
    std::unique_ptr<qvconsole::test::ConsoleSteps> driver_;
};

TEST_F(InstalledConsolePanels, SearchUsbSavesAndAnnouncements) {
    // The search: its control file for the capture service, the progress
    // window for 101 ticks of 100 ms.
    const fs::path search = root_.ServiceFolder() / "stopreaKOLVEN_Z1W00000";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Step({"menu", "ПОИСК ZWN-K УСТРОЙСТВ"}).ok());
    ASSERT_TRUE(Step({"window", "Подождите, идет поиск устройств..."}).ok());
    Shot("search");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(search); }, 20s));
    EXPECT_EQ(ReadFileBytes(search), std::string("\x01", 1));
    ASSERT_TRUE(Step({"hidden", "Подождите, идет поиск устройств..."}).ok());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 10s);
    EXPECT_LT(took, 40s);

    // The ZKX's and the ZM4's saves: the server, with no capture service to
    // take the control file, reports the recorder unwritten once the file is
    // left. The recorders' own MACs end in their serials' octets.
    struct Save {
        std::string id, ipBefore, block;
    };
    const std::string tail = " 15 90 15 91 ";
    for (const Save& save : std::initializer_list<Save>{
             {kZkx, "192.168.0.12",
              "06 05 04 03 02 01 50 52 4F 02 11 0A 1B 00 03 C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 19 94" + tail +
                  "01 0F 90 90 90 90 00 00 00 00 00 00 00 00"},
             {kZm4, "192.168.0.13",
              "06 05 04 03 02 01 50 52 4F 02 11 0A 1B 00 05 C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 1A D4" + tail +
                  "02 0F 90 90 90 90 00 00 00 00 00 00 00 00"}}) {
        const QString serial = Serial(save.id);
        SCOPED_TRACE(save.id);
        ASSERT_TRUE(Step({"panel", serial}).ok());
        ASSERT_TRUE(Step({"expect", serial, "IP KOLVEN", QString::fromStdString(save.ipBefore)}).ok());
        ASSERT_TRUE(Step({"set", serial, "IP KOLVEN=192.168.0.10"}).ok());
        Shot("typed-" + serial);
        ASSERT_TRUE(Step({"press", serial, "СОХРАНИТЬ"}).ok());
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(ControlFile(save.id)); }, 20s));
        const ScriptRun message = Step({"message"});
        EXPECT_EQ(message.Value("text"), "Ошибка записи данных.") << message.output.toStdString();
        EXPECT_EQ(Hex(ReadFileBytes(ControlFile(save.id))), save.block);
    }

    // Announcements: line 2 incoming chosen in the file dialog, line 1
    // incoming emptied, line 1 outgoing delayed 9 s.
    const QString zm4 = Serial(kZm4);
    ASSERT_TRUE(Step({"panel", zm4}).ok());
    ASSERT_TRUE(Step({"expect", zm4, "Сообщение в линию 1 для вх.:", "/wav/in1.wav"}).ok());
    ASSERT_TRUE(Step({"click", zm4, "Сообщение в линию 2 для вх.: +"}).ok());
    const ScriptRun picked = Step({"pick", QString::fromStdString(wav_.string())});
    ASSERT_TRUE(picked.ok());
    EXPECT_TRUE(picked.Value("types").contains("*.wav")) << picked.output.toStdString();
    ASSERT_TRUE(Step({"expect", zm4, "Сообщение в линию 2 для вх.:", QString::fromStdString(wav_.string())}).ok());
    ASSERT_TRUE(Step({"press", zm4, "Сообщение в линию 1 для вх.: -"}).ok());
    ASSERT_TRUE(Step({"set", zm4, "Сообщение в линию 1 для исх. через сек:=9"}).ok());
    Shot("zm4-chosen");
    ASSERT_TRUE(Step({"press", zm4, "СОХРАНИТЬ СООБЩЕНИЯ"}).ok());
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(AnnouncementFile(1)); }, 20s));
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(AnnouncementFile(2)) == Announcement(wav_.string(), 0); }, 20s))
        << Hex(ReadFileBytes(AnnouncementFile(2)));
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFileBytes(AnnouncementFile(5)) == Announcement("/wav/out1.wav", 9); }, 20s))
        << Hex(ReadFileBytes(AnnouncementFile(5)));
    for (int n : {3, 4, 6, 7, 8}) EXPECT_FALSE(fs::exists(AnnouncementFile(n))) << n;
    Shot("zm4-saved");
}

}  // namespace
}  // namespace qv::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
