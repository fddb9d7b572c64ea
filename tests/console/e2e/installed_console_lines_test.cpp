// The device page of the installed console, as an operator works it: the
// installed qvservice (which starts qvmanager and qvhttp) reads the
// recorders qvsim serves on the simulated bus, and the installed qvconsole,
// a process of its own under Xvfb, is driven through the accessibility bus
// by atspi/lines_steps.py, one step a call. Colours no accessible property
// gives are read from the screen.
//
//  - The login: the ZS and the ZSX blocks show their title, "ПОДКЛЮЧЕНО",
//    "Да" and a data quality of 100, beside 30 rows each.
//  - A name typed into row 5 reaches the ZS's slot record; while the next
//    call on line 5 lasts, the row is green on the screen (a free row is
//    not), and the call is stored under that name.
//  - Listening on row 5, switched on by keyboard, brings the call's audio to
//    the PulseAudio null sink the console plays to; switched off, the sink
//    gets silence.
//  - A third ZS, connected at the login, is unplugged 50 seconds after the
//    service opens it: its block shows "ОТКЛЮЧЕНО" and its rows' texts turn
//    grey on the screen, while a connected recorder's stay black.
//  - A ZS plugged in after the login gets its block and 30 rows without a
//    new login.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <thread>

#include "common/device_slot_file.h"
#include "tests/console/actions/sound_capture.h"
#include "tests/console/e2e/line5_recorders.h"
#include "tests/console/support/installed_console.h"
#include "tests/e2e/console_service_fixture.h"

namespace qv::test {
namespace {

using qvconsole::test::ScriptRun;

const std::string& kZs = kLine5Zs;
const std::string& kZsx = kCallsZsx;
const std::string kUnplugged = "KOLVEN_ZS000003";  // unplugged 50 s after it is opened
const std::string kLate = "KOLVEN_ZS000007";       // plugged in after the login
constexpr int kZsRows = 0, kZsxRows = 30, kUnpluggedRows = 60, kLateRows = 90;
const QColor kBusyGreen(170, 235, 170);

QString Serial(const std::string& deviceId) { return QString::fromStdString(deviceId.substr(7, 8)); }

QString Numbers(int from, int to) {
    QStringList n;
    for (int i = from; i <= to; ++i) n << QString::number(i);
    return n.join(',');
}

class InstalledConsoleLines : public ConsoleServiceTest {
protected:
    void SetUp() override {
        ConsoleServiceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pulse().ok()) << pulse().error().toStdString();
        ASSERT_TRUE(WriteLine5Records(root_.DataFolder()));
        auto zs = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zs) << zs.error().message;
        ASSERT_TRUE(zs->WriteText(2, SlotField::DeviceId, 0, kUnplugged));
        const fs::path file = WriteLine5Scenario(root_.root());
        StartSim({bus_.string(), file.string(), SourcePath("sim/scenarios/zsx-calls.scn").string()});
        // The third recorder in a qvsim of its own, so that its clock starts
        // when the service opens it, not with the others'.
        unpluggedSim_ = StartOwnSim("unplugged", "device " + kUnplugged + " ZS\nidle 54 54\nat 50 unplug\nat 600 end\n");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_) && std::distance(fs::directory_iterator(bus_), {}) >= 3; },
                              kPatience));
        StartServiceAndServer();
        if (HasFatalFailure()) return;
        // The operator's keyboard has the Russian layout: the names typed are
        // Cyrillic, and the keys a script sends are found only in the layout.
        ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", "ru"}), 0);
        console_ = std::make_unique<qvconsole::test::ConsoleSteps>(root_, base_, "lines_steps.py",
                                                                   QString(QV_CONSOLE_SHOTS) + "/installed-lines-");
        ASSERT_TRUE(console_->console().started()) << console_->console().error();
    }
    void TearDown() override {
        console_.reset();
        lateSim_ = {};
        unpluggedSim_ = {};
        ConsoleServiceTest::TearDown();
    }
    static qvconsole::test::PulseSink& pulse() { return qvconsole::test::PulseSink::Shared(); }

    // One step of lines_steps.py; a failed step also shows the server's log.
    ScriptRun Step(const QStringList& args) { return console_->Step(args, "\nserver:\n" + HttpLog()); }
    // The screen rectangle of a table cell, inside its grid lines.
    QRect CellRect(int row, int column) {
        const ScriptRun run = Step({"cell", QString::number(row), QString::number(column)});
        const QStringList e = run.Value("extents").split(' ');
        if (e.size() != 4) return {};
        return QRect(e[0].toInt(), e[1].toInt(), e[2].toInt(), e[3].toInt()).adjusted(2, 2, -2, -2);
    }
    // The share of `rect`'s pixels on the screen that are `colour`.
    static double Share(const QImage& screen, const QRect& rect, const QColor& colour) {
        const QRect r = rect.intersected(screen.rect());
        if (r.isEmpty()) return 0;
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += screen.pixelColor(x, y).rgb() == colour.rgb();
        return double(n) / (r.width() * r.height());
    }
    // The darkest grey level in `rect`: the colour of the text drawn there
    // (anti-aliasing only lightens it); 255 when the rectangle is off screen.
    static int Darkest(const QImage& screen, const QRect& rect) {
        const QRect r = rect.intersected(screen.rect());
        int darkest = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) darkest = std::min(darkest, qGray(screen.pixel(x, y)));
        return darkest;
    }
    void Shot(const QString& name) { console_->Shot(name); }
    std::vector<CallRow> Rows() const { return StoredCalls(root_.DataFolder()); }
    // A qvsim of its own serving `scenario` (<name>.scn, its log <name>-sim.log)
    // on the bus: its recorders are plugged in when it starts.
    ChildProcess StartOwnSim(const std::string& name, const std::string& scenario) {
        const fs::path file = root_.root() / (name + ".scn");
        WriteFileBytes(file, scenario);
        platform::SpawnOptions options;
        options.args = {"--start-on-open", "--log", (root_.root() / (name + "-sim.log")).string(), bus_.string(),
                        file.string()};
        options.stdoutPath = (root_.root() / (name + "-sim.out")).string();
        options.stderrPath = options.stdoutPath;
        auto pid = platform::SpawnProcess(BuiltProgram("qvsim").string(), options);
        EXPECT_TRUE(pid) << "qvsim is not built";
        return pid ? ChildProcess(*pid) : ChildProcess();
    }

    std::unique_ptr<qvconsole::test::ConsoleSteps> console_;
    ChildProcess unpluggedSim_, lateSim_;
};

TEST_F(InstalledConsoleLines, BlocksNamesCallsListeningAndPlugging) {
    // 1. The login: both blocks filled, 30 rows each; the third recorder
    // connected too.
    ScriptRun run = Step({"login", "admin", "admin pw", "127.0.0.1"});
    ASSERT_TRUE(run.ok());
    for (const std::string& id : {kZs, kZsx}) {
        run = Step({"block", Serial(id), "ПОДКЛЮЧЕНО", "Да", "100"});
        EXPECT_EQ(run.Value("title"), "СЕР. НОМЕР  " + Serial(id));
        EXPECT_EQ(run.Value("state"), "ПОДКЛЮЧЕНО");
        EXPECT_EQ(run.Value("sync"), "Да");
        EXPECT_EQ(run.Value("quality"), "100");
    }
    run = Step({"block-state", Serial(kUnplugged), "ПОДКЛЮЧЕНО"});
    EXPECT_EQ(run.Value("state"), "ПОДКЛЮЧЕНО");
    run = Step({"rows", "90", "0", "90"});
    EXPECT_EQ(run.Value("rows"), "90");
    EXPECT_EQ(run.Value("numbers"), Numbers(1, 30) + "," + Numbers(1, 30) + "," + Numbers(1, 30));
    Shot("login");

    // 2. A name typed into row 5 reaches the slot record.
    ASSERT_TRUE(Step({"rename", QString::number(kZsRows + 4), "Касса 5"}).ok());
    ASSERT_TRUE(WaitUntil([&] { return SlotText(0, SlotField::LineName, 4) == "Касса 5"; }, 30s))
        << SlotText(0, SlotField::LineName, 4);
    const std::size_t rowsBefore = Rows().size();

    // The next call on line 5: its name cell green on the screen while it
    // lasts, the free row above it white. A call already on when the name
    // was stored (a slow login) is let go by first.
    const QRect busy = CellRect(kZsRows + 4, 1), free = CellRect(kZsRows + 3, 1);
    ASSERT_FALSE(busy.isEmpty());
    QImage screen;
    ASSERT_TRUE(WaitUntil([&] { return Share(qvconsole::test::GrabScreen(), busy, kBusyGreen) == 0.0; }, 30s))
        << "row 5 stayed green\n" << Log();
    ASSERT_TRUE(WaitUntil(
        [&] {
            screen = qvconsole::test::GrabScreen();
            return Share(screen, busy, kBusyGreen) > 0.5;
        },
        90s))
        << "row 5 never turned green\n" << Log();
    EXPECT_EQ(Share(screen, free, kBusyGreen), 0.0);
    screen.save(QString(QV_CONSOLE_SHOTS) + "/installed-lines-busy.png");

    // 3. Listening on row 5 by keyboard: "вкл", and the call's audio in the
    // sink (the next call's, should this one end before the stream starts).
    run = Step({"listen", QString::number(kZsRows + 4), "вкл"});
    EXPECT_EQ(run.Value("listening"), "вкл");
    double loud = 0;
    const auto listenEnd = std::chrono::steady_clock::now() + 60s;
    while (loud <= 1e5 && std::chrono::steady_clock::now() < listenEnd) {
        ASSERT_TRUE(pulse().StartRecording());
        std::this_thread::sleep_for(2s);
        loud = std::max(loud, qvconsole::test::Energy(pulse().StopRecording()));
    }
    EXPECT_GT(loud, 1e5) << "nothing was heard while listening\n" << console_->console().Output() << HttpLog();
    Shot("listening");
    // Off: "выкл", and what the sink gets afterwards is silence.
    run = Step({"listen", QString::number(kZsRows + 4), "выкл"});
    EXPECT_EQ(run.Value("listening"), "выкл");
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(pulse().StartRecording());
    std::this_thread::sleep_for(2500ms);
    const double quiet = qvconsole::test::Energy(pulse().StopRecording());
    EXPECT_LT(quiet, loud / 100) << "the audio went on after the listening was switched off";

    // The call is stored under the new name once it ends.
    ASSERT_TRUE(WaitUntil([&] { return CallStoredUnder(root_.DataFolder(), rowsBefore, "Касса 5"); }, 90s))
        << Log();
    // Every call is stored under it, but for one that was on while the name
    // was typed.
    const auto rows = Rows();
    EXPECT_LE(std::count_if(rows.begin(), rows.end(), [](const CallRow& r) { return r.co != "Касса 5"; }), 1);
    EXPECT_EQ(rows.back().co, "Касса 5");

    // 4. A ZS plugged in after the login: its block and 30 more rows, no new
    // login.
    lateSim_ = StartOwnSim("late", "device " + kLate + " ZS\nidle 54 54\nat 600 end\n");
    run = Step({"rows", "120", QString::number(kLateRows), "30"});
    EXPECT_EQ(run.Value("rows"), "120");
    EXPECT_EQ(run.Value("numbers"), Numbers(1, 30));
    run = Step({"block-state", Serial(kLate), "ПОДКЛЮЧЕНО"});
    EXPECT_EQ(run.Value("title"), "СЕР. НОМЕР  " + Serial(kLate));
    ASSERT_TRUE(Step({"scroll-to", QString::number(kLateRows)}).ok());
    Shot("plugged");

    // The unplug: "ОТКЛЮЧЕНО", its rows' texts grey; the ZSX's above them
    // stay black.
    run = Step({"block-state", Serial(kUnplugged), "ОТКЛЮЧЕНО"});
    EXPECT_EQ(run.Value("state"), "ОТКЛЮЧЕНО");
    run = Step({"scroll-to", QString::number(kUnpluggedRows)});
    ASSERT_TRUE(run.ok());
    const QStringList view = run.Value("view").split(' ');
    ASSERT_EQ(view.size(), 2);
    const auto inView = [&](const QRect& r) { return r.top() >= view[0].toInt() && r.bottom() <= view[1].toInt(); };
    const QRect connectedNumber = CellRect(kZsxRows + 29, 2);
    ASSERT_TRUE(inView(connectedNumber)) << run.output.toStdString();
    std::vector<QRect> unpluggedNumbers;
    for (int r : {0, 1, 9, 14}) {
        unpluggedNumbers.push_back(CellRect(kUnpluggedRows + r, 2));
        ASSERT_TRUE(inView(unpluggedNumbers.back())) << "row " << kUnpluggedRows + r << " is not in the view";
    }
    const auto grey = [](int level) { return level >= 120 && level <= 200; };
    ASSERT_TRUE(WaitUntil(
        [&] {
            screen = qvconsole::test::GrabScreen();
            return std::all_of(unpluggedNumbers.begin(), unpluggedNumbers.end(),
                               [&](const QRect& r) { return grey(Darkest(screen, r)); });
        },
        30s))
        << "darkest text of the unplugged recorder's row 1: " << Darkest(screen, unpluggedNumbers[0]);
    EXPECT_LT(Darkest(screen, connectedNumber), 80) << "the connected ZSX's last row is not black";
    screen.save(QString(QV_CONSOLE_SHOTS) + "/installed-lines-unplugged.png");
}

}  // namespace
}  // namespace qv::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The sound server first: the console started later inherits PULSE_SERVER.
    if (!GTEST_FLAG_GET(list_tests)) qvconsole::test::PulseSink::Shared();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
