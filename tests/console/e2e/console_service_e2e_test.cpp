// The console's device page through the whole installation: the installed
// qvservice (which starts qvmanager and qvhttp) reads the recorders qvsim
// serves on the simulated bus, and the console's window (the real main
// window and device page, in this process, under Xvfb, its live player on a
// PulseAudio null sink of the test's own) logs in to that qvhttp.
//
//  - The ZS and the ZSX blocks show their title, "ПОДКЛЮЧЕНО", "Да" and a
//    data quality of 100 beside 30 rows each.
//  - A name typed into row 5 reaches the ZS's slot record; the next call on
//    line 5 marks the row busy (green) and is stored under that name.
//  - Listening on row 5 brings that call's audio to the sink; switching it
//    off ends it.
//  - On the ZSX of zsx-calls.scn, in USB mode, the addresses and ports typed
//    and "СОХРАНИТЬ" reach qvsim as the 49-byte block (checksum 19 94) and
//    come back in its answer file; "ОТМЕНА" after clearing the edits fills
//    them from that file; "СБРОС" sends the reset block (9A F0).
//  - "АВТООПРЕДЕЛЕНИЕ МСК" on the trunk of zs-learn.scn (idling 2A D5) shows
//    42 and 213, and "СОХРАНИТЬ МСК" writes them into its slot record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cstdio>

#include "common/device_slot_file.h"
#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "tests/console/actions/sound_capture.h"
#include "tests/console/e2e/line5_recorders.h"
#include "tests/console/support/page_fixtures.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/visible_message.h"
#include "tests/e2e/console_service_fixture.h"

namespace qv::test {
namespace {

using qvconsole::LineTablePage;
using qvconsole::MainWindow;

const std::string& kZs = kLine5Zs;
const std::string& kZsx = kCallsZsx;
const std::string kTrunk = "KOLVEN_ZS000004";  // the idle trunk of zs-learn.scn
constexpr int kZsRows = 0, kZsxRows = 30;

std::string Hex(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char h[4];
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", static_cast<unsigned char>(bytes[i]));
        text += h;
    }
    return text;
}

// Turns the event loop until `done` or `timeout`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

using qvconsole::test::VisibleMessage;

class ConsoleServiceE2e : public ConsoleServiceTest {
protected:
    void SetUp() override {
        ConsoleServiceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pulse().ok()) << pulse().error().toStdString();
        // The three recorders' records as the installation step leaves them:
        // the ZS's idle pair stored, one line of the trunk named (learning
        // asks for named lines), line 5 of the ZS not named yet.
        ASSERT_TRUE(WriteLine5Records(root_.DataFolder()));
        auto zs = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zs) << zs.error().message;
        ASSERT_TRUE(zs->WriteText(2, SlotField::DeviceId, 0, kTrunk));
        ASSERT_TRUE(zs->WriteText(2, SlotField::LineName, 0, "T1"));
        const fs::path file = WriteLine5Scenario(root_.root());
        StartSim({bus_.string(), file.string(), SourcePath("sim/scenarios/zsx-calls.scn").string(),
                  SourcePath("sim/scenarios/zs-learn.scn").string()});
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_) && std::distance(fs::directory_iterator(bus_), {}) >= 3; },
                              kPatience));
        StartServiceAndServer();
    }
    void TearDown() override {
        if (QMessageBox* box = VisibleMessage()) box->close();
        window_.reset();
        home_.reset();
        ConsoleServiceTest::TearDown();
    }
    static qvconsole::test::PulseSink& pulse() { return qvconsole::test::PulseSink::Shared(); }

    void LogIn() {
        home_ = qvconsole::test::FreshUserHome(ports_);
        ASSERT_TRUE(home_);
        ports_ = {base_, static_cast<std::uint16_t>(base_ + 1)};
        window_ = std::make_unique<MainWindow>(
            [](qvconsole::DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
            qvconsole::UserDataFolder(), root_.root(), ports_);
        window_->connectDialog()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->connectDialog()));
        window_->connectDialog()->edit1()->setText("admin");
        window_->connectDialog()->edit2()->setText("admin pw");
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::keyClick(window_->connectDialog()->edit3(), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return window_->isVisible(); }, 60s)) << HttpLog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->resize(1100, 900);
    }
    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    template <class W = QWidget>
    W* Control(char32_t letter, const std::string& id) {
        return Page().content()->findChild<W*>(QString::fromUcs4(&letter, 1) + QString::fromStdString(id));
    }
    QString Text(char32_t letter, const std::string& id) {
        auto* label = Control<QLabel>(letter, id);
        return label ? label->text() : QString("<none>");
    }
    QString Cell(int row, int column) {
        return Page().model()->data(Page().model()->index(row, column), Qt::DisplayRole).toString();
    }
    void Shot(const QString& name) {
        QTest::qWait(100);
        window_->grab().save(QString(QV_CONSOLE_SHOTS) + "/service-e2e-" + name + ".png");
    }
    std::vector<CallRow> Rows() const { return StoredCalls(root_.DataFolder()); }
    // Clicks an action button and waits until the page is enabled again.
    void RunAction(QPushButton* button) {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Page().widget()->isEnabled() && !window_->devicePageBusy(); }, 60s));
    }

    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(ConsoleServiceE2e, BlocksNamesCallsAndListening) {
    LogIn();
    ASSERT_EQ(Page().model()->rowCount(), 90);
    for (const std::string& id : {kZs, kZsx}) {
        EXPECT_EQ(Text(U'b', id).toStdString(), "СЕР. НОМЕР  " + id.substr(7, 8));
        EXPECT_TRUE(WaitFor([&] { return Text(U'i', id) == "ПОДКЛЮЧЕНО"; }, 60s)) << Text(U'i', id).toStdString();
        EXPECT_TRUE(WaitFor([&] { return Text(U'k', id) == "Да"; }, 60s)) << Text(U'k', id).toStdString();
        EXPECT_TRUE(WaitFor([&] { return Control<QProgressBar>(U'm', id)->value() == 100; }, 90s))
            << Control<QProgressBar>(U'm', id)->value();
    }
    for (int r = 0; r < 30; ++r) {
        EXPECT_EQ(Cell(kZsRows + r, 2), QString::number(r + 1));
        EXPECT_EQ(Cell(kZsxRows + r, 2), QString::number(r + 1));
        EXPECT_EQ(window_->lines().row(kZsRows + r).deviceId, kZs);
        EXPECT_EQ(window_->lines().row(kZsxRows + r).deviceId, kZsx);
    }
    Shot("blocks");

    // A name typed into row 5 reaches the slot record.
    QTableView* table = Page().table();
    QLineEdit* editor = qvconsole::test::OpenNameEditor(table, kZsRows + 4);
    ASSERT_TRUE(editor);
    qvconsole::test::TypeKeys(editor, "Касса 5");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return SlotText(0, SlotField::LineName, 4) == "Касса 5"; }, 30s))
        << SlotText(0, SlotField::LineName, 4);
    const std::size_t rowsBefore = Rows().size();

    // The next call on line 5: the row turns green while it lasts.
    ASSERT_TRUE(WaitFor([&] { return window_->lines().busy(kZsRows + 4); }, 60s)) << Log();
    const QVariant green = Page().model()->data(Page().model()->index(kZsRows + 4, 1), Qt::BackgroundRole);
    EXPECT_EQ(green.value<QBrush>().color(), QColor(170, 235, 170));
    EXPECT_FALSE(window_->lines().busy(kZsRows + 3));
    Shot("busy");

    // Listening on row 5 during the call brings its audio to the sink.
    ASSERT_TRUE(pulse().StartRecording());
    table->setCurrentIndex(Page().model()->index(kZsRows + 4, 0));
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(Cell(kZsRows + 4, 0), QString("вкл"));
    QString sinkFailure;
    QObject::connect(&window_->live(), &qvconsole::LiveListening::sinkFailed,
                     [&](const QString& why) { sinkFailure = why; });
    EXPECT_TRUE(WaitFor([&] { return window_->live().blocksPlayed() >= 3; }, 30s))
        << "blocks played: " << window_->live().blocksPlayed() << " " << sinkFailure.toStdString() << "\n"
        << HttpLog();
    QTest::qWait(500);
    const std::vector<std::int16_t> heard = pulse().StopRecording();
    // Off: the player stops; what the sink gets afterwards is silence.
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(Cell(kZsRows + 4, 0), QString("выкл"));
    QTest::qWait(1000);
    ASSERT_TRUE(pulse().StartRecording());
    QTest::qWait(2500);
    const std::vector<std::int16_t> after = pulse().StopRecording();
    const double loud = qvconsole::test::Energy(heard), quiet = qvconsole::test::Energy(after);
    EXPECT_GT(loud, 1e5) << "nothing was heard while listening";
    EXPECT_LT(quiet, loud / 100) << "the audio went on after the listening was switched off";

    // The call is stored under the new name once it ends.
    ASSERT_TRUE(WaitFor([&] { return CallStoredUnder(root_.DataFolder(), rowsBefore, "Касса 5"); }, 90s))
        << Log();
    EXPECT_TRUE(WaitFor([&] { return !window_->lines().busy(kZsRows + 4); }, 60s));
    for (const CallRow& r : Rows()) EXPECT_EQ(r.co, "Касса 5");
}

TEST_F(ConsoleServiceE2e, ZsxParametersAndIdleValues) {
    // The operator logs in at once: the recorder's first answer may be kept
    // before the login's dump is taken, while it is on its way or after the
    // window is up; the dump or the DevicePush that follows the answer fills
    // the block either way.
    LogIn();
    ASSERT_TRUE(WaitFor([&] { return Text(U'i', kZsx) == "ПОДКЛЮЧЕНО"; }, 60s));
    const auto& n = *Page().blocks().find(kZsx)->zsx;
    ASSERT_TRUE(WaitFor([&] { return n.save->isEnabled(); }, 60s));
    // The recorder's own MAC: the answer's MAC with the serial's octets last.
    EXPECT_TRUE(WaitFor([&] { return n.mac->text() == "00.4B.4F.4C.00.01"; }, 60s))
        << n.mac->text().toStdString() << "\n" << Hex(ReadFileBytes(root_.DataFolder() / kZsx));
    EXPECT_EQ(n.ipv4->text().toStdString(), "192.168.0.20");

    n.mode->setCurrentIndex(0);
    n.ipv4->setText("192.168.0.10");
    n.receiverMac->setText("00.11.22.33.44.55");
    n.receiverIpv4->setText("192.168.0.1");
    n.srcPort->setText("5520");
    n.dstPort->setText("5521");
    const std::string head = "06 05 04 03 02 01 50 52 4F 00 4B 4F 4C 00 01 C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 19 94 "
                             "15 90 15 91 01";
    RunAction(n.save);
    EXPECT_FALSE(VisibleMessage()) << (VisibleMessage() ? VisibleMessage()->text().toStdString() : "");
    ASSERT_TRUE(WaitFor([&] { return SimCount(kZsx, "host wrote 49 byte(s): " + head) == 1; }, 30s)) << SimLog();
    // The recorder's answer, kept as its DeviceAnswerFile: the block's bytes 9..35.
    const std::string answerHead =
        "00 4B 4F 4C 00 01 C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 19 94 15 90 15 91 01";
    ASSERT_TRUE(WaitFor([&] { return Hex(ReadFileBytes(root_.DataFolder() / kZsx).substr(0, 27)) == answerHead; }, 30s))
        << Hex(ReadFileBytes(root_.DataFolder() / kZsx));
    Page().scrollArea()->ensureWidgetVisible(n.reset);
    Shot("zsx-saved");

    // ОТМЕНА after clearing the edits fills them from the recorder's answer.
    for (QLineEdit* e : {n.ipv4, n.receiverMac, n.receiverIpv4, n.srcPort, n.dstPort}) e->clear();
    RunAction(n.read);
    EXPECT_EQ(n.ipv4->text().toStdString(), "192.168.0.10");
    EXPECT_EQ(n.receiverMac->text().toStdString(), "00.11.22.33.44.55");
    EXPECT_EQ(n.receiverIpv4->text().toStdString(), "192.168.0.1");
    EXPECT_EQ(n.srcPort->text().toStdString(), "5520");
    EXPECT_EQ(n.dstPort->text().toStdString(), "5521");
    EXPECT_EQ(n.mode->currentIndex(), 0);

    // СБРОС sends the default block.
    RunAction(n.reset);
    const std::string reset = "06 05 04 03 02 01 50 52 4F 00 4B 4F 4C 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 9A F0";
    EXPECT_TRUE(WaitFor([&] { return SimCount(kZsx, "host wrote 49 byte(s): " + reset) == 1; }, 30s)) << SimLog();
    EXPECT_EQ(n.ipv4->text().toStdString(), "");

    // The trunk's idle values, learnt and saved.
    const auto& trunk = *Page().blocks().find(kTrunk);
    ASSERT_TRUE(WaitFor([&] { return trunk.detect->isEnabled(); }, 90s));
    RunAction(trunk.detect);
    EXPECT_FALSE(VisibleMessage()) << (VisibleMessage() ? VisibleMessage()->text().toStdString() : "");
    EXPECT_EQ(trunk.idle1->text().toStdString(), "42");
    EXPECT_EQ(trunk.idle2->text().toStdString(), "213");
    Page().scrollArea()->ensureWidgetVisible(trunk.saveIdle);
    Shot("idle-values");
    ASSERT_TRUE(fs::exists(root_.DataFolder() / "ZS"));
    ASSERT_TRUE(DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update)
                    ->WriteByte(2, SlotField::IdleByte1, 0, 0));
    RunAction(trunk.saveIdle);
    EXPECT_TRUE(WaitFor([&] { return SlotByte(2, SlotField::IdleByte1) == 0x2A && SlotByte(2, SlotField::IdleByte2) == 0xD5; },
                          30s))
        << SlotByte(2, SlotField::IdleByte1) << " " << SlotByte(2, SlotField::IdleByte2);
}

}  // namespace
}  // namespace qv::test

// Qt Multimedia's PulseAudio back end keeps libpulse's context and main loop
// until the process ends and never frees them: not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The sound server first: Qt Multimedia stays with the first one it meets.
    if (!GTEST_FLAG_GET(list_tests)) qvconsole::test::PulseSink::Shared();
    QApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    return RUN_ALL_TESTS();
}
