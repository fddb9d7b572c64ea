// The record actions in the real console window under Xvfb, against the
// record actions' fake server on loopback: ОТЧЕТ opens TForm7 and the
// report fills the grid under the caption "QVConsole - отчет за d1 - d2", a
// server breaking off shows text 145 over the rows so far; Ctrl+P prints
// what the grid shows (the print dialog's PDF output, read back by
// pdftotext); the popup's export writes an .xlsx that openpyxl reads back;
// a listened line's "e" stream comes in through the push listener and
// plays into a PulseAudio null sink, and a sink that cannot open shows
// text 166. Screenshots of the report window and the popup are kept.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include "common/calls_table.h"
#include "common/language_table.h"
#include "common/wav_header.h"
#include "console/devices/line_table_page.h"
#include "console/records/actions/live_audio.h"
#include "console/records/actions/record_requests.h"
#include "console/records/actions/records_popup.h"
#include "console/records/actions/traffic_report.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/grid/query_dialog.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "console/records/records_page.h"
#include "server/console/records/traffic_totals.h"
#include "tests/console/actions/fake_server.h"
#include "tests/console/actions/sound_capture.h"
#include "tests/console/actions/wav_fixtures.h"
#include "tests/console/grid/result_fixtures.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/fake_qvhttp.h"
#include "tests/console/support/user_home.h"
#include "tests/console/support/visible_message.h"

// Qt Multimedia's PulseAudio back end keeps libpulse's context and main loop
// until the process ends; libdbus keeps a buffer of the accessibility bus.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\nleak:libdbus-1.so\n"; }

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRecorder = "KOLVEN_ZS100300";

QString BuiltIn(int index) {
    const auto text = qv::kBuiltInTexts[static_cast<std::size_t>(index)];
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Shot(QWidget* widget, const QString& name) {
    QTest::qWait(150);
    QVERIFY(widget->grab().save(QString(QV_CONSOLE_SHOTS) + "/" + name + ".png"));
}

// Runs `step` on the modal window of type W while one shows, every 50 ms
// until `done` holds (a dialog may take a first step before it is ready).
template <class W>
void OnModal(QObject* owner, std::function<void(W*)> step, std::function<bool()> done) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, step, done] {
        if (done()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (w && w->isVisible()) step(w);
    });
    timer->start(50);
}

// Calls of one day with internal numbers and numbers that begin with zeros.
std::vector<qv::CallRow> CallsWithZeros() {
    std::vector<qv::CallRow> rows;
    for (int i = 0; i < 3; ++i) {
        qv::CallRow row = qvconsole::testing::Call(i);
        row.ext = "0" + std::to_string(101 + i);
        row.number = "00" + std::to_string(123 + i);
        row.callerId = "007";
        row.comment = "комментарий " + std::to_string(i);
        rows.push_back(row);
    }
    return rows;
}

QString Run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) return "did not finish";
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

}  // namespace

class RecordsWindowActionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir configHome_;
    QTemporaryDir files_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<FakeServer> server_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QObject> scope_;  // the test's timers, gone with the test

    RecordsPage& Page() { return *window_->records(); }
    RecordsModel& Model() { return *Page().model(); }
    LineTablePage& Devices() { return static_cast<LineTablePage&>(window_->devicePage()); }

    void LogIn() {
        server_ = std::make_unique<FakeServer>();
        ports_.request = server_->port();
        DumpFixture d;
        d.lines = ThirtyLines(kRecorder);
        d.numberSource = "3";  // the report is for billing imports
        server_->SetLogin(DumpBytes(d));
        window_ = std::make_unique<MainWindow>(
            [](DevicePageContext c) { return std::make_unique<LineTablePage>(c); }, UserDataFolder(),
            fs::path(home_->path().toStdString()), ports_);
        window_->connectDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_->connectDialog()));
        window_->connectDialog()->edit1()->setText("Administrator");
        window_->connectDialog()->edit2()->setText("secret");
        window_->connectDialog()->edit3()->setText("127.0.0.1");
        QTest::mouseClick(window_->connectDialog()->button1(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), 15000);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    // ОТЧЕТ, the two days and the kind in TForm7, OK; the fake answers with
    // `reply`.
    void AskReport(int kind, const std::string& reply, const QString& shot = {}) {
        server_->SetReport(reply);
        MenuLink* label3 = window_->menuItem("Label3");
        QVERIFY(label3->isEnabled());
        QTest::mouseClick(label3, Qt::LeftButton);
        TForm7& form = *Page().reportDialog();
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 10000);
        form.Date1->setDate(QDate(2024, 1, 2));
        form.Date2->setDate(QDate(2024, 1, 3));
        form.ComboBox1->setCurrentIndex(kind);
        if (!shot.isEmpty()) Shot(&form, shot);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QTRY_VERIFY(!form.isVisible());
    }

    // A query answered with `rows` through the push listener.
    void Records(const std::vector<qv::CallRow>& rows) {
        QTest::mouseClick(window_->menuItem("Label6"), Qt::LeftButton);
        TForm3& dialog = *Page().queryDialog();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), 10000);
        for (QCheckBox* bound : {dialog.CheckBox3, dialog.CheckBox4})
            if (bound->isChecked()) bound->click();
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QTRY_VERIFY(!dialog.isVisible());
        QVERIFY(WaitForCommand('d'));
        QCOMPARE(SendPush("127.0.0.1", ports_.push, std::string("f\0", 2) + qvconsole::testing::DatabaseResult(rows)),
                 std::string());
        QTRY_COMPARE_WITH_TIMEOUT(Model().rowCount(), static_cast<int>(rows.size()), 15000);
    }

    bool WaitForCommand(char command, int count = 1) {
        return QTest::qWaitFor([&] { return Sent(command).size() >= static_cast<std::size_t>(count); }, 15000);
    }
    std::vector<std::string> Sent(char command) {
        std::vector<std::string> out;
        for (const std::string& r : server_->Requests())
            if (!r.empty() && r[0] == command) out.push_back(r);
        return out;
    }

    // Row `row` of the device page's line table pressed in its first column
    // (the listening switch).
    void PressListening(int row) {
        QTableView* t = Devices().table();
        t->scrollTo(Devices().model()->index(row, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(Devices().model()->index(row, 0)).center());
    }

    // One-second A-law blocks of a chirp for the listened line.
    void StreamChirp() {
        auto recording = std::make_shared<std::string>(AlawRecording(30));
        auto at = std::make_shared<std::size_t>(qv::kAlawWavHeaderSize);
        server_->SetListening(ports_.push, [recording, at] {
            std::string block = recording->substr(std::min(*at, recording->size()), kAlawListenBlock);
            block.resize(kAlawListenBlock, static_cast<char>(0xD5));
            *at += kAlawListenBlock;
            return block;
        }, 1000ms);
    }

private slots:
    void initTestCase() {
        QVERIFY(configHome_.isValid());
        QVERIFY(files_.isValid());
        qputenv("XDG_CONFIG_HOME", configHome_.path().toUtf8());
    }
    void init() {
        home_ = FreshUserHome(ports_);
        QVERIFY(home_);
        scope_ = std::make_unique<QObject>();
    }
    void cleanup() {
        scope_.reset();
        while (QMessageBox* box = VisibleMessage()) box->close();
        window_.reset();
        server_.reset();
        home_.reset();
    }

    void theReportFillsTheGridUnderItsCaption_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("per internal number") << 0;
        QTest::newRow("per line") << 1;
    }
    void theReportFillsTheGridUnderItsCaption() {
        QFETCH(int, kind);
        LogIn();
        const std::vector<qvhttp::TrafficTotals> totals = {{"0101", 2, 125, 1, 30}, {"102", 0, 0, 4, 240}};
        AskReport(kind, qvhttp::TrafficReportBytes(totals), kind == 0 ? "report-dialog" : QString());
        QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString("QVConsole - отчет за 02.01.2024 - 03.01.2024"),
                                  40000);
        QTRY_COMPARE_WITH_TIMEOUT(Model().layout(), RecordsModel::Layout::Report, 40000);
        QCOMPARE(Sent('z').back(), TrafficReportRequest("02.01.2024", "03.01.2024", kind));
        QVERIFY(Page().isVisible());
        QCOMPARE(Model().rowCount(), 2);
        QCOMPARE(Model().headerData(0, Qt::Horizontal).toString(), QString(kind == 0 ? "EXT" : "CO"));
        QCOMPARE(Model().data(Model().index(0, 0)).toString(), QString("0101"));
        QCOMPARE(Model().data(Model().index(0, 1)).toString(), QString("2"));
        QCOMPARE(Model().data(Model().index(1, 3)).toString(), QString("4"));
        QVERIFY(!VisibleMessage());
        if (kind == 0) Shot(window_.get(), "report-window");
    }

    void aServerBreakingOffShowsText145OverTheRowsSoFar() {
        LogIn();
        const qvhttp::TrafficTotals one{"101", 1, 65, 2, 30};
        const std::string bytes = qvhttp::TrafficReportBytes({one, one, one});
        // The message is modal: what shows under it is looked at from a timer.
        QString said;
        int rowsUnder = -1;
        bool reportUnder = false;
        OnModal<QMessageBox>(scope_.get(), [&](QMessageBox* box) {
            said = box->text();
            rowsUnder = Model().rowCount();
            reportUnder = Model().layout() == RecordsModel::Layout::Report && Page().isVisible();
            // The message is a window of its own: each is rendered by itself.
            window_->grab().save(QString(QV_CONSOLE_SHOTS) + "/report-broken-off.png");
            box->grab().save(QString(QV_CONSOLE_SHOTS) + "/report-broken-off-message.png");
            box->button(QMessageBox::Ok)->click();
        }, [&] { return !said.isEmpty(); });
        AskReport(0, bytes.substr(0, 10 + 7 * 20 + 25));  // one row and a piece
        QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 40000);
        QCOMPARE(said, BuiltIn(145));
        QCOMPARE(rowsUnder, 1);
        QVERIFY(reportUnder);
        QCOMPARE(Model().data(Model().index(0, 0)).toString(), QString("101"));
        QCOMPARE(window_->windowTitle(), QString("QVConsole - отчет за 02.01.2024 - 03.01.2024"));
    }

    // Ctrl+P: the print dialog; its PDF output is chosen, and the file shows
    // the caption, the headers and the rows in the grid's order.
    void ctrlPPrintsWhatTheGridShows() {
        LogIn();
        const std::vector<qvhttp::TrafficTotals> totals = {{"0101", 2, 125, 1, 30}, {"102", 0, 0, 4, 240}};
        AskReport(0, qvhttp::TrafficReportBytes(totals));
        QTRY_COMPARE_WITH_TIMEOUT(Model().rowCount(), 2, 40000);
        QTRY_COMPARE_WITH_TIMEOUT(Model().layout(), RecordsModel::Layout::Report, 40000);
        Model().HeaderClicked(0, false);  // a shorter number text is the smaller: 102 first
        QCOMPARE(Model().data(Model().index(0, 0)).toString(), QString("102"));

        const QString pdf = files_.filePath("grid.pdf");
        QString printers;
        OnModal<QPrintDialog>(scope_.get(), [&](QPrintDialog* dialog) {
            auto* choice = dialog->findChild<QComboBox*>("printers");
            auto* file = dialog->findChild<QLineEdit*>("filename");
            if (choice && file) {
                for (int i = 0; i < choice->count(); ++i) printers += choice->itemText(i) + ";";
                choice->setCurrentIndex(choice->count() - 1);  // the file printers come last
                file->setText(pdf);
            }
            dialog->accept();
        }, [&] { return QFile::exists(pdf); });
        QTest::keyClick(window_.get(), Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pdf) && QFileInfo(pdf).size() > 0, 30000);
        QVERIFY2(printers.contains("PDF"), qPrintable(printers));
        const QString shown = Run("pdftotext", {"-layout", pdf, "-"});
        QVERIFY2(shown.contains("QVConsole - отчет за 02.01.2024 - 03.01.2024"), qPrintable(shown));
        QStringList lines;
        for (const QString& line : shown.split('\n')) lines << line.simplified();
        const qsizetype header = lines.indexOf(QRegularExpression("^EXT Вх\\. Длительность .*"));
        QVERIFY2(header >= 0, qPrintable(shown));
        const qsizetype first = lines.indexOf("102 0 00:00:00 4 00:04:00 4 00:04:00");
        const qsizetype second = lines.indexOf("0101 2 00:02:05 1 00:00:30 3 00:02:35");
        QVERIFY2(first > header && second > first, qPrintable(shown));
    }

    // The popup's export item, clicked in the popup: the save dialog, then a
    // workbook of the records as openpyxl reads it.
    void thePopupsExportWritesTheRecordsAsText() {
        LogIn();
        Records(CallsWithZeros());
        RecordsView* view = Page().view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(Model().index(1, 1)).center());
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Menu);
        RecordsPopup* popup = Page().popup();
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        Shot(popup, "records-popup-window");
        QAction* exportItem = popup->item(kItemExport);
        QVERIFY(exportItem->isEnabled());

        const QString chosen = files_.filePath("calls");  // ".xlsx" is added
        OnModal<QFileDialog>(scope_.get(), [&](QFileDialog* dialog) {
            // Typed as the operator types it: the dialog's own folder
            // listing, still loading, may reset a selection made in code.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) return;
            name->setText(chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        }, [&] { return QFile::exists(chosen + ".xlsx"); });
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(exportItem).center());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(chosen + ".xlsx"), 30000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        const QString back = Run("/usr/bin/python3", {"-c", R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(ws.max_column, ws.max_row)
for row in ws.iter_rows(values_only=True):
    print("|".join("" if v is None else str(v) for v in row))
print(sorted({(c.number_format, c.alignment.horizontal, type(c.value).__name__) for r in ws.iter_rows(min_row=2) for c in r}))
)", chosen + ".xlsx"});
        QCOMPARE(back, QString("7 4\n"
                               "ЛИНИЯ|ДАТА|ВРЕМЯ|ДЛИННА|ВН. НОМЕР|НАБР. НОМЕР|ОПР. НОМЕР\n"
                               "L00|02.01.2024|08:00:00|00:01:05|0101|00123|007\n"
                               "L01|02.01.2024|08:00:01|00:01:05|0102|00124|007\n"
                               "L02|02.01.2024|08:00:02|00:01:05|0103|00125|007\n"
                               "[('@', 'left', 'str')]\n"));
    }

    // A listened line: the fake streams "e" blocks to the window's push
    // listener, the window's live player plays them into the null sink, and
    // the switch pressed again stops them and frees `ev`.
    void aListenedLinesStreamPlaysThroughThePushListener() {
        PulseSink& pulse = PulseSink::Shared();
        QVERIFY2(pulse.ok(), qPrintable(pulse.error()));
        LogIn();
        StreamChirp();
        LiveListening& live = window_->live();
        QVERIFY(pulse.StartRecording());
        PressListening(1);
        QVERIFY(WaitForCommand('l'));
        QCOMPARE(Sent('l').front(), StartListeningRequest(std::string(kRecorder) + "2"));
        QVERIFY(QTest::qWaitFor([&] { return live.blocksPlayed() >= 3; }, 30000));
        QVERIFY(live.streaming());
        QVERIFY(!live.ev().IsSet());
        QTest::qWait(500);
        const auto heard = pulse.StopRecording();
        QVERIFY2(Energy(heard) > 1e5, qPrintable(QString::number(Energy(heard))));  // the chirp, not silence

        PressListening(1);
        QVERIFY(WaitForCommand('s'));
        QVERIFY(QTest::qWaitFor([&] { return live.ev().IsSet() && !live.streaming(); }, 30000));
        QVERIFY(!live.listeningActive());
        QVERIFY(!VisibleMessage());
    }

    // The same without a sound server, in a child run of this program that
    // has never met one (Qt Multimedia keeps the first it meets).
    void aSinkThatCannotOpenShowsText166() {
        if (qEnvironmentVariableIsEmpty("QV_NO_SOUND_CHILD")) {
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            StartWithoutSoundServer(child, {"aSinkThatCannotOpenShowsText166"});
            QVERIFY(child.waitForFinished(180000));
            const QString out = QString::fromUtf8(child.readAll());
            QVERIFY2(child.exitCode() == 0 && out.contains("Totals: 3 passed, 0 failed"), qPrintable(out));
            return;
        }
        LogIn();
        StreamChirp();
        LiveListening& live = window_->live();
        PressListening(1);
        QVERIFY(WaitForCommand('l'));
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 30000);
        QCOMPARE(VisibleMessage()->text(), BuiltIn(166));
        QVERIFY(QTest::qWaitFor([&] { return live.ev().IsSet() && !live.streaming(); }, 30000));
        QCOMPARE(live.blocksPlayed(), std::uint64_t(0));
        Shot(window_.get(), "listening-sink-failed");
    }
};

int main(int argc, char** argv) {
    // The sound server comes first: Qt Multimedia stays with the first one it
    // meets. The child run that must have none says so.
    if (qEnvironmentVariableIsEmpty("QV_NO_SOUND_CHILD")) PulseSink::Shared();
    QApplication app(argc, argv);
    RecordsWindowActionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "records_window_actions_test.moc"
