// The console's records page against the installed QVHttp on a throwaway
// installation: a Records.db of 250 recordings of one day (and a large day
// of its own for the broken result), VoiceData recordings of that day. OK in
// the filter dialog ends with "QVConsole - 250 Записей"; header and
// Ctrl+header clicks sort; an edited comment reaches the recording's trailer
// and its row; a recording the manager announces meanwhile (its CallInfoFile
// in TempData) appears at its place; with the database switched off the
// answer comes from VoiceData, newest first; stopping QVHttp in the middle
// of a result shows text 145 and gives the query item back. The popup's
// record actions against the same server: a shell play fetches rec.wav byte
// for byte as stored and hands it to the desktop's default WAV application
// (a fake one registered with xdg-mime); delete removes file, row and grid
// row; protect writes the keep mark "N" and NOTAUTODEL 1, then "I" and 0.
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimeEdit>

#include "common/call_info_file.h"
#include "common/calls_table.h"
#include "common/record_trailer.h"
#include "common/language_table.h"
#include "common/settings_data_file.h"
#include "common/text.h"
#include "console/devices/line_table_page.h"
#include "console/records/actions/record_menu.h"
#include "console/records/actions/record_playback.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/grid/query_dialog.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "console/records/progress_window.h"
#include "console/records/records_page.h"
#include "tests/console/support/visible_message.h"
#include "tests/support/call_info_push.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

using namespace qvconsole;
using qvconsole::test::VisibleMessage;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "right pw";
constexpr int kDayRows = 250;
constexpr int kLargeDayRows = 200000;

std::string TimeOf(int second) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", 8 + second / 3600, second / 60 % 60, second % 60);
    return text;
}

qv::CallRow Row(const std::string& date, int second) {
    qv::CallRow r;
    r.date = date;
    r.time = TimeOf(second);
    r.co = "Sales 1";
    r.ext = second % 2 ? "202" : "201";
    r.length = "00:00:10";
    r.number = "555";
    r.callerId = "777";
    return r;
}

// A stored recording: a 44-byte A-law header, a second of audio, the trailer.
std::string Recording(const std::string& ext) {
    std::string h = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string(20, '\0') + "data" + std::string(4, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
    };
    const std::uint32_t audio = 8000;
    put32(4, 36 + audio);
    put32(16, 16);
    h[20] = 6, h[22] = 1;
    put32(24, 8000);
    put32(28, 8000);
    h[32] = 1, h[34] = 8;
    put32(40, audio);
    return h + std::string(audio, '\x55') + qv::StoredTrailerBytes("555", ext, "777");
}

}  // namespace

class RecordsServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qv::test::InstallRoot> root_;
    qv::test::ChildProcess server_;
    std::unique_ptr<QTemporaryDir> home_;
    qv::ConsolePorts ports_;
    std::unique_ptr<MainWindow> window_;

    fs::path Db() const { return root_->root() / "Db"; }
    fs::path Voice() const { return root_->root() / "Storage" / "VoiceData"; }
    std::string HttpLog() const { return qv::test::ReadFileBytes(root_->HttpFolder() / "QVHttp.log"); }
    RecordsPage& Page() { return *window_->records(); }
    RecordsModel& Model() { return *Page().model(); }
    std::string Cell(int row, int column) { return Model().Row(row).cells[static_cast<std::size_t>(column)]; }

    void UseDatabase(bool on) {
        const fs::path file = root_->DataFolder() / "data";
        auto settings = qv::ReadSettingsDataFile(file);
        QVERIFY(settings);
        settings->users = {{"Administrator", kPassword, "", "", 1, 1, 1, 1}};
        settings->storageRoot = (root_->root() / "Storage").string();
        settings->databaseInUse = on ? 1 : 0;
        settings->databaseFolder = Db().string();
        QVERIFY(qv::WriteSettingsDataFile(file, *settings));
    }
    // The running server takes a rewritten settings file and says so.
    std::size_t Reloads() const {
        const std::string log = HttpLog();
        std::size_t n = 0;
        for (std::size_t at = log.find("перечитаны"); at != std::string::npos; at = log.find("перечитаны", at + 1)) ++n;
        return n;
    }
    void SwitchDatabase(bool on) {
        const std::size_t before = Reloads();
        UseDatabase(on);
        QVERIFY2(qv::test::WaitUntil([&] { return Reloads() > before; }, 30s), HttpLog().c_str());
    }
    void StartServer() {
        server_ = root_->Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(ports_.request)}});
        QVERIFY2(qv::test::WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, 60s),
                 HttpLog().c_str());
    }
    // Label6 and OK for the whole of `day` ("dd.MM.yyyy").
    void Query(const QString& day) {
        QTest::mouseClick(window_->menuItem("Label6"), Qt::LeftButton);
        TForm3& dialog = *Page().queryDialog();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), 10000);
        const QDate date = QDate::fromString(day, "dd.MM.yyyy");
        dialog.Date1->setDate(date);
        dialog.Date2->setDate(date);
        dialog.Time1->setTime(QTime(0, 0, 0));
        dialog.Time2->setTime(QTime(23, 59, 59));
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QTRY_VERIFY(!dialog.isVisible());
    }
    void ClickHeader(int column, Qt::KeyboardModifiers mods = {}) {
        RecordsHeader* header = Page().view()->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 15);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, at);
    }
    QString Download() const { return home_->path() + "/download"; }
    int RowAt(const std::string& time) {
        for (int r = 0; r < Model().rowCount(); ++r)
            if (Cell(r, kTimeColumn) == time) return r;
        return -1;
    }
    // Makes `row` the one selected row, as a click does.
    void Choose(int row) {
        RecordsView* view = Page().view();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        view->scrollTo(Model().index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(Model().index(row, 1)).center());
        QCOMPARE(view->currentIndex().row(), row);
        QCOMPARE(Model().SelectedRows(), std::vector<int>{row});
    }
    std::optional<qv::CallRow> DbRow(const std::string& time) {
        auto table = qv::CallsTable::Open(qv::RecordsDbPath(Db()), qv::CallsTable::OpenMode::Existing);
        if (!table) return std::nullopt;
        auto rows = table->Select("20240305");
        if (!rows) return std::nullopt;
        for (const qv::CallRow& r : *rows)
            if (r.time == time) return r;
        return std::nullopt;
    }
    std::size_t DbRows() {
        auto table = qv::CallsTable::Open(qv::RecordsDbPath(Db()), qv::CallsTable::OpenMode::Existing);
        if (!table) return 0;
        auto rows = table->Select("20240305");
        return rows ? rows->size() : 0;
    }
    static char KeepMark(const fs::path& file) {
        const std::string bytes = qv::test::ReadFileBytes(file);
        return bytes.size() >= 200 ? bytes[bytes.size() - 200] : '?';
    }
    void Shot(const QString& name) {
        QTest::qWait(100);
        QVERIFY(window_->grab().save(QString(QV_CONSOLE_SHOTS) + "/" + name + ".png"));
    }

private slots:
    void initTestCase() {
        root_ = std::make_unique<qv::test::InstallRoot>();
        fs::create_directories(Db());
        fs::create_directories(Voice() / "20240305");
        UseDatabase(true);
        {
            auto table = qv::CallsTable::Open(qv::RecordsDbPath(Db()), qv::CallsTable::OpenMode::Create);
            QVERIFY(table);
            std::vector<qv::CallRow> rows;
            for (int i = 0; i < kDayRows; ++i) rows.push_back(Row("20240305", i));
            QVERIFY(table->InsertAll(rows));
            rows.clear();
            for (int i = 0; i < kLargeDayRows; ++i) rows.push_back(Row("20240306", i % 36000));
            QVERIFY(table->InsertAll(rows));
        }
        // Twelve recordings of the day, stored out of order.
        for (int i : {5, 0, 11, 3, 8, 1, 10, 2, 9, 4, 7, 6}) {
            const std::string t = TimeOf(i * 60);
            qv::test::WriteFileBytes(Voice() / "20240305" / ("Sales 1" + t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2) + ".wav"),
                                     Recording(i % 2 ? "202" : "201"));
        }
        const std::uint16_t base = qv::test::FreePortBase();
        ports_ = {base, static_cast<std::uint16_t>(base + 1)};
        StartServer();
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", home_->path().toUtf8() + "/data");
        qputenv("XDG_CONFIG_HOME", home_->path().toUtf8() + "/config");
        qputenv("XDG_RUNTIME_DIR", home_->path().toUtf8());
        // Fetched recordings go to a folder of the test's own.
        QDir().mkpath(Download());
        QSettings("Quorvox4", "QVConsole").setValue("TempData", Download());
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
    }
    void cleanup() {
        while (QMessageBox* box = VisibleMessage()) box->close();
    }
    void cleanupTestCase() {
        window_.reset();
        server_.Stop();
        root_.reset();
    }

    void theDatabaseAnswersSortsAndTakesAComment() {
        Query("05.03.2024");
        QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString("QVConsole - 250 Записей"), 60000);
        QCOMPARE(Model().rowCount(), kDayRows);
        QCOMPARE(Cell(0, kTimeColumn), std::string("08:00:00"));  // the server's order, ascending
        QCOMPARE(Cell(249, kTimeColumn), TimeOf(249));
        QCOMPARE(Page().view()->currentIndex().row(), 0);
        QVERIFY(window_->menuItem("Label6")->isEnabled());
        Shot("server-records-250");

        // A plain click makes the time the key; a second one turns it round.
        ClickHeader(kTimeColumn);
        ClickHeader(kTimeColumn);
        QCOMPARE(Cell(0, kTimeColumn), TimeOf(249));
        QCOMPARE(Cell(249, kTimeColumn), std::string("08:00:00"));
        // The internal number first, then (Ctrl) the time, ascending.
        ClickHeader(kExtensionsColumn);
        ClickHeader(kTimeColumn, Qt::ControlModifier);
        ClickHeader(kTimeColumn, Qt::ControlModifier);
        ClickHeader(kTimeColumn, Qt::ControlModifier);
        QCOMPARE(Model().SortLevels().size(), std::size_t(2));
        QCOMPARE(Cell(0, kExtensionsColumn), std::string("201"));
        QCOMPARE(Cell(0, kTimeColumn), std::string("08:00:00"));
        QCOMPARE(Cell(1, kTimeColumn), std::string("08:00:02"));
        QCOMPARE(Cell(124, kTimeColumn), TimeOf(248));
        QCOMPARE(Cell(125, kExtensionsColumn), std::string("202"));
        QCOMPARE(Cell(125, kTimeColumn), std::string("08:00:01"));
        Shot("server-records-sorted");

        // A comment on the 08:00:00 recording: the trailer and the row get it.
        RecordsView* view = Page().view();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(Model().index(0, kCommentColumn)).center());
        QTest::keyClick(view, Qt::Key_C);
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClicks(editor, "all back");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(Cell(0, kCommentColumn), std::string("call back"));
        const fs::path file = Voice() / "20240305" / "Sales 1080000.wav";
        QVERIFY2(qv::test::WaitUntil(
                     [&] {
                         const std::string bytes = qv::test::ReadFileBytes(file);
                         return bytes.size() > 200 && bytes.substr(bytes.size() - 200).find("call back") != std::string::npos;
                     },
                     20s),
                 HttpLog().c_str());
        auto commentOfTheRow = [&] {
            auto table = qv::CallsTable::Open(qv::RecordsDbPath(Db()), qv::CallsTable::OpenMode::Existing);
            if (!table) return std::string("(no table)");
            auto rows = table->Select("20240305");
            if (!rows || rows->empty()) return std::string("(no rows)");
            for (const qv::CallRow& r : *rows)
                if (r.time == "08:00:00") return std::string(qv::TrimBlanks(r.comment));
            return std::string("(no 08:00:00 row)");
        };
        QTRY_COMPARE_WITH_TIMEOUT(commentOfTheRow(), std::string("call back"), 20000);
    }

    void aRecordingStoredMeanwhileAppearsAtItsPlace() {
        QCOMPARE(Model().rowCount(), kDayRows);  // still sorted by internal number, then time
        qv::CallInfo info = qv::test::SampleCallInfo();
        info.lineName = "Sales 1";
        info.startText = "05.03.2024 08 00 30";
        info.duration = "00 00 03";
        info.number = "556";
        info.extensions = "201";
        info.callerId = "778";
        qv::test::WriteFileBytes(root_->TempData() / "play1", qv::BuildCallInfoFile(info));
        QTRY_COMPARE_WITH_TIMEOUT(Model().rowCount(), kDayRows + 1, 30000);
        // Among the 201 rows by time, in front of the equal 08:00:30.
        QCOMPARE(Cell(15, kTimeColumn), std::string("08:00:30"));
        QCOMPARE(Cell(15, kNumberColumn), std::string("556"));
        QCOMPARE(Cell(15, kLengthColumn), std::string("00:00:03"));
        QCOMPARE(Cell(16, kTimeColumn), std::string("08:00:30"));
        QCOMPARE(Cell(16, kNumberColumn), std::string("555"));
        QCOMPARE(Cell(14, kTimeColumn), std::string("08:00:28"));
    }

    void aShellPlayFetchesTheStoredRecordingByteForByte() {
        // The desktop's default WAV application: a script that keeps a copy
        // of what it was given.
        const QString data = home_->path() + "/data", log = home_->path() + "/viewer-log";
        QDir().mkpath(data + "/applications");
        QDir().mkpath(home_->path() + "/config");
        QDir().mkpath(log);
        const QString script = home_->path() + "/viewer.sh";
        qv::test::WriteFileBytes(script.toStdString(), "#!/bin/sh\ncp \"$1\" '" + log.toStdString() +
                                                           "/copy.part' && mv '" + log.toStdString() + "/copy.part' '" +
                                                           log.toStdString() + "/copy'\nexec sleep 60\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qv::test::WriteFileBytes((data + "/applications/qvfake-viewer.desktop").toStdString(),
                                 "[Desktop Entry]\nType=Application\nName=Fake Viewer\nExec=" + script.toStdString() +
                                     " %f\nMimeType=audio/x-wav;audio/wav;\n");
        qputenv("XDG_DATA_DIRS", (home_->path() + "/nowhere").toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        QProcess mime;
        mime.start("xdg-mime", {"default", "qvfake-viewer.desktop", "audio/x-wav"});
        QVERIFY(mime.waitForFinished(30000));
        QCOMPARE(mime.exitCode(), 0);

        Query("05.03.2024");
        QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString("QVConsole - 250 Записей"), 60000);
        const int row = RowAt("08:01:00");
        QVERIFY(row >= 0);
        Choose(row);
        const std::string stored = qv::test::ReadFileBytes(Voice() / "20240305" / "Sales 1080100.wav");
        QVERIFY(stored.size() > 8044);
        QSignalSpy played(&Page().playback(), &RecordPlayback::playFinished);
        Page().popup()->item(kItemShellPlay)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(played.count(), 1, 30000);
        QVERIFY(played.front().front().toBool());
        QVERIFY(qv::test::ReadFileBytes((Download() + "/rec.wav").toStdString()) == stored);
        QVERIFY2(qv::test::WaitUntil([&] { return qv::test::ReadFileBytes((log + "/copy").toStdString()) == stored; }, 30s),
                 "the viewer never got the recording");
        QVERIFY(Model().IsPlayed(row));
        qunsetenv("XDG_DATA_DIRS");
    }

    void deleteRemovesTheFileTheRowAndTheGridRow() {
        Query("05.03.2024");
        QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString("QVConsole - 250 Записей"), 60000);
        const fs::path file = Voice() / "20240305" / "Sales 1080200.wav";
        QVERIFY(fs::exists(file));
        QVERIFY(DbRow("08:02:00"));
        Choose(RowAt("08:02:00"));
        QString asked;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (QMessageBox* box = VisibleMessage()) {
                answer.stop();
                asked = box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        answer.start(50);
        Page().popup()->item(kItemDelete)->trigger();
        QCOMPARE(asked, QString::fromUtf8(qv::kBuiltInTexts[128].data(), qv::kBuiltInTexts[128].size()));
        // The rows go once the queue has written the request.
        QTRY_COMPARE_WITH_TIMEOUT(Model().rowCount(), kDayRows - 1, 30000);
        QCOMPARE(RowAt("08:02:00"), -1);
        QVERIFY2(qv::test::WaitUntil([&] { return !fs::exists(file) && !DbRow("08:02:00"); }, 30s), HttpLog().c_str());
        QCOMPARE(DbRows(), std::size_t(kDayRows - 1));
        QVERIFY(fs::exists(Voice() / "20240305" / "Sales 1080300.wav"));  // its neighbour stays
        // The day as the other tests know it again.
        auto table = qv::CallsTable::Open(qv::RecordsDbPath(Db()), qv::CallsTable::OpenMode::Existing);
        QVERIFY(table);
        QVERIFY(table->InsertAll({Row("20240305", 120)}));
        qv::test::WriteFileBytes(file, Recording("201"));
    }

    void protectWritesTheKeepMarkAndTheRowsFlagBothWays() {
        Query("05.03.2024");
        QTRY_VERIFY_WITH_TIMEOUT(window_->windowTitle().endsWith(" Записей") && !Page().queryState().queryPending,
                                 60000);
        const fs::path file = Voice() / "20240305" / "Sales 1080300.wav";
        QCOMPARE(KeepMark(file), 'I');
        QAction* protect = Page().popup()->item(kItemProtect);
        for (const bool keep : {true, false}) {
            const int row = RowAt("08:03:00");
            QVERIFY(row >= 0);
            Choose(row);
            protect->setChecked(!keep);  // as the popup showed it when it opened
            protect->trigger();
            QCOMPARE(protect->isChecked(), keep);
            QTRY_COMPARE_WITH_TIMEOUT(Model().Row(row).keep, keep, 30000);
            QVERIFY2(qv::test::WaitUntil(
                         [&] {
                             auto r = DbRow("08:03:00");
                             return KeepMark(file) == (keep ? 'N' : 'I') && r && r->notAutoDel == (keep ? 1 : 0);
                         },
                         30s),
                     HttpLog().c_str());
        }
        Shot("server-records-protected");
    }

    void withoutTheDatabaseVoiceDataAnswersNewestFirst() {
        SwitchDatabase(false);
        Query("05.03.2024");
        QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString("QVConsole - 12 Записей"), 60000);
        QCOMPARE(Model().form(), ResultForm::FolderScan);
        for (int r = 0; r < 12; ++r) QCOMPARE(Cell(r, kTimeColumn), TimeOf((11 - r) * 60));
        QCOMPARE(Cell(0, kCommentColumn), std::string());
        QCOMPARE(Cell(11, kCommentColumn), std::string("call back"));  // the trailer keeps it
        QVERIFY(!window_->progressWindow()->isVisible());
        Shot("server-records-scan");
        SwitchDatabase(true);
    }

    void stoppingTheServerMidResultGivesTheQueryItemBack() {
        Query("06.03.2024");
        // Rows are arriving: the caption counts them with dots.
        QTRY_VERIFY_WITH_TIMEOUT(window_->windowTitle().endsWith("Записей..."), 120000);
        server_.Kill();
        QTRY_VERIFY_WITH_TIMEOUT(VisibleMessage(), 70000);
        QVERIFY(VisibleMessage()->text().startsWith("Ошибка соединения.\n"));
        QCOMPARE(window_->windowTitle(), QString("QVConsole"));
        QVERIFY(window_->menuItem("Label6")->isEnabled());
        QCOMPARE(Model().rowCount(), 12);  // the previous rows stay
        Shot("server-records-broken");
    }
};

QTEST_MAIN(RecordsServerTest)
#include "records_server_test.moc"
