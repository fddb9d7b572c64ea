// The parameters panels of ZKX, ZM4 and Z1W recorders on the device page,
// under Xvfb against a scripted QVHttp: each panel filled from the login's
// dump (the own-MAC and all-zero rules, a ZM4 without Ethernet kept off),
// its toggle opening one panel at a time, the save, read and reset sending
// and showing the bytes of the requests, the refusals and failures with
// their messages and nothing sent, the announcement rows ("+", "-", and the
// save of all eight), a recorder first seen in a push joining the
// synchronisation list, and a DevicePush of each kind filling its
// recorder's fields (ZM4, ZKX, Z1W panels, ZSX network block, ZWN rows)
// while one for a recorder without such fields changes nothing.
// Screenshots of each panel go to the build folder.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>

#include <array>
#include <map>

#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/fake_login.h"
#include "tests/console/support/fake_qvhttp.h"
#include "tests/console/support/hex_bytes.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/visible_message.h"
#include "tests/support/fake_console.h"

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kZkx = "KOLVEN_ZK0X0003";
constexpr const char* kZm4 = "KOLVEN_ZM4X0005";     // Ethernet-capable
constexpr const char* kZm4Usb = "KOLVEN_ZM400007";  // USB only
constexpr const char* kZ1w = "KOLVEN_Z1W00042";

const std::string kDone("\x01\x00", 2);

std::vector<FixtureLine> LinesOf(const std::string& id, int count, const std::string& enabled = "1") {
    std::vector<FixtureLine> lines;
    for (int i = 1; i <= count; ++i) {
        FixtureLine l;
        l.deviceId = id;
        l.enabled = enabled;
        l.name = id.substr(7, 3) + " " + std::to_string(i);
        lines.push_back(l);
    }
    return lines;
}

// A ZKX or ZM4 record's first eight fields (sections 9 and 11).
std::string PortedRecord(const std::string& id, const std::string& mac, const std::string& ip,
                         const std::string& receiverMac, const std::string& receiverIp, const std::string& src,
                         const std::string& dst, const std::string& mode) {
    return F(id, 30) + F(mac, 30) + F(ip, 30) + F(receiverMac, 30) + F(receiverIp, 30) + F(src, 30) + F(dst, 30) +
           F(mode, 2);
}

std::string Announcements(const std::vector<std::string>& paths, const std::vector<std::string>& delays) {
    std::string b;
    for (const std::string& p : paths) b += F(p, 500);
    for (const std::string& d : delays) b += F(d, 2);
    return b;
}

DumpFixture PanelsFixture(const std::string& zkxEnabled = "1") {
    DumpFixture d;
    d.users = {User("Administrator"), User("oper", true, false, false)};
    for (auto lines : {LinesOf(kZkx, 8, zkxEnabled), LinesOf(kZm4, 4), LinesOf(kZm4Usb, 4), LinesOf(kZ1w, 1)})
        d.lines.insert(d.lines.end(), lines.begin(), lines.end());
    d.section8 = Count(1) + F(kZ1w, 30) + F("0a.1b.2c.3d.00.00", 30) + F("192.168.0.10", 30) +
                 F("00.11.22.33.44.55", 30) + F("192.168.0.1", 30) + F("2", 2) + F("5520", 30) + F("5521", 30) +
                 F("2000", 30);
    for (const char* port : {"1", "2", "3", "4", "5", "6", "7", "65535"}) d.section8 += F(port, 30);
    d.section9 = Count(2) +
                 PortedRecord(kZm4, "0a.1b.2c.3d.00.00", "192.168.0.20", "00.00.00.00.00.00", "192.168.0.1", "0",
                              "5521", "2") +
                 Announcements({"/wav/in1.wav", "", "", "/wav/in4.wav", "/wav/out1.wav", "", "", ""},
                               {"7", "0", "0", "12"}) +
                 PortedRecord(kZm4Usb, "0a.1b.2c.3d.00.00", "192.168.0.30", "00.11.22.33.44.55", "192.168.0.1",
                              "5520", "5521", "1") +
                 Announcements({"", "/wav/in2.wav", "", "", "", "", "", ""}, {"0", "0", "0", "0"});
    d.section11 = Count(1) + PortedRecord(kZkx, "0a.1b.2c", "0.0.0.0", "00.11.22.33.44.55", "192.168.0.1", "5520",
                                          "0", "2");
    return d;
}

constexpr const char* kZsx = "KOLVEN_ZS0X0010";
constexpr const char* kZwn = "KOLVEN_ZWN00700";

// A DevicePush up to its two ports; `tail` is the kind's rest (nothing for a
// ZM, the E1 lengths for a ZS or ZK, nine fields for a ZWN or Z1W).
std::string DevicePush(const std::string& id, const std::string& mac, const std::string& ip,
                       const std::string& receiverMac, const std::string& receiverIp, const std::string& mode,
                       const std::string& src, const std::string& dst, const std::string& tail) {
    return F("z", 2) + F(id, 30) + F(mac, 30) + F(ip, 30) + F(receiverMac, 30) + F(receiverIp, 30) + F(mode, 2) +
           F(src, 30) + F(dst, 30) + tail;
}

std::string Fields30(const std::vector<std::string>& values) {
    std::string b;
    for (const std::string& v : values) b += F(v, 30);
    return b;
}

}  // namespace

class UsbPanelsTest : public QObject {
    Q_OBJECT

    QTemporaryDir configHome_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<FakeQvHttp> server_;
    std::unique_ptr<MainWindow> window_;

    LineTablePage& Page() { return static_cast<LineTablePage&>(window_->devicePage()); }
    const DeviceBlocks::Block& Block(const char* id) { return *Page().blocks().find(id); }
    const ParamPanel& Panel(const char* id) { return *Block(id).panel; }
    const UsbControls& Usb(const char* id) { return *Panel(id).usb; }
    const NetworkRowControls& Net() { return *Panel(kZ1w).network; }
    const AnnouncementControls& Rows() { return *Panel(kZm4).announcements; }
    template <class W = QWidget>
    W* Named(QObject* parent, char32_t letter, const std::string& id) {
        return parent->findChild<W*>(QString::fromUcs4(&letter, 1) + QString::fromStdString(id),
                                     Qt::FindDirectChildrenOnly);
    }

    void LogIn(const DumpFixture& fixture, const std::string& user = "Administrator") {
        QVERIFY(LogInAgainstFake(fixture, user, ports_, fs::path(home_->path().toStdString()), server_, window_));
        QTest::qWait(50);
    }
    void Open(const char* id) {
        if (Panel(id).frame->isHidden()) QTest::mouseClick(Block(id).toggle, Qt::LeftButton);
        QTRY_VERIFY(!Panel(id).frame->isHidden());
    }
    // Clicks `button` and waits for the message box its action shows.
    QString ClickForMessage(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = VisibleMessage()) != nullptr; }, 30000)) return "<no message>";
        const QString text = box->text();
        box->close();
        QTest::qWait(50);
        return text;
    }
    // Clicks `button` and waits until its exchange is over.
    void ClickAndWait(QAbstractButton* button, const std::string& command) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(server_->WaitForRequest(command, 20s));
        QTRY_VERIFY_WITH_TIMEOUT(Page().widget()->isEnabled(), 20000);
        QTest::qWait(100);
    }
    std::vector<RecordedRequest> Sent(const std::string& command) {
        std::vector<RecordedRequest> out;
        for (auto& r : server_->Requests())
            if (r.command == command) out.push_back(r);
        return out;
    }
    void EnterUsb(const UsbControls& n) {
        n.mac->setText("00.1A.2B.3C.4D.5E");
        n.mode->setCurrentIndex(0);
        n.ipv4->setText("192.168.0.10");
        n.receiverMac->setText("00.11.22.33.44.55");
        n.receiverIpv4->setText("192.168.0.1");
        n.srcPort->setText("5520");
        n.dstPort->setText("5521");
    }
    void EnterZ1w() {
        const auto& e = Net().edits;
        e[0]->setText("00.1A.2B.3C.4D.5E");
        e[1]->setText("192.168.0.10");
        e[2]->setText("00.11.22.33.44.55");
        e[3]->setText("192.168.0.1");
        for (int i = 0; i < 8; ++i) e[4 + i]->setText(i < 7 ? QString::number(i + 1) : QString());
        e[12]->setText("5520");
        e[13]->setText("5521");
        e[14]->setText("2000");
    }
    // The MAC, IP, receiver MAC, receiver IP, Src Port and Dst Port edits of
    // a recorder's network controls, and its mode selector (none on a Z1W).
    struct Fields {
        std::array<QLineEdit*, 6> edits{};
        QComboBox* mode = nullptr;
    };
    Fields FieldsOf(const std::string& id) {
        const DeviceBlocks::Block& b = *Page().blocks().find(id);
        auto usb = [](const UsbControls& n) {
            return Fields{{n.mac, n.ipv4, n.receiverMac, n.receiverIpv4, n.srcPort, n.dstPort}, n.mode};
        };
        auto rows = [](const NetworkRowControls& n) {
            const auto& e = n.edits;
            return Fields{{e[0], e[1], e[2], e[3], e[12], e[13]}, n.mode};
        };
        if (b.zsx) return usb(*b.zsx);
        if (b.zwn) return rows(*b.zwn);
        return b.panel->network ? rows(*b.panel->network) : usb(*b.panel->usb);
    }
    // Every edit's text and selector's index on the page, by control.
    std::map<QObject*, QString> PageValues() {
        std::map<QObject*, QString> values;
        for (QLineEdit* e : Page().content()->findChildren<QLineEdit*>()) values[e] = e->text();
        for (QComboBox* c : Page().content()->findChildren<QComboBox*>())
            values[c] = QString::number(c->currentIndex());
        return values;
    }

    void Shot(QWidget* widget, const QString& name) {
        QTest::qWait(100);
        QVERIFY(widget->grab().save(QString(QV_CONSOLE_SHOTS) + "/panel-" + name + ".png"));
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

    void panelsAreFilledFromTheDump() {
        LogIn(PanelsFixture());
        QWidget* content = Page().content();
        const int w = content->width();
        // Blocks from the top: ZKX (8 lines), the two ZM4 (4 each), the Z1W.
        struct Placed {
            const char* id;
            int fromRight, top, width, height;
        };
        for (const Placed& p : {Placed{kZkx, 259, -1 + 79, 247, 650}, Placed{kZm4, 262, 159 + 79, 245, 700},
                                Placed{kZm4Usb, 262, 239 + 79, 245, 700}, Placed{kZ1w, 259, 319 + 19, 247, 550}}) {
            QFrame* frame = Panel(p.id).frame;
            QCOMPARE(Named<QFrame>(content, U'c', p.id), frame);
            QVERIFY(frame->isHidden());
            QCOMPARE(w - frame->x(), p.fromRight);
            QCOMPARE(frame->y(), p.top);
            QCOMPARE(frame->size(), QSize(p.width, p.height));
            QCOMPARE(Named<QPushButton>(content, U'a', p.id), Block(p.id).toggle);
        }
        QCOMPARE(Block(kZkx).toggle->text(), QString("ПАРАМЕТРЫ"));
        QCOMPARE(w - Block(kZkx).toggle->x(), 154);
        QCOMPARE(Block(kZ1w).toggle->text(), QString("параметры"));
        QCOMPARE(w - Block(kZ1w).toggle->x(), 124);

        // ZKX: a MAC of too few parts leaves the edit, zeros show empty.
        const UsbControls& zkx = Usb(kZkx);
        QCOMPARE(Named<QPushButton>(Panel(kZkx).frame, U'd', kZkx), zkx.save);
        QCOMPARE(Named<QPushButton>(Panel(kZkx).frame, U'f', kZkx)->text(), QString("ОТМЕНА"));
        QCOMPARE(Named<QPushButton>(Panel(kZkx).frame, U'e', kZkx)->text(), QString("СБРОС"));
        QCOMPARE(zkx.mac->text(), QString());
        QVERIFY(zkx.mac->isReadOnly());
        QCOMPARE(zkx.ipv4->text(), QString());
        QCOMPARE(zkx.receiverMac->text(), QString("00.11.22.33.44.55"));
        QCOMPARE(zkx.srcPort->text(), QString("5520"));
        QCOMPARE(zkx.dstPort->text(), QString());
        QCOMPARE(zkx.mode->currentText(), QString("Ethernet"));
        // The panel's controls stand as in a panel at W - 253; its frame also
        // covers the pictures' edge beside them.
        QCOMPARE(w - Panel(kZkx).frame->x() - zkx.mac->x(), 253 - 20);
        QCOMPARE(zkx.mac->geometry(), QRect(26, 55, 165, 18));
        QCOMPARE(zkx.dstPort->pos(), QPoint(111, 215));
        QCOMPARE(zkx.reset->geometry(), QRect(26, 295, 165, 21));
        auto* macCaption = qobject_cast<QLabel*>(zkx.all[2]);
        QCOMPARE(macCaption->text(), QString("MAC-адрес KOLVEN"));
        QCOMPARE(macCaption->buddy(), zkx.mac);
        QCOMPARE(zkx.ipv4->accessibleName(), QString("IP KOLVEN"));
        for (QWidget* c : zkx.all) QVERIFY(c->isEnabled());
        QCOMPARE(zkx.all.size(), std::size_t(17));

        // ZM4 with Ethernet: the own MAC ends in the serial's octets (5 = 00 05).
        const UsbControls& zm4 = Usb(kZm4);
        QCOMPARE(zm4.mac->text(), QString("0a.1b.2c.3d.00.05"));
        QCOMPARE(zm4.ipv4->text(), QString("192.168.0.20"));
        QCOMPARE(zm4.receiverMac->text(), QString());
        QCOMPARE(zm4.srcPort->text(), QString());
        QCOMPARE(zm4.dstPort->geometry(), QRect(105, 215, 78, 18));
        QCOMPARE(zm4.save->pos(), QPoint(18, 245));
        for (QWidget* c : zm4.all) QVERIFY(c->isEnabled());
        const AnnouncementControls& rows = Rows();
        QCOMPARE(rows.paths[0]->text(), QString("/wav/in1.wav"));
        QCOMPARE(rows.paths[3]->text(), QString("/wav/in4.wav"));
        QCOMPARE(rows.paths[4]->text(), QString("/wav/out1.wav"));
        QCOMPARE(rows.paths[1]->text(), QString());
        QCOMPARE(rows.delays[0]->text(), QString("7"));
        QCOMPARE(rows.delays[3]->text(), QString("12"));
        QVERIFY(rows.paths[0]->isReadOnly());
        QVERIFY(!rows.delays[0]->isReadOnly());
        // Named rows: "+" of line 1 outgoing is "i", its "-" "h"; line 3 outgoing "+" is "c" like the panel.
        QFrame* frame = Panel(kZm4).frame;
        QCOMPARE(Named<QToolButton>(frame, U'i', kZm4), rows.browse[4]);
        QCOMPARE(Named<QToolButton>(frame, U'h', kZm4), rows.clear[4]);
        QCOMPARE(Named<QToolButton>(frame, U'c', kZm4), rows.browse[6]);
        QCOMPARE(Named<QToolButton>(frame, U'y', kZm4), rows.clear[3]);
        QCOMPARE(Named<QPushButton>(frame, U'q', kZm4)->text(), QString("СОХРАНИТЬ СООБЩЕНИЯ"));
        QCOMPARE(rows.save->geometry(), QRect(16, 670, 165, 21));
        QCOMPARE(rows.browse[0]->geometry(), QRect(192, 339, 23, 23));
        QCOMPARE(rows.clear[4]->geometry(), QRect(215, 384, 23, 23));
        QCOMPARE(rows.paths[4]->geometry(), QRect(16, 385, 173, 18));
        QCOMPARE(rows.paths[0]->accessibleName(), QString("Сообщение в линию 1 для вх.:"));
        QCOMPARE(rows.paths[7]->accessibleName(), QString("Сообщение в линию 4 для исх. через"));

        // A ZM4 without Ethernet: network controls off, the MAC empty, the rows usable.
        const UsbControls& usbOnly = Usb(kZm4Usb);
        for (QWidget* c : usbOnly.all) QVERIFY(!c->isEnabled());
        QCOMPARE(usbOnly.mac->text(), QString());
        QCOMPARE(usbOnly.ipv4->text(), QString());
        const AnnouncementControls& usbRows = *Panel(kZm4Usb).announcements;
        QCOMPARE(usbRows.paths[1]->text(), QString("/wav/in2.wav"));
        QVERIFY(usbRows.save->isEnabled() && usbRows.browse[0]->isEnabled() && usbRows.delays[0]->isEnabled());

        // Z1W: the own MAC (42 = 00 2A), the other texts as they came.
        const auto& e = Net().edits;
        QCOMPARE(e[0]->text(), QString("0a.1b.2c.3d.00.2A"));
        QCOMPARE(e[1]->text(), QString("192.168.0.10"));
        QCOMPARE(e[4]->text(), QString("1"));
        QCOMPARE(e[11]->text(), QString("65535"));
        QCOMPARE(e[12]->text(), QString("5520"));
        QCOMPARE(e[14]->text(), QString("2000"));
        QCOMPARE(w - Panel(kZ1w).frame->x() - e[0]->x(), 253 - 20);
        QCOMPARE(e[0]->geometry(), QRect(26, 25, 165, 18));
        QCOMPARE(e[5]->pos(), QPoint(111, 225));
        QCOMPARE(e[14]->pos(), QPoint(26, 385));
        QCOMPARE(e[13]->accessibleName(), QString("Dst Port"));
        QFrame* z1w = Panel(kZ1w).frame;
        QCOMPARE(Named<QPushButton>(z1w, U'd', kZ1w)->pos(), QPoint(26, 410));
        QCOMPARE(Named<QPushButton>(z1w, U'f', kZ1w)->pos(), QPoint(26, 435));
        QCOMPARE(Named<QPushButton>(z1w, U'e', kZ1w)->pos(), QPoint(26, 460));
        QCOMPARE(Named<QPushButton>(z1w, U'g', kZ1w)->text(), QString("УДАЛИТЬ"));
        QCOMPARE(Block(kZ1w).remove, Named<QPushButton>(z1w, U'g', kZ1w));
        QVERIFY(!Named(content, U'n', kZ1w));

        // What an operator sees of each panel.
        for (const char* id : {kZkx, kZm4, kZm4Usb, kZ1w}) {
            window_->devicePage().HideSettingsPanels();
            Open(id);
            Page().scrollArea()->ensureWidgetVisible(Panel(id).frame, 0, 0);
            Shot(Panel(id).frame, QString::fromStdString(Block(id).id.substr(7)));
            Shot(Page().widget(), QString::fromStdString(Block(id).id.substr(7)) + "-page");
        }
    }

    void togglesOpenOnePanelAtATime() {
        LogIn(PanelsFixture());
        QFrame *zkx = Panel(kZkx).frame, *zm4 = Panel(kZm4).frame, *other = Panel(kZm4Usb).frame,
               *z1w = Panel(kZ1w).frame;
        auto open = [](QFrame* f) { return !f->isHidden(); };
        QTest::mouseClick(Block(kZm4).toggle, Qt::LeftButton);
        QVERIFY(open(zm4) && !open(zkx) && !open(other));
        // The open panel stands in front of the blocks below it and the page grows to hold it.
        QVERIFY(Page().content()->height() >= zm4->geometry().bottom() + 1);
        QTest::mouseClick(Block(kZkx).toggle, Qt::LeftButton);
        QVERIFY(open(zkx) && !open(zm4));
        QTest::mouseClick(Block(kZ1w).toggle, Qt::LeftButton);
        QVERIFY(open(z1w) && open(zkx));
        QTest::mouseClick(Block(kZkx).toggle, Qt::LeftButton);
        QVERIFY(!open(zkx) && open(z1w));
        QTest::mouseClick(Block(kZ1w).toggle, Qt::LeftButton);
        QVERIFY(!open(z1w));

        // The line table taking the focus closes the ZM4 panels only.
        QTest::mouseClick(Block(kZm4).toggle, Qt::LeftButton);
        QTest::mouseClick(Block(kZ1w).toggle, Qt::LeftButton);
        QVERIFY(open(zm4) && open(z1w));
        Block(kZ1w).toggle->setFocus();
        Page().table()->setFocus();
        QTRY_VERIFY(!open(zm4));
        QVERIFY(open(z1w));
        // A left-menu action closes them all.
        QTest::mouseClick(Block(kZkx).toggle, Qt::LeftButton);
        QTest::mouseClick(window_->menuItem("Label13"), Qt::LeftButton);
        QVERIFY(!open(zkx) && !open(z1w));

        // Without the settings right a toggle opens nothing.
        cleanup();
        init();
        LogIn(PanelsFixture(), "oper");
        for (const char* id : {kZkx, kZm4, kZ1w}) {
            QTest::mouseClick(Block(id).toggle, Qt::LeftButton);
            QVERIFY(Panel(id).frame->isHidden());
        }
    }

    void anOpenPanelGoesWithTheNextIntake() {
        LogIn(PanelsFixture());
        Open(kZm4);
        Open(kZ1w);
        // The next login's intake drops every block, open panels included.
        window_->devicePage().CreateDeviceControlPools();
        QTest::qWait(100);
        QVERIFY(Page().blocks().blocks().empty());
        QVERIFY(!Page().content()->findChild<QFrame*>(QString("c") + kZm4));
        QVERIFY(Page().content()->height() < 700);
    }

    void panelControlsFollowTheConnection() {
        LogIn(PanelsFixture("0"));
        for (QWidget* c : Usb(kZkx).all) QVERIFY(!c->isEnabled());
        QVERIFY(Block(kZkx).toggle->isEnabled());
        // A LineTablePush: the ZKX and both ZM4 plugged in, no ZS, no ZWN.
        const std::string push = F("h", 2) + Count(1) + F(kZkx, 16) + F("1", 1) + F("100", 3) + Count(2) +
                                 F(kZm4, 16) + F("1", 1) + F("100", 3) + F(kZm4Usb, 16) + F("1", 1) + F("100", 3) +
                                 Count(0) + Count(0);
        SendPush("127.0.0.1", ports_.push, push);
        QTRY_VERIFY_WITH_TIMEOUT(Usb(kZkx).save->isEnabled(), 20000);
        for (QWidget* c : Usb(kZkx).all) QVERIFY(c->isEnabled());
        // A ZM4 without Ethernet stays off whatever its connection.
        for (QWidget* c : Usb(kZm4Usb).all) QVERIFY(!c->isEnabled());
        // Unplugged: the ZM4's network controls go off, its announcement rows stay.
        const std::string unplug = F("h", 2) + Count(0) + Count(1) + F(kZm4, 16) + F("0", 1) + F("0", 3) + Count(0) +
                                   Count(0);
        SendPush("127.0.0.1", ports_.push, unplug);
        QTRY_VERIFY_WITH_TIMEOUT(!Usb(kZm4).save->isEnabled(), 20000);
        for (QWidget* c : Usb(kZm4).all) QVERIFY(!c->isEnabled());
        QVERIFY(Rows().save->isEnabled() && Rows().browse[0]->isEnabled());
    }

    void savesSendTheBlocksByteForByte_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("block");
        const QString usbHead = "06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 ";
        QTest::newRow("ZKX") << kZkx << usbHead + "19 94 15 90 15 91 01 0F 90 90 90 90 00 00 00 00 00 00 00 00";
        QTest::newRow("ZM4") << kZm4 << usbHead + "1A D4 15 90 15 91 01 0F 90 90 90 90 00 00 00 00 00 00 00 00";
        QTest::newRow("Z1W") << kZ1w
                             << "00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 02 1B 92 15 90 15 91 07 "
                                "D0 00 01 00 02 00 03 00 04 00 05 00 06 00 07 FF FF";
    }
    void savesSendTheBlocksByteForByte() {
        QFETCH(QString, id);
        QFETCH(QString, block);
        const std::string device = id.toStdString();
        LogIn(PanelsFixture());
        server_->SetReply("y", kDone);
        const bool z1w = device == kZ1w;
        if (z1w) EnterZ1w();
        else EnterUsb(Usb(device.c_str()));
        Open(device.c_str());
        ClickAndWait(z1w ? Net().save : Usb(device.c_str()).save, "y");
        QVERIFY(!VisibleMessage());
        const auto sent = Sent("y");
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].fields.substr(0, 30), F(device, 30));
        QCOMPARE(sent[0].fields.size(), std::size_t(30 + (z1w ? 245 : 49)));
        QCOMPARE(Hex(sent[0].fields.substr(30, z1w ? 45 : 49)), block.toStdString());
        if (z1w) {
            // The header checksums of total lengths 150 and 249 close the block.
            QCOMPARE(Hex(sent[0].fields.substr(30 + 45, 2)), std::string("1A FC"));
            QCOMPARE(Hex(sent[0].fields.substr(30 + 243, 2)), std::string("1A 99"));
        }
        QVERIFY(!window_->devicePageBusy());
    }

    void readsFillTheEdits() {
        LogIn(PanelsFixture());
        // The network layout: the marker, then bytes 6..44 of the written block.
        std::string network = std::string("ZWN-\x00\x01", 6) +
                              Bytes("C0 A8 01 0A 00 11 22 3A 4B 5C C0 A8 01 01 01 1B 92 15 90 15 91 07 D0 00 01 "
                                    "FF FF 00 03 00 04 00 05 00 06 00 07 00 08");
        QCOMPARE(network.size(), std::size_t(45));
        server_->SetReply("x", network);
        Open(kZ1w);
        ClickAndWait(Net().read, "x");
        const auto& e = Net().edits;
        QCOMPARE(e[1]->text(), QString("192.168.1.10"));
        QCOMPARE(e[2]->text(), QString("00.11.22.3A.4B.5C"));
        QCOMPARE(e[3]->text(), QString("192.168.1.1"));
        QCOMPARE(e[4]->text(), QString("1"));
        QCOMPARE(e[5]->text(), QString());  // 0xFFFF: unset
        QCOMPARE(e[11]->text(), QString("8"));
        QCOMPARE(e[12]->text(), QString("5520"));
        QCOMPARE(e[14]->text(), QString("2000"));
        QCOMPARE(e[0]->text(), QString("0a.1b.2c.3d.00.2A"));  // the MAC keeps its text
        QCOMPARE(Sent("x").at(0).fields, F(kZ1w, 30));
        QVERIFY(!VisibleMessage());
        QVERIFY(!window_->devicePageBusy());

        // The USB-capable layout for a ZKX and a ZM4: zero values show empty.
        std::string usb = Bytes("01 C0 A8 00 0A 00 00 00 00 00 00 C0 A8 00 01 19 94 00 00 15 91 01");
        usb.resize(45, '\0');
        server_->SetReply("x", usb);
        for (const char* id : {kZkx, kZm4}) {
            const UsbControls& n = Usb(id);
            n.receiverMac->setText("11.22.33.44.55.66");
            n.srcPort->setText("1");
            Open(id);
            ClickAndWait(n.read, "x");
            QTRY_COMPARE(n.ipv4->text(), QString("192.168.0.10"));
            QCOMPARE(n.receiverMac->text(), QString());
            QCOMPARE(n.receiverIpv4->text(), QString("192.168.0.1"));
            QCOMPARE(n.srcPort->text(), QString());
            QCOMPARE(n.dstPort->text(), QString("5521"));
            QCOMPARE(n.mode->currentText(), QString("USB"));
            QVERIFY(!window_->devicePageBusy());
        }
        QCOMPARE(Sent("x").size(), std::size_t(3));
    }

    void resetsSendTheDefaults_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("block");
        const QString usbHead = "06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
        QTest::newRow("ZKX") << kZkx << usbHead + "9A F0 00 00 00 00 01 0F 90 90 90 90 00 00 00 00 00 00 00 00";
        QTest::newRow("ZM4") << kZm4 << usbHead + "9C 30 00 00 00 00 01 0F 90 90 90 90 00 00 00 00 00 00 00 00";
        QTest::newRow("Z1W") << kZ1w
                             << "00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 9C EE 15 90 15 91 07 "
                                "D0 00 00 FD E8 00 00 00 00 00 00 00 00 00 00 00 00";
    }
    void resetsSendTheDefaults() {
        QFETCH(QString, id);
        QFETCH(QString, block);
        const std::string device = id.toStdString();
        const bool z1w = device == kZ1w;
        LogIn(PanelsFixture());
        server_->SetReply("y", kDone);
        if (z1w) EnterZ1w();
        else EnterUsb(Usb(device.c_str()));
        Open(device.c_str());
        ClickAndWait(z1w ? Net().reset : Usb(device.c_str()).reset, "y");
        const auto sent = Sent("y");
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(Hex(sent[0].fields.substr(30, z1w ? 45 : 49)), block.toStdString());
        if (z1w) {
            const auto& e = Net().edits;
            QCOMPARE(e[1]->text(), QString("0.0.0.0"));
            QCOMPARE(e[2]->text(), QString("0.0.0.0.0.0"));
            QCOMPARE(e[5]->text(), QString("65000"));
            QCOMPARE(e[6]->text(), QString("0"));  // Port3..8 show 0 on a Z1W
            QCOMPARE(e[11]->text(), QString("0"));
            QCOMPARE(e[13]->text(), QString("5521"));
        } else {
            const UsbControls& n = Usb(device.c_str());
            for (QLineEdit* edit : {n.ipv4, n.receiverMac, n.receiverIpv4, n.srcPort, n.dstPort})
                QCOMPARE(edit->text(), QString());
            QCOMPARE(n.mode->currentText(), QString("USB"));
            QCOMPARE(n.mac->text(), QString("00.1A.2B.3C.4D.5E"));
        }
        QVERIFY(!VisibleMessage());
    }

    void failuresShowTheirMessages_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("button");  // save, read, reset
        QTest::addColumn<QString>("edit");    // which edit gets `text` ("" none)
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("reply");  // "none": no reply scripted
        QTest::addColumn<QString>("message");   // "" no message
        QTest::addColumn<int>("requests");
        const QByteArray none("none");
        const QByteArray refused("\x00\x00", 2);
        // Z1W
        QTest::newRow("Z1W port not a number") << kZ1w << "save" << "port3" << "x1" << none << "Неправильный ввод данных!" << 0;
        QTest::newRow("Z1W port 70000") << kZ1w << "save" << "port3" << "70000" << none << "Неправильный ввод данных!" << 0;
        QTest::newRow("Z1W receiver IP empty") << kZ1w << "save" << "rip" << "" << none << "Введите данные!" << 0;
        QTest::newRow("Z1W octet 300") << kZ1w << "save" << "ip" << "192.168.1.300" << none << "Ошибка ввода данных." << 0;
        QTest::newRow("Z1W colon MAC") << kZ1w << "save" << "rmac" << "00:1A:2B:3C:4D:5E" << none << "Ошибка ввода данных." << 0;
        QTest::newRow("Z1W empty MAC") << kZ1w << "save" << "mac" << "" << none << "Ошибка ввода данных." << 0;
        QTest::newRow("Z1W write refused") << kZ1w << "save" << "" << "" << refused << "Ошибка записи данных." << 1;
        QTest::newRow("Z1W no reply") << kZ1w << "save" << "" << "" << none << "Ошибка ввода данных!" << 1;
        QTest::newRow("Z1W read four zeros") << kZ1w << "read" << "" << "" << QByteArray(45, '\0') << "Нет данных!" << 1;
        QTest::newRow("Z1W read no reply") << kZ1w << "read" << "" << "" << none << "Нет данных!" << 1;
        QTest::newRow("Z1W reset empty MAC") << kZ1w << "reset" << "mac" << "" << none << "" << 0;
        QTest::newRow("Z1W reset refused") << kZ1w << "reset" << "" << "" << refused << "Ошибка записи данных." << 1;
        // ZKX and ZM4
        for (const char* id : {kZkx, kZm4}) {
            const std::string k = std::string(id) == kZkx ? "ZKX " : "ZM4 ";
            auto row = [&](const char* name) -> QTestData& { return QTest::newRow((k + name).c_str()); };
            row("port empty in Ethernet") << id << "save" << "ethernet-src" << "" << none << "Ошибка ввода данных." << 0;
            row("port 70000") << id << "save" << "src" << "70000" << none << "Ошибка ввода данных." << 0;
            row("hex part 0x1A") << id << "save" << "rmac" << "0x1A.11.22.33.44.55" << none << "Ошибка ввода данных." << 0;
            row("no reply") << id << "save" << "" << "" << none << "Ошибка ввода данных." << 1;
            row("write refused") << id << "save" << "" << "" << refused << "Ошибка записи данных." << 1;
            row("read four zeros") << id << "read" << "" << "" << QByteArray(45, '\0') << "" << 1;
            row("read no reply") << id << "read" << "" << "" << none << "" << 1;
            row("reset empty MAC") << id << "reset" << "mac" << "" << none << "Ошибка ввода данных." << 0;
            row("reset refused") << id << "reset" << "" << "" << refused << "Ошибка записи данных." << 1;
        }
    }
    void failuresShowTheirMessages() {
        QFETCH(QString, id);
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(int, requests);
        const std::string device = id.toStdString();
        const bool z1w = device == kZ1w;
        LogIn(PanelsFixture());
        const char* command = button == "read" ? "x" : "y";
        if (reply != "none") server_->SetReply(command, reply.toStdString());
        QLineEdit* target = nullptr;
        QAbstractButton* clicked = nullptr;
        if (z1w) {
            EnterZ1w();
            const auto& e = Net().edits;
            target = edit == "mac" ? e[0] : edit == "ip" ? e[1] : edit == "rmac" ? e[2] : edit == "rip" ? e[3]
                   : edit == "port3" ? e[6] : nullptr;
            clicked = button == "save" ? Net().save : button == "read" ? Net().read : Net().reset;
        } else {
            const UsbControls& n = Usb(device.c_str());
            EnterUsb(n);
            if (edit == "ethernet-src") n.mode->setCurrentIndex(1);
            target = edit == "mac" ? n.mac : edit == "rmac" ? n.receiverMac
                   : edit == "src" || edit == "ethernet-src" ? n.srcPort : nullptr;
            clicked = button == "save" ? n.save : button == "read" ? n.read : n.reset;
        }
        if (target) target->setText(text);
        // What the edits show before: a failure leaves them so.
        std::vector<QString> before;
        for (QLineEdit* e : QList<QLineEdit*>(Panel(device.c_str()).frame->findChildren<QLineEdit*>()))
            before.push_back(e->text());
        Open(device.c_str());
        if (message.isEmpty()) {
            QTest::mouseClick(clicked, Qt::LeftButton);
            if (requests) QVERIFY(server_->WaitForRequest(command, 20s));
            QTRY_VERIFY_WITH_TIMEOUT(Page().widget()->isEnabled(), 20000);
            QTest::qWait(300);
            QVERIFY(!VisibleMessage());
        } else {
            QCOMPARE(ClickForMessage(clicked), message);
        }
        QTest::qWait(200);
        QCOMPARE(server_->CountOf(command), std::size_t(requests));
        std::vector<QString> after;
        for (QLineEdit* e : QList<QLineEdit*>(Panel(device.c_str()).frame->findChildren<QLineEdit*>()))
            after.push_back(e->text());
        QCOMPARE(after, before);
        QVERIFY(Page().widget()->isEnabled());
        QVERIFY(!window_->devicePageBusy());
    }

    void announcementsAreChosenClearedAndSaved() {
        LogIn(PanelsFixture());
        Open(kZm4);
        const AnnouncementControls& rows = Rows();
        std::optional<std::string> chosen = "/wav/row5.wav";
        int asked = 0;
        Page().actions().SetFilePicker([&] {
            ++asked;
            return chosen;
        });
        QTest::mouseClick(rows.browse[4], Qt::LeftButton);  // line 1 outgoing
        QCOMPARE(rows.paths[4]->text(), QString("/wav/row5.wav"));
        chosen.reset();  // cancelled: the row keeps its path
        QTest::mouseClick(rows.browse[0], Qt::LeftButton);
        QCOMPARE(rows.paths[0]->text(), QString("/wav/in1.wav"));
        QCOMPARE(asked, 2);
        QTest::mouseClick(rows.clear[3], Qt::LeftButton);  // line 4 incoming
        QCOMPARE(rows.paths[3]->text(), QString());
        QCOMPARE(rows.delays[3]->text(), QString("12"));
        QCOMPARE(server_->Requests().size(), std::size_t(1));  // the login only
        rows.delays[1]->setText(" 99");
        Shot(Panel(kZm4).frame, "ZM4X0005-rows");

        ClickAndWait(rows.save, "4");
        const auto sent = Sent("4");
        QCOMPARE(sent.size(), std::size_t(1));
        std::string expected = F(kZm4, 30);
        const std::array<std::pair<const char*, const char*>, 8> entries{{{"0", "/wav/in1.wav"},
                                                                          {"0", ""},
                                                                          {"0", ""},
                                                                          {"0", ""},
                                                                          {"7", "/wav/row5.wav"},
                                                                          {"99", ""},
                                                                          {"0", ""},
                                                                          {"12", ""}}};
        for (const auto& [delay, path] : entries) expected += F(delay, 2) + F(path, 500);
        QCOMPARE(sent[0].fields.size(), expected.size());
        QCOMPARE(sent[0].fields, expected);
        QVERIFY(!VisibleMessage());
        // The rows keep what the operator entered.
        QCOMPARE(rows.paths[4]->text(), QString("/wav/row5.wav"));
    }

    void badDelaysSendNothing_data() {
        QTest::addColumn<QString>("delay");
        QTest::newRow("150") << "150";
        QTest::newRow("letters") << "x";
        QTest::newRow("empty") << "";
        QTest::newRow("negative") << "-1";
    }
    void badDelaysSendNothing() {
        QFETCH(QString, delay);
        LogIn(PanelsFixture());
        Open(kZm4);
        Rows().delays[2]->setText(delay);
        QCOMPARE(ClickForMessage(Rows().save), QString("Ошибка ввода данных!"));
        QTest::qWait(300);
        QCOMPARE(server_->CountOf("4"), std::size_t(0));
        QCOMPARE(Rows().delays[2]->text(), delay);
    }

    void aFailedAnnouncementSaveIsReported() {
        LogIn(PanelsFixture());
        Open(kZm4);
        server_.reset();  // nobody listens any more
        const QString message = ClickForMessage(Rows().save);
        QVERIFY2(message != "<no message>", qPrintable(message));
        QVERIFY(Page().widget()->isEnabled());
        QCOMPARE(Rows().paths[0]->text(), QString("/wav/in1.wav"));
    }

    void withoutTheSettingsRightNothingIsSent() {
        LogIn(PanelsFixture(), "oper");
        server_->SetReply("y", kDone);
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                 Usb(kZkx).save, Usb(kZm4).reset, Usb(kZkx).read, Net().save, Net().read, Net().reset, Rows().save})
            b->click();
        QTest::qWait(500);
        QCOMPARE(server_->Requests().size(), std::size_t(1));  // the login only
        QVERIFY(!VisibleMessage());
    }

    void threeDoubleClicksUnlockAPanelsMac() {
        LogIn(PanelsFixture());
        for (QLineEdit* mac : {Usb(kZkx).mac, Net().edits[0]}) {
            Open(Panel(kZkx).frame->isAncestorOf(mac) ? kZkx : kZ1w);
            QTest::mouseDClick(mac, Qt::LeftButton);
            QTest::mouseDClick(mac, Qt::LeftButton);
            QVERIFY(mac->isReadOnly());
            QTest::mouseDClick(mac, Qt::LeftButton);
            QVERIFY(!mac->isReadOnly());
        }
    }

    void devicePushesFillEachRecordersFields() {
        DumpFixture d = PanelsFixture();
        for (auto lines : {LinesOf(kZsx, 30), LinesOf(kZwn, 40)})
            d.lines.insert(d.lines.end(), lines.begin(), lines.end());
        LogIn(d);
        struct Case {
            const char* id;
            std::string push;
            std::array<const char*, 6> shown;  // MAC, IP, receiver MAC, receiver IP, Src Port, Dst Port
            int mode;                          // the selector's index; -1: no selector
        };
        // The MAC of every kind but a Z1W ends in the serial's octets (5 =
        // 00 05, 3 = 00 03, 10 = 00 0A, 700 = 02 BC); ZM4, ZKX and ZSX show
        // all-zero values empty, ZWN and Z1W as received.
        const Case cases[] = {
            {kZm4,
             DevicePush(kZm4, "0a.1b.2c.3d.00.00", "0.0.0.0", "00.00.00.00.00.00", "192.168.0.7", "1", "0", "5521", ""),
             {"0a.1b.2c.3d.00.05", "", "", "192.168.0.7", "", "5521"},
             0},
            {kZkx,
             DevicePush(kZkx, "02.11.0A.1B.2C", "10.0.0.5", "00.11.22.33.44.66", "0.0.0.0", "1", "5530", "0",
                        F("0", 2)),
             {"02.11.0A.1B.00.03", "10.0.0.5", "00.11.22.33.44.66", "", "5530", ""},
             0},
            {kZ1w,
             DevicePush(kZ1w, "0a.1b.2c.3d.44.55", "0.0.0.0", "00.00.00.00.00.00", "192.168.0.9", "2", "0", "5531",
                        Fields30({"1500", "11", "12", "13", "14", "15", "16", "17", "18"})),
             {"0a.1b.2c.3d.44.55", "0.0.0.0", "00.00.00.00.00.00", "192.168.0.9", "0", "5531"},
             -1},
            {kZsx,
             DevicePush(kZsx, "0a.1b.2c.3d.00.00", "192.168.0.11", "00.00.00.00.00.00", "192.168.0.1", "2", "5520",
                        "0", F("2", 2)),
             {"0a.1b.2c.3d.00.0A", "192.168.0.11", "", "192.168.0.1", "5520", ""},
             1},
            {kZwn,
             DevicePush(kZwn, "0a.1b.2c.3d.00.00", "0.0.0.0", "00.11.22.33.44.55", "192.168.0.1", "2", "5520", "0",
                        Fields30({"2000", "1", "2", "3", "4", "5", "6", "7", "8"})),
             {"0a.1b.2c.3d.02.BC", "0.0.0.0", "00.11.22.33.44.55", "192.168.0.1", "5520", "0"},
             1},
        };
        for (const Case& c : cases) {
            QCOMPARE(SendPush("127.0.0.1", ports_.push, c.push), std::string());  // no acknowledgement
            const Fields f = FieldsOf(c.id);
            QTRY_COMPARE_WITH_TIMEOUT(f.edits[3]->text(), QString(c.shown[3]), 10000);
            for (std::size_t i = 0; i < f.edits.size(); ++i) QCOMPARE(f.edits[i]->text(), QString(c.shown[i]));
            if (c.mode >= 0) QCOMPARE(f.mode->currentIndex(), c.mode);
            else QVERIFY(!f.mode);
        }
        // The kinds' own rest: the Z1W's and the ZWN's maximum length and
        // Port1..Port8, the ZSX's E1 lengths (2: the first short, the second long).
        const auto& z1w = Net().edits;
        QCOMPARE(z1w[14]->text(), QString("1500"));
        QCOMPARE(z1w[4]->text(), QString("11"));
        QCOMPARE(z1w[11]->text(), QString("18"));
        const auto& zwn = Page().blocks().find(kZwn)->zwn->edits;
        QCOMPARE(zwn[14]->text(), QString("2000"));
        QCOMPARE(zwn[4]->text(), QString("1"));
        QCOMPARE(zwn[11]->text(), QString("8"));
        const UsbControls& zsx = *Page().blocks().find(kZsx)->zsx;
        QCOMPARE(zsx.line1->currentIndex(), 0);
        QCOMPARE(zsx.line2->currentIndex(), 1);
        // The ZM4's announcements are not in the push: they stay as the dump gave them.
        QCOMPARE(Rows().paths[0]->text(), QString("/wav/in1.wav"));
        QCOMPARE(Rows().paths[4]->text(), QString("/wav/out1.wav"));
        QCOMPARE(Rows().delays[0]->text(), QString("7"));
        QCOMPARE(Rows().delays[3]->text(), QString("12"));
        for (const char* id : {kZkx, kZ1w}) {
            window_->devicePage().HideSettingsPanels();
            Open(id);
            Page().scrollArea()->ensureWidgetVisible(Panel(id).frame, 0, 0);
            Shot(Panel(id).frame, QString::fromStdString(Block(id).id.substr(7)) + "-pushed");
        }
        window_->devicePage().HideSettingsPanels();

        // A ZM4 without Ethernet, and recorders with no block on the page,
        // change nothing. The pushes are applied in the order they were
        // taken, so once the last one shows, the others have been applied.
        const std::map<QObject*, QString> before = PageValues();
        const std::string tail9 = Fields30({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
        for (const std::string& push :
             {DevicePush(kZm4Usb, "0a.1b.2c.3d.00.00", "192.168.0.40", "00.11.22.33.44.55", "192.168.0.1", "2", "5520",
                         "5521", ""),
              DevicePush("KOLVEN_ZK0X0099", "0a.1b.2c.3d.00.00", "192.168.0.41", "", "", "2", "5520", "5521",
                         F("1", 2)),
              DevicePush("KOLVEN_ZS0X0099", "0a.1b.2c.3d.00.00", "192.168.0.42", "", "", "2", "5520", "5521",
                         F("3", 2)),
              DevicePush("KOLVEN_ZM4X0099", "0a.1b.2c.3d.00.00", "192.168.0.43", "", "", "2", "5520", "5521", ""),
              DevicePush("KOLVEN_Z1W00099", "0a.1b.2c.3d.00.00", "192.168.0.44", "", "", "2", "5520", "5521", tail9),
              DevicePush("KOLVEN_ZWN00099", "0a.1b.2c.3d.00.00", "192.168.0.45", "", "", "2", "5520", "5521", tail9)})
            QCOMPARE(SendPush("127.0.0.1", ports_.push, push), std::string());
        SendPush("127.0.0.1", ports_.push,
                 DevicePush(kZkx, "02.11.0A.1B.2C", "10.0.0.6", "00.11.22.33.44.66", "0.0.0.0", "1", "5530", "0",
                            F("0", 2)));
        QTRY_COMPARE_WITH_TIMEOUT(Usb(kZkx).ipv4->text(), QString("10.0.0.6"), 10000);
        std::map<QObject*, QString> after = PageValues();
        after[Usb(kZkx).ipv4] = before.at(Usb(kZkx).ipv4);
        QVERIFY(after == before);
        QCOMPARE(Usb(kZm4Usb).ipv4->text(), QString());
        QCOMPARE(Usb(kZm4Usb).mac->text(), QString());
        for (const char* id : {"KOLVEN_ZK0X0099", "KOLVEN_ZS0X0099", "KOLVEN_ZM4X0099", "KOLVEN_Z1W00099",
                               "KOLVEN_ZWN00099"})
            QVERIFY(!Page().blocks().find(id));
    }

    void aPushedRecorderJoinsTheSynchronisationList() {
        LogIn(PanelsFixture());
        QCOMPARE(window_->syncKeys().size(), std::size_t(0));
        const std::string push = F("h", 2) + Count(1) + F("KOLVEN_ZK0X0009", 16) + F("1", 1) + F("100", 3) +
                                 Count(0) + Count(0) + Count(0);
        SendPush("127.0.0.1", ports_.push, push);
        QTRY_VERIFY_WITH_TIMEOUT(Page().blocks().find("KOLVEN_ZK0X0009"), 20000);
        QCOMPARE(window_->syncKeys().size(), std::size_t(1));
        QCOMPARE(window_->syncKeys()[0].device, std::string("KOLVEN_ZK0X0009"));
        QCOMPARE(window_->syncKeys()[0].side, 0);
        QCOMPARE(window_->settingsCopy().syncDevices, std::vector<std::string>{"KOLVEN_ZK0X0009"});
        QCOMPARE(window_->settingsCopy().syncSides.size(), std::size_t(1));
        QVERIFY(window_->settingsCopy().syncSides[0] == admin::Side::CO);
        // The late ZKX has its panel, enabled by its connection, and its toggle works.
        const DeviceBlocks::Block& late = *Page().blocks().find("KOLVEN_ZK0X0009");
        QVERIFY(late.panel && late.panel->usb->save->isEnabled());
        QTest::mouseClick(late.toggle, Qt::LeftButton);
        QVERIFY(!late.panel->frame->isHidden());
        // Told again, it is not listed twice.
        SendPush("127.0.0.1", ports_.push, push);
        QTest::qWait(500);
        QCOMPARE(window_->syncKeys().size(), std::size_t(1));
    }
};

QTEST_MAIN(UsbPanelsTest)
#include "usb_panels_test.moc"
