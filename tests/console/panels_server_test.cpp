// The device page against the real QVHttp on a throwaway installation with a
// ZWN, a Z1W, a ZM4, a ZKX, a ZK and a ZM: every block filled from the login's
// dump (the server reading the recorders' answer and announcement files);
// the Z1W, ZKX and ZM4 saves leave the control files the capture service
// reads byte for byte (52 and 49 bytes); the ZM4's saved announcements are
// its files Line1..Line8, an emptied row deleting its file.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "common/announcement_file.h"
#include "common/device_slot_file.h"
#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "tests/console/support/hex_bytes.h"
#include "tests/console/support/visible_message.h"
#include "tests/console/support/zs_installation.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "right pw";
constexpr const char* kZwn = "KOLVEN_ZWN00700";
constexpr const char* kZ1w = "KOLVEN_Z1W00042";
constexpr const char* kZm4 = "KOLVEN_ZM4X0005";
constexpr const char* kZm = "KOLVEN_ZM000006";
constexpr const char* kZkx = "KOLVEN_ZK0X0003";
constexpr const char* kZk = "KOLVEN_ZK000004";

// A slot file whose first records hold `ids`, each present.
std::string SlotFile(qv::SlotFileKind kind, const std::vector<std::string>& ids) {
    std::string content = qv::NewSlotFileContent(kind);
    const std::uint32_t size = qv::SlotLayout(kind).recordSize;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        content.replace(i * size + 3, 1, "+");
        content.replace(i * size + 5, 15, ids[i]);
    }
    return content;
}

// A ZWN or Z1W answer: MAC 02.11.0A.1B.2C.3D, the IPv4 ending in `last`,
// receiver 00.11.22.33.44.55 at 192.168.0.1, mode Ethernet, Src 5520, Dst
// 5521, maximum length 2000, Port1..Port8 1..8.
std::string NetworkAnswer(int last) {
    std::string b = Bytes("02 11 0A 1B 2C 3D C0 A8 00") + char(last) + Bytes("00 11 22 33 44 55 C0 A8 00 01 02 00 00 "
                                                                             "15 90 15 91 07 D0");
    for (int port = 1; port <= 8; ++port) b += std::string(1, '\0') + char(port);
    return b;
}

// A ZKX or ZM4 answer (32 bytes): the same addresses, Src 5520, Dst 5521, `mode`.
std::string UsbAnswer(int last, int mode) {
    std::string b = Bytes("02 11 0A 1B 2C 3D C0 A8 00") + char(last) + Bytes("00 11 22 33 44 55 C0 A8 00 01 00 00 "
                                                                             "15 90 15 91") +
                    char(mode) + Bytes("0F 00 00 00 00");
    return b;
}

std::string Announcement(const std::string& path, std::uint8_t delay) {
    return qv::BuildAnnouncementFile({path, delay}).value_or("<unbuildable>");
}

}  // namespace

class PanelsServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qv::test::InstallRoot> root_;
    qv::test::ChildProcess server_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<MainWindow> window_;

    std::string HttpLog() const { return qv::test::ReadFileBytes(root_->HttpFolder() / "QVHttp.log"); }
    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    const DeviceBlocks::Block& Block(const char* id) { return *Page().blocks().find(id); }
    const ParamPanel& Panel(const char* id) { return *Block(id).panel; }
    fs::path ControlFile(const char* id) const { return root_->ServiceFolder() / ("stoprec" + std::string(id)); }
    fs::path AnnouncementFile(int n) const {
        return root_->DataFolder() / (std::string(kZm4) + "Line" + std::to_string(n));
    }

    void Open(const char* id) {
        if (Panel(id).frame->isHidden()) QTest::mouseClick(Block(id).toggle, Qt::LeftButton);
        QTRY_VERIFY(!Panel(id).frame->isHidden());
    }
    // Clicks a save and waits for its control file; the server, with no
    // capture service to answer, then reports the recorder unwritten.
    std::string SaveAndReadControlFile(QPushButton* save, const char* id) {
        QTest::mouseClick(save, Qt::LeftButton);
        if (!qv::test::WaitUntil([&] { return fs::exists(ControlFile(id)); }, 20s)) return "<no control file>";
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = VisibleMessage()) != nullptr; }, 30000)) return "<no message>";
        const QString text = box->text();
        box->close();
        if (text != "Ошибка записи данных.") return "<message " + text.toStdString() + ">";
        return qv::test::ReadFileBytes(ControlFile(id));
    }
    void Shot(const QString& name) {
        QTest::qWait(100);
        QVERIFY(window_->grab().save(QString(QV_CONSOLE_SHOTS) + "/" + name + ".png"));
    }

private slots:
    void initTestCase() {
        root_ = std::make_unique<qv::test::InstallRoot>();
        const fs::path data = root_->DataFolder();
        // The administrator of the ZS installation, then the six recorders instead of its ZS.
        QVERIFY(qvconsole::test::PrepareZsInstallation(*root_, "Administrator", kPassword, "KOLVEN_ZS100300"));
        qv::test::WriteFileBytes(data / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
        qv::test::WriteFileBytes(data / "ZWN", SlotFile(qv::SlotFileKind::ZWN, {kZwn, kZ1w}));
        qv::test::WriteFileBytes(data / "ZM", SlotFile(qv::SlotFileKind::ZM, {kZm4, kZm}));
        qv::test::WriteFileBytes(data / "ZK", SlotFile(qv::SlotFileKind::ZK, {kZkx, kZk}));
        qv::test::WriteFileBytes(data / kZwn, NetworkAnswer(10));
        qv::test::WriteFileBytes(data / kZ1w, NetworkAnswer(11));
        qv::test::WriteFileBytes(data / kZkx, UsbAnswer(12, 1));
        qv::test::WriteFileBytes(data / kZm4, UsbAnswer(13, 2));
        qv::test::WriteFileBytes(AnnouncementFile(1), Announcement("/wav/in1.wav", 0));
        qv::test::WriteFileBytes(AnnouncementFile(5), Announcement("/wav/out1.wav", 7));
        const std::uint16_t base = qv::test::FreePortBase();
        ports_ = {base, static_cast<std::uint16_t>(base + 1)};
        server_ = root_->Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base)}});
        QVERIFY2(qv::test::WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, 60s),
                 HttpLog().c_str());
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", home_->path().toUtf8() + "/data");
        qputenv("XDG_CONFIG_HOME", home_->path().toUtf8() + "/config");
        qputenv("XDG_RUNTIME_DIR", home_->path().toUtf8());

        window_ = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                               UserDataFolder(), root_->root(), ports_);
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
        window_->connectDialog()->edit1()->setText("Administrator");
        window_->connectDialog()->edit2()->setText(kPassword);
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::keyClick(window_->connectDialog()->edit3(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 30000);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->resize(1100, 900);
    }
    void cleanupTestCase() {
        if (QMessageBox* box = VisibleMessage()) box->close();
        window_.reset();
        server_.Stop();
        root_.reset();
    }

    void everyBlockIsFilledFromTheDump() {
        // ZWN 40, Z1W 1, ZM4 4, ZM 4, ZKX 8, ZK 8 lines.
        QCOMPARE(Page().model()->rowCount(), 65);
        for (const char* id : {kZwn, kZ1w, kZm4, kZm, kZkx, kZk}) QVERIFY2(Page().blocks().find(id), id);
        QVERIFY(!Block(kZm).panel && !Block(kZk).panel);
        QCOMPARE(Page().content()->findChild<QLabel*>(QString("i") + kZk)->text(), QString("ПОДКЛЮЧЕНО"));

        const auto& zwn = Block(kZwn).zwn->edits;
        QCOMPARE(zwn[0]->text(), QString("02.11.0A.1B.02.BC"));  // serial 700
        QCOMPARE(zwn[1]->text(), QString("192.168.0.10"));
        QCOMPARE(zwn[2]->text(), QString("00.11.22.33.44.55"));
        QCOMPARE(zwn[4]->text(), QString("1"));
        QCOMPARE(zwn[11]->text(), QString("8"));
        QCOMPARE(zwn[14]->text(), QString("2000"));
        QCOMPARE(Block(kZwn).zwn->mode->currentText(), QString("Ethernet"));

        const auto& z1w = Panel(kZ1w).network->edits;
        QCOMPARE(z1w[0]->text(), QString("02.11.0A.1B.00.2A"));  // serial 42
        QCOMPARE(z1w[1]->text(), QString("192.168.0.11"));
        QCOMPARE(z1w[3]->text(), QString("192.168.0.1"));
        QCOMPARE(z1w[12]->text(), QString("5520"));
        QCOMPARE(z1w[7]->text(), QString("4"));

        const UsbControls& zkx = *Panel(kZkx).usb;
        QCOMPARE(zkx.mac->text(), QString("02.11.0A.1B.00.03"));
        QCOMPARE(zkx.ipv4->text(), QString("192.168.0.12"));
        QCOMPARE(zkx.srcPort->text(), QString("5520"));
        QCOMPARE(zkx.mode->currentText(), QString("USB"));

        const UsbControls& zm4 = *Panel(kZm4).usb;
        QCOMPARE(zm4.mac->text(), QString("02.11.0A.1B.00.05"));
        QCOMPARE(zm4.ipv4->text(), QString("192.168.0.13"));
        QCOMPARE(zm4.dstPort->text(), QString("5521"));
        QCOMPARE(zm4.mode->currentText(), QString("Ethernet"));
        const AnnouncementControls& rows = *Panel(kZm4).announcements;
        QCOMPARE(rows.paths[0]->text(), QString("/wav/in1.wav"));
        QCOMPARE(rows.paths[4]->text(), QString("/wav/out1.wav"));
        QCOMPARE(rows.paths[1]->text(), QString());
        QCOMPARE(rows.delays[0]->text(), QString("7"));
        // The titles beside their connection states: each as large as fits,
        // to half a point (ZM4X0005 is a few pixels wider than ZK0X0003).
        for (const char* id : {kZm4, kZkx, kZm, kZk}) {
            QLabel* title = Page().content()->findChild<QLabel*>(QString("b") + id);
            QLabel* state = Page().content()->findChild<QLabel*>(QString("i") + id);
            QVERIFY2(title && state, id);
            const int room = state->x() - 4 - title->x();
            QVERIFY2(title->width() <= room, id);
            QFont larger = title->font();
            QVERIFY2(larger.pointSizeF() >= 6, id);
            if (larger.pointSizeF() >= kPageFontPoints) continue;
            larger.setPointSizeF(larger.pointSizeF() + 0.5);
            QLabel probe(title->text());
            probe.setFont(larger);
            probe.adjustSize();
            QVERIFY2(probe.width() > room, id);
        }
        Shot("server-panels-page");
        Open(kZm4);
        Shot("server-panels-zm4");
    }

    void z1wSaveLeavesItsControlFile() {
        Open(kZ1w);
        const auto& e = Panel(kZ1w).network->edits;
        e[0]->setText("00.1A.2B.3C.4D.5E");
        e[1]->setText("192.168.0.10");
        e[11]->clear();  // Port8 unset
        const std::string file = SaveAndReadControlFile(Panel(kZ1w).network->save, kZ1w);
        QCOMPARE(file.size(), std::size_t(52));
        QCOMPARE(Hex(file), std::string("00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 02 1B 92 15 90 15 "
                                        "91 07 D0 00 01 00 02 00 03 00 04 00 05 00 06 00 07 FF FF "
                                        "00 00 00 00 00 00 00"));
        QVERIFY(!window_->devicePageBusy());
    }

    void usbSavesLeaveTheirControlFiles_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("checksum");
        QTest::newRow("ZKX") << kZkx << "19 94";
        QTest::newRow("ZM4") << kZm4 << "1A D4";
    }
    void usbSavesLeaveTheirControlFiles() {
        QFETCH(QString, id);
        QFETCH(QString, checksum);
        const std::string device = id.toStdString();
        Open(device.c_str());
        const UsbControls& n = *Panel(device.c_str()).usb;
        n.mac->setText("00.1A.2B.3C.4D.5E");
        n.ipv4->setText("192.168.0.10");
        n.mode->setCurrentIndex(1);
        const std::string file = SaveAndReadControlFile(n.save, device.c_str());
        QCOMPARE(file.size(), std::size_t(49));
        QCOMPARE(Hex(file), "06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 " +
                                checksum.toStdString() + " 15 90 15 91 02 0F 90 90 90 90 00 00 00 00 00 00 00 00");
    }

    void savedAnnouncementsAreTheLineFiles() {
        Open(kZm4);
        const AnnouncementControls& rows = *Panel(kZm4).announcements;
        Page().actions().SetFilePicker([] { return std::optional<std::string>("/wav/Приветствие 2.wav"); });
        QTest::mouseClick(rows.browse[1], Qt::LeftButton);  // line 2 incoming
        QTest::mouseClick(rows.clear[0], Qt::LeftButton);   // line 1 incoming emptied
        rows.delays[0]->setText("9");
        QTest::mouseClick(rows.save, Qt::LeftButton);
        QVERIFY(qv::test::WaitUntil([&] { return !fs::exists(AnnouncementFile(1)); }, 20s));
        QVERIFY(qv::test::WaitUntil([&] { return fs::exists(AnnouncementFile(2)); }, 20s));
        QTRY_VERIFY_WITH_TIMEOUT(Page().widget()->isEnabled(), 20000);
        QVERIFY(qv::test::WaitUntil(
            [&] { return qv::test::ReadFileBytes(AnnouncementFile(5)) == Announcement("/wav/out1.wav", 9); }, 20s));
        // The path in Windows-1251 behind its length, then the delay 0.
        QCOMPARE(qv::test::ReadFileBytes(AnnouncementFile(2)), Announcement("/wav/Приветствие 2.wav", 0));
        QCOMPARE(Hex(qv::test::ReadFileBytes(AnnouncementFile(2)).substr(0, 4)), std::string("16 00 00 00"));
        for (int n : {1, 3, 4, 6, 7, 8}) QVERIFY2(!fs::exists(AnnouncementFile(n)), std::to_string(n).c_str());
        QVERIFY(!VisibleMessage());
    }
};

QTEST_MAIN(PanelsServerTest)
#include "panels_server_test.moc"
