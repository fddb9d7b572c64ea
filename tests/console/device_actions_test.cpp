// The device page's parameter actions under Xvfb against a scripted QVHttp:
// a ZSX network block filled from the login's dump (the own-MAC and
// all-zero rules), its save sending the 49-byte block byte for byte, its
// read filling the edits from the server's reply, its reset sending the
// default block, the refusals that send nothing ("Ошибка ввода данных."),
// a server that answers nothing, and the MAC edit unlocked by three
// double-clicks. Screenshots go to the build folder.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/fake_login.h"
#include "tests/console/support/fake_qvhttp.h"
#include "tests/console/support/hex_bytes.h"
#include "tests/support/fake_console.h"

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kZsx = "KOLVEN_ZS0X0010";
constexpr const char* kZs = "KOLVEN_ZS100300";
constexpr const char* kZwn = "KOLVEN_ZWN00700";

QMessageBox* VisibleMessage() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Section 10 of the dump with one ZSX record.
std::string ZsxSection(const std::string& mac, const std::string& ip, const std::string& receiverMac,
                       const std::string& receiverIp, const std::string& src, const std::string& dst,
                       const std::string& mode, const std::string& lengths) {
    return Count(1) + F(kZsx, 30) + F(mac, 30) + F(ip, 30) + F(receiverMac, 30) + F(receiverIp, 30) + F(src, 30) +
           F(dst, 30) + F(mode, 2) + F(lengths, 2);
}

// Section 8 of the dump with one ZWN record: MAC, IP, receiver MAC,
// receiver IP, mode, Src Port, Dst Port, maximum length, Port1..Port8.
std::string ZwnSection() {
    std::string b = Count(1) + F(kZwn, 30) + F("0a.1b.2c.3d.00.00", 30) + F("192.168.0.10", 30) +
                    F("00.11.22.33.44.55", 30) + F("192.168.0.1", 30) + F("2", 2) + F("5520", 30) + F("5521", 30) +
                    F("2000", 30);
    for (const char* port : {"1", "2", "3", "4", "5", "6", "7", ""}) b += F(port, 30);
    return b;
}

std::vector<FixtureLine> ZwnLines() {
    std::vector<FixtureLine> lines;
    for (int i = 1; i <= 40; ++i) {
        FixtureLine l;
        l.deviceId = kZwn;
        l.name = "N" + std::to_string(i);
        lines.push_back(l);
    }
    return lines;
}

}  // namespace

class DeviceActionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir configHome_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<FakeQvHttp> server_;
    std::unique_ptr<MainWindow> window_;

    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    const DeviceBlocks::Block::Network& Zsx() { return *Page().blocks().find(kZsx)->zsx; }
    template <class W = QWidget>
    W* Control(char32_t letter, const std::string& id) {
        return Page().content()->findChild<W*>(QString::fromUcs4(&letter, 1) + QString::fromStdString(id));
    }

    void LogIn(const DumpFixture& fixture, const std::string& user = "Administrator") {
        QVERIFY(LogInAgainstFake(fixture, user, ports_, fs::path(home_->path().toStdString()), server_, window_));
    }
    DumpFixture ZsxFixture() {
        DumpFixture d;
        d.users = {User("Administrator"), User("oper", true, false, false)};
        d.lines = ThirtyLines(kZsx);
        d.section10 = ZsxSection("0a.1b.2c.3d.00.00", "0.0.0.0", "00.11.22.33.44.55", "192.168.0.1", "0", "5521",
                                 "2", "2");
        return d;
    }
    void Type(QLineEdit* edit, const QString& text) {
        edit->setText(text);
    }
    void EnterGood() {
        const auto& n = Zsx();
        n.mode->setCurrentIndex(0);
        Type(n.ipv4, "192.168.0.10");
        Type(n.receiverMac, "00.11.22.33.44.55");
        Type(n.receiverIpv4, "192.168.0.1");
        Type(n.srcPort, "5520");
        Type(n.dstPort, "5521");
        n.line1->setCurrentIndex(1);
        n.line2->setCurrentIndex(1);
    }
    // Clicks `button` and waits for the message box its action shows.
    QString ClickForMessage(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = VisibleMessage()) != nullptr; }, 20000)) return "<no message>";
        const QString text = box->text();
        box->close();
        return text;
    }
    std::vector<RecordedRequest> Sent(const std::string& command) {
        std::vector<RecordedRequest> out;
        for (auto& r : server_->Requests())
            if (r.command == command) out.push_back(r);
        return out;
    }
    void Shot(const QString& name) {
        QTest::qWait(100);
        QVERIFY(Page().widget()->grab().save(QString(QV_CONSOLE_SHOTS) + "/device-action-" + name + ".png"));
    }

private slots:
    void initTestCase() {
        QVERIFY(configHome_.isValid());
        qputenv("XDG_CONFIG_HOME", configHome_.path().toUtf8());
    }
    void init() {
        home_ = FreshUserHome(ports_);
        QVERIFY(home_);
    }
    void cleanup() {
        if (QMessageBox* box = VisibleMessage()) box->close();
        window_.reset();
        server_.reset();
        home_.reset();
    }

    void zsxBlockIsFilledFromTheDump() {
        LogIn(ZsxFixture());
        const auto& n = Zsx();
        // Named controls: the MAC edit and the three buttons.
        QCOMPARE(Control<QLineEdit>(U'q', kZsx), n.mac);
        QCOMPARE(Control<QPushButton>(U'r', kZsx)->text(), QString("СОХРАНИТЬ"));
        QCOMPARE(Control<QPushButton>(U't', kZsx)->text(), QString("ОТМЕНА"));
        QCOMPARE(Control<QPushButton>(U'u', kZsx)->text(), QString("СБРОС"));
        // The own MAC ends in the serial's octets (10 = 00 0A); zeros show empty.
        QCOMPARE(n.mac->text(), QString("0a.1b.2c.3d.00.0A"));
        QVERIFY(n.mac->isReadOnly());
        QCOMPARE(n.ipv4->text(), QString());
        QCOMPARE(n.receiverMac->text(), QString("00.11.22.33.44.55"));
        QCOMPARE(n.receiverIpv4->text(), QString("192.168.0.1"));
        QCOMPARE(n.srcPort->text(), QString());
        QCOMPARE(n.dstPort->text(), QString("5521"));
        QCOMPARE(n.mode->currentText(), QString("Ethernet"));
        QCOMPARE(n.line1->currentIndex(), 0);
        QCOMPARE(n.line2->currentIndex(), 1);
        // Captions are the edits' buddies and name them.
        auto* ipCaption = qobject_cast<QLabel*>(n.all[4]);
        QVERIFY(ipCaption);
        QCOMPARE(ipCaption->text(), QString("IP KOLVEN"));
        QCOMPARE(ipCaption->buddy(), n.ipv4);
        QCOMPARE(n.ipv4->accessibleName(), QString("IP KOLVEN"));
        // Positions from the right edge and the block's top (T = -1).
        const int w = Page().content()->width();
        QCOMPARE(w - n.mac->x(), 244);
        QCOMPARE(n.mac->y(), -1 + 245);
        QCOMPARE(w - n.dstPort->x(), 159);
        QCOMPARE(n.reset->y(), -1 + 525);
        for (QWidget* c : n.all) QVERIFY(c->isEnabled());
        Shot("zsx");
    }

    void zsxControlsFollowAPushedDisconnect() {
        LogIn(ZsxFixture());
        QVERIFY(Zsx().save->isEnabled());
        // A LineTablePush: no ZK, no ZM, the ZSX unplugged, no ZWN.
        const std::string push = F("h", 2) + Count(0) + Count(0) + Count(1) + F(kZsx, 16) + F("0", 1) + F("0", 3) +
                                 F("-", 1) + Count(0);
        SendPush("127.0.0.1", ports_.push, push);
        QTRY_VERIFY_WITH_TIMEOUT(!Zsx().save->isEnabled(), 20000);
        for (QWidget* c : Zsx().all) QVERIFY(!c->isEnabled());
    }

    void zsxControlsFollowTheConnection() {
        DumpFixture d = ZsxFixture();
        for (auto& line : d.lines) line.enabled = "0";
        LogIn(d);
        for (QWidget* c : Zsx().all) QVERIFY(!c->isEnabled());
        // A user without rights still sees them enabled on a connected ZSX.
        cleanup();
        init();
        LogIn(ZsxFixture(), "oper");
        for (QWidget* c : Zsx().all) QVERIFY(c->isEnabled());
    }

    void saveSendsTheBlockByteForByte() {
        LogIn(ZsxFixture());
        server_->SetReply("y", std::string("\x01\x00", 2));
        EnterGood();
        // The MAC edit is read-only; the dump's own MAC is written as it shows.
        Zsx().mac->setText("00.1A.2B.3C.4D.5E");
        QTest::mouseClick(Zsx().save, Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("y", 20s));
        QTRY_VERIFY_WITH_TIMEOUT(Page().widget()->isEnabled(), 20000);
        const auto sent = Sent("y");
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].fields.substr(0, 30), F(kZsx, 30));
        QCOMPARE(Hex(sent[0].fields.substr(30)),
                 std::string("06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 "
                             "19 94 15 90 15 91 01 03 90 90 90 90 00 00 00 00 00 00 00 00"));
        QTest::qWait(200);
        QVERIFY(!VisibleMessage());
        QVERIFY(!Page().blocks().find(kZsx)->zsx->save->isDown());
    }

    void refusedInputSendsNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("octet 300") << "ip" << "192.168.1.300";
        QTest::newRow("colon MAC") << "rmac" << "00:1A:2B:3C:4D:5E";
        QTest::newRow("hex part 0x1A") << "rmac" << "0x1A.11.22.33.44.55";
        QTest::newRow("port 70000") << "src" << "70000";
        QTest::newRow("empty MAC") << "mac" << "";
    }
    void refusedInputSendsNothing() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        LogIn(ZsxFixture());
        server_->SetReply("y", std::string("\x01\x00", 2));
        EnterGood();
        const auto& n = Zsx();
        QLineEdit* edit = field == "ip" ? n.ipv4 : field == "rmac" ? n.receiverMac : field == "src" ? n.srcPort : n.mac;
        edit->setText(text);
        QCOMPARE(ClickForMessage(n.save), QString("Ошибка ввода данных."));
        QTest::qWait(300);
        QCOMPARE(server_->CountOf("y"), std::size_t(0));
        QCOMPARE(edit->text(), text);
        QVERIFY(!window_->devicePageBusy());
    }

    void readFillsTheEdits() {
        LogIn(ZsxFixture());
        // Mode byte first, then address, receiver MAC, receiver address, ports, mode.
        std::string reply = Bytes("01 C0 A8 00 0A 00 11 22 3A 4B 5C C0 A8 00 01 19 94 15 90 15 91 01");
        reply.resize(45, '\0');
        server_->SetReply("x", reply);
        const auto& n = Zsx();
        for (QLineEdit* e : {n.ipv4, n.receiverMac, n.receiverIpv4, n.srcPort, n.dstPort}) e->clear();
        QTest::mouseClick(n.read, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(n.ipv4->text(), QString("192.168.0.10"), 20000);
        QCOMPARE(n.receiverMac->text(), QString("00.11.22.3A.4B.5C"));
        QCOMPARE(n.receiverIpv4->text(), QString("192.168.0.1"));
        QCOMPARE(n.srcPort->text(), QString("5520"));
        QCOMPARE(n.dstPort->text(), QString("5521"));
        QCOMPARE(n.mode->currentIndex(), 0);
        QCOMPARE(Sent("x").at(0).fields, F(kZsx, 30));
        QVERIFY(Page().widget()->isEnabled());
        QVERIFY(!window_->devicePageBusy());
        Shot("zsx-read");
    }

    void readWithoutAnswerKeepsTheEdits() {
        LogIn(ZsxFixture());
        server_->SetReply("x", std::string(45, '\0'));  // four zero bytes: no data
        const auto& n = Zsx();
        n.ipv4->setText("10.0.0.1");
        QTest::mouseClick(n.read, Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("x", 20s));
        QTRY_VERIFY_WITH_TIMEOUT(Page().widget()->isEnabled(), 20000);
        QCOMPARE(n.ipv4->text(), QString("10.0.0.1"));
        QCOMPARE(n.dstPort->text(), QString("5521"));
        QVERIFY(!window_->devicePageBusy());
    }

    void resetSendsTheDefaultBlock() {
        LogIn(ZsxFixture());
        server_->SetReply("y", std::string("\x01\x00", 2));
        const auto& n = Zsx();
        n.mac->setText("00.1A.2B.3C.4D.5E");
        QTest::mouseClick(n.reset, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(n.dstPort->text(), QString(), 20000);
        const auto sent = Sent("y");
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(Hex(sent[0].fields.substr(30, 31)),
                 std::string("06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                             "9A F0"));
        QCOMPARE(n.receiverMac->text(), QString());
        QCOMPARE(n.mode->currentIndex(), 0);
    }

    void failedSaveIsReported_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed without a reply") << QByteArray() << "Ошибка ввода данных.";
        QTest::newRow("write refused") << QByteArray("\x00\x00", 2) << "Ошибка записи данных.";
    }
    void failedSaveIsReported() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        LogIn(ZsxFixture());
        server_->SetReply("y", reply.toStdString());
        EnterGood();
        Zsx().mac->setText("00.1A.2B.3C.4D.5E");
        QCOMPARE(ClickForMessage(Zsx().save), message);
        QCOMPARE(server_->CountOf("y"), std::size_t(1));
        QCOMPARE(Zsx().ipv4->text(), QString("192.168.0.10"));
        QVERIFY(Page().widget()->isEnabled());
        QVERIFY(!window_->devicePageBusy());
    }

    void threeDoubleClicksUnlockTheMac() {
        LogIn(ZsxFixture());
        QLineEdit* mac = Zsx().mac;
        QTest::mouseDClick(mac, Qt::LeftButton);
        QTest::mouseDClick(mac, Qt::LeftButton);
        QVERIFY(mac->isReadOnly());
        QTest::mouseDClick(mac, Qt::LeftButton);
        QVERIFY(!mac->isReadOnly());
    }

    void zwnRowsAreFilledAndSaved() {
        DumpFixture d;
        d.users = {User("Administrator"), User("oper", true, false, false)};
        d.lines = ZwnLines();
        d.section8 = ZwnSection();
        LogIn(d);
        const auto& n = *Page().blocks().find(kZwn)->zwn;
        // Named as the page's letters give them, captions as buddies.
        QCOMPARE(Control<QLineEdit>(U'o', kZwn), n.edits[0]);
        QCOMPARE(Control<QLineEdit>(U'б', kZwn), n.edits[4]);
        QCOMPARE(Control<QLabel>(U'а', kZwn)->text(), QString("Port1"));
        QCOMPARE(Control<QLabel>(U'а', kZwn)->buddy(), n.edits[4]);
        QCOMPARE(Control<QLineEdit>(U'З', kZwn), n.edits[14]);
        QCOMPARE(Control<QPushButton>(U'И', kZwn)->text(), QString("СБРОС"));
        const int w = Page().content()->width();
        QCOMPARE(w - Control(U'е', kZwn)->x(), 159);
        QCOMPARE(Control(U'е', kZwn)->y(), -1 + 223);
        QCOMPARE(n.save->y(), -1 + 509);
        // The dump's texts, the own MAC ending in the serial's octets (700 = 02 BC).
        QCOMPARE(n.edits[0]->text(), QString("0a.1b.2c.3d.02.BC"));
        QCOMPARE(n.edits[1]->text(), QString("192.168.0.10"));
        QCOMPARE(n.edits[10]->text(), QString("7"));
        QCOMPARE(n.edits[11]->text(), QString());
        QCOMPARE(n.edits[14]->text(), QString("2000"));
        QCOMPARE(n.mode->currentText(), QString("Ethernet"));
        Shot("zwn");

        server_->SetReply("y", std::string("\x01\x00", 2));
        n.edits[0]->setText("00.1A.2B.3C.4D.5E");
        QTest::mouseClick(n.save, Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("y", 20s));
        QTRY_VERIFY_WITH_TIMEOUT(Page().widget()->isEnabled(), 20000);
        const auto sent = Sent("y");
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].fields.size(), std::size_t(30 + 245));
        QCOMPARE(Hex(sent[0].fields.substr(30, 45)),
                 std::string("00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 02 1B 92 15 90 15 91 07 D0 "
                             "00 01 00 02 00 03 00 04 00 05 00 06 00 07 FF FF"));
        QVERIFY(!VisibleMessage());
        QVERIFY(!window_->devicePageBusy());

        // A number out of range: the save's own message, nothing sent.
        n.edits[13]->setText("70000");
        QCOMPARE(ClickForMessage(n.save), QString("Неправильный ввод данных!"));
        QTest::qWait(300);
        QCOMPARE(server_->CountOf("y"), std::size_t(1));
    }

    void zwnButtonsNeedRightsAndConnection() {
        DumpFixture d;
        d.users = {User("Administrator"), User("oper", true, false, false)};
        d.lines = ZwnLines();
        LogIn(d, "oper");
        const auto& n = *Page().blocks().find(kZwn)->zwn;
        QVERIFY(!n.save->isEnabled());
        QVERIFY(n.edits[1]->isEnabled());
        cleanup();
        init();
        for (auto& line : d.lines) line.enabled = "0";
        LogIn(d);
        const auto& off = *Page().blocks().find(kZwn)->zwn;
        QVERIFY(!off.save->isEnabled());
        for (QWidget* f : off.fields) QVERIFY(!f->isEnabled());
        QVERIFY(Control<QPushButton>(U'n', kZwn)->isEnabled());
    }

    void detectShowsTheLearntIdleValues() {
        DumpFixture d;
        d.lines = ThirtyLines(kZs);
        LogIn(d);
        server_->SetReply("p", F("42", 3) + F("213", 3));
        const DeviceBlocks::Block& b = *Page().blocks().find(kZs);
        QTest::mouseClick(b.detect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.idle1->text(), QString("42"), 20000);
        QCOMPARE(b.idle2->text(), QString("213"));
        QCOMPARE(Sent("p").at(0).fields, F(kZs, 30));
        QVERIFY(Page().widget()->isEnabled());
        QVERIFY(!window_->devicePageBusy());
    }

    void detectWithoutNamedLinesSendsNothing() {
        DumpFixture d;
        d.lines = ThirtyLines(kZs);
        for (auto& line : d.lines) line.name.clear();
        LogIn(d);
        server_->SetReply("p", F("42", 3) + F("213", 3));
        QCOMPARE(ClickForMessage(Page().blocks().find(kZs)->detect), QString("Введите имена линий!"));
        QTest::qWait(300);
        QCOMPARE(server_->CountOf("p"), std::size_t(0));
        QCOMPARE(Page().blocks().find(kZs)->idle1->text(), QString());
    }

    void saveSendsTheIdleValues() {
        DumpFixture d;
        d.lines = ThirtyLines(kZs);
        LogIn(d);
        const DeviceBlocks::Block& b = *Page().blocks().find(kZs);
        b.idle1->setText(" 42");
        b.idle2->setText("213 ");
        QTest::mouseClick(b.saveIdle, Qt::LeftButton);
        QVERIFY(server_->WaitForRequest("k", 20s));
        QCOMPARE(Sent("k").at(0).fields, F(kZs, 30) + F("42 213", 10));
    }

    void badIdleValuesAreRefused_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("256") << "256" << "1";
        QTest::newRow("-1") << "42" << "-1";
        QTest::newRow("empty") << "" << "213";
        QTest::newRow("letters") << "4x" << "213";
    }
    void badIdleValuesAreRefused() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        DumpFixture d;
        d.lines = ThirtyLines(kZs);
        LogIn(d);
        const DeviceBlocks::Block& b = *Page().blocks().find(kZs);
        b.idle1->setText(first);
        b.idle2->setText(second);
        QCOMPARE(ClickForMessage(b.saveIdle), QString("Ошибка ввода данных!"));
        QTest::qWait(300);
        QCOMPARE(server_->CountOf("k"), std::size_t(0));
        QCOMPARE(b.idle1->text(), first);
    }

    void otherKindsHaveNoNetworkBlock() {
        DumpFixture d;
        d.lines = ThirtyLines(kZs);
        LogIn(d);
        QVERIFY(!Page().blocks().find(kZs)->zsx);
        QVERIFY(!Control(U'q', kZs));
    }
};

QTEST_MAIN(DeviceActionsTest)
#include "device_actions_test.moc"
