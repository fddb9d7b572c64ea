// Shell play and open-with through the desktop's MIME database: a fake
// default application registered with xdg-mime in temporary XDG folders.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "console/records/actions/record_menu.h"
#include "console/records/actions/record_playback.h"
#include "console/records/actions/shell_player.h"
#include "tests/console/actions/fake_server.h"
#include "tests/console/actions/test_support.h"
#include "tests/console/actions/wav_fixtures.h"

namespace qvconsole {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fake viewer: writes its pid, its argument and a copy of the file it got
// into a log folder, then waits.
class FakeDesktop {
public:
    FakeDesktop() {
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_CONFIG_HOME", (root_.path() + "/config").toUtf8());
        qputenv("XDG_DATA_DIRS", (root_.path() + "/nowhere").toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        QDir().mkpath(dataHome() + "/applications");
        QDir().mkpath(root_.path() + "/config");
        QDir().mkpath(log());
        const QString script = root_.path() + "/viewer.sh";
        {
            std::ofstream out(script.toStdString());
            out << "#!/bin/sh\n"
                << "n=$(ls '" << log().toStdString() << "' | grep -c '^run')\n"
                << "cp \"$1\" '" << log().toStdString() << "'/copy$n\n"
                << "echo \"$$ $1\" > '" << log().toStdString() << "'/run$n\n"
                << "exec sleep 300\n";
        }
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        WriteDesktop("qvfake-viewer.desktop", "Fake Viewer", script + " %f", "audio/x-wav;audio/wav;");
        WriteDesktop("qvfake-editor.desktop", "Fake Editor", script + " --edit %U", "audio/wav;");
        WriteDesktop("qvfake-text.desktop", "Fake Text", "/bin/true %f", "text/plain;");
        QProcess mime;
        mime.start("xdg-mime", {"default", "qvfake-viewer.desktop", "audio/x-wav"});
        mime.waitForFinished(30000);
        ok_ = mime.exitCode() == 0;
    }
    ~FakeDesktop() {
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"}) qunsetenv(v);
    }
    bool ok() const { return ok_; }
    QString dataHome() const { return root_.path() + "/data"; }
    QString log() const { return root_.path() + "/log"; }
    // The runs of the viewer so far: pid and argument each.
    std::vector<std::pair<long, std::string>> Runs() const {
        std::vector<std::pair<long, std::string>> runs;
        for (const auto& e : fs::directory_iterator(log().toStdString())) {
            if (e.path().filename().string().rfind("run", 0) != 0) continue;
            std::ifstream in(e.path());
            long pid = 0;
            std::string arg;
            in >> pid >> arg;
            runs.emplace_back(pid, arg);
        }
        return runs;
    }

private:
    void WriteDesktop(const QString& id, const QString& name, const QString& exec, const QString& mime) {
        std::ofstream out((dataHome() + "/applications/" + id).toStdString());
        out << "[Desktop Entry]\nType=Application\nName=" << name.toStdString() << "\nExec=" << exec.toStdString()
            << "\nMimeType=" << mime.toStdString() << "\n";
    }
    QTemporaryDir root_;
    bool ok_ = false;
};

bool Alive(long pid) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state != "Z";
}

TEST(DesktopFiles, ExecLinesBecomeArguments) {
    const std::pair<const char*, QStringList> cases[] = {
        {"vlc --started-from-file %U", {"vlc", "--started-from-file", "/d/rec.wav"}},
        {"audacious %f", {"audacious", "/d/rec.wav"}},
        {"\"/opt/my player/run\" -q", {"/opt/my player/run", "-q", "/d/rec.wav"}},
        {"play %i %c %k %F", {"play", "/d/rec.wav"}},
        {"echo 100%% %f", {"echo", "100%", "/d/rec.wav"}},
        {"", {}},
    };
    for (const auto& [exec, args] : cases) EXPECT_EQ(ExecArguments(exec, "/d/rec.wav"), args) << exec;
}

TEST(DesktopFiles, TheChooserListsTheWavApplicationsOnly) {
    FakeDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    QStringList names;
    for (const auto& app : WavApplications()) names << app.name;
    EXPECT_EQ(names, (QStringList{"Fake Editor", "Fake Viewer"}));
    auto app = DefaultWavApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->id, "qvfake-viewer.desktop");
}

TEST(ShellPlay, ASecondShellPlayEndsTheFirstViewerBeforeRecWavIsOverwritten) {
    FakeDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    test::FakeServer server;
    const std::string first = test::AlawRecording(1), second = test::PcmRecording(2);
    server.SetRecording("L1", first);
    server.SetRecording("L2", second);
    QTemporaryDir download;
    RecordsModel model;
    test::FillRecords(model, {test::RecordOf("L1", "02.01.2024", "10:15:30"), test::RecordOf("L2", "02.01.2024", "10:15:30")});
    RecordPlayback playback(nullptr, model, {"127.0.0.1", server.port()}, download.path(), BuiltInText);
    QSignalSpy done(&playback, &RecordPlayback::playFinished);

    ASSERT_TRUE(playback.ShellPlay(0));
    ASSERT_TRUE(done.wait(30000));
    ASSERT_TRUE(done.back().at(0).toBool());
    ASSERT_TRUE(test::WaitFor([&] { return desktop.Runs().size() == 1; }));
    const long firstPid = desktop.Runs().front().first;
    EXPECT_EQ(desktop.Runs().front().second, download.filePath("rec.wav").toStdString());
    ASSERT_TRUE(test::WaitFor([&] { return ReadAll((desktop.log() + "/copy0").toStdString()) == first; }));
    EXPECT_TRUE(Alive(firstPid));
    EXPECT_EQ(playback.useShellPlayer(), 1);

    ASSERT_TRUE(playback.ShellPlay(1));
    EXPECT_FALSE(Alive(firstPid));  // ended before the fetch began
    ASSERT_TRUE(done.wait(30000));
    ASSERT_TRUE(done.back().at(0).toBool());
    ASSERT_TRUE(test::WaitFor([&] { return desktop.Runs().size() == 2; }));
    EXPECT_EQ(ReadAll(download.filePath("rec.wav").toStdString()), second);
    ASSERT_TRUE(test::WaitFor([&] { return ReadAll((desktop.log() + "/copy1").toStdString()) == second; }));
    long secondPid = 0;
    for (const auto& [pid, arg] : desktop.Runs())
        if (pid != firstPid) secondPid = pid;
    EXPECT_TRUE(Alive(secondPid));
    EXPECT_TRUE(model.IsPlayed(0));
    EXPECT_TRUE(model.IsPlayed(1));
}

TEST(OpenWith, TheChosenApplicationGetsTheFile) {
    FakeDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    QTemporaryDir dir;
    const QString file = dir.filePath("rec1.wav");
    { std::ofstream(file.toStdString()) << "x"; }
    OpenWithDialog chooser(file, QString::fromStdString(BuiltInText(97)), QString::fromStdString(BuiltInText(155)),
                           QString::fromStdString(BuiltInText(156)));
    EXPECT_EQ(chooser.windowTitle().toStdString(), BuiltInText(97));
    ASSERT_EQ(chooser.list()->count(), 2);
    chooser.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    {
        const char* shots = QV_SCREENSHOT_DIR;
        QDir().mkpath(shots);
        EXPECT_TRUE(chooser.grab().save(QString(shots) + "/open_with.png"));
    }
    ASSERT_TRUE(chooser.LaunchRow(1));  // "Fake Viewer"
    ASSERT_TRUE(test::WaitFor([&] { return desktop.Runs().size() == 1; }));
    EXPECT_EQ(desktop.Runs().front().second, file.toStdString());
    for (const auto& [pid, arg] : desktop.Runs()) QProcess::execute("kill", {QString::number(pid)});
    EXPECT_FALSE(chooser.LaunchRow(5));
}

// Picks list row `row` in the next open-with chooser.
void PickInChooser(int row) {
    QTimer::singleShot(0, [row] {
        auto* chooser = qobject_cast<OpenWithDialog*>(QApplication::activeModalWidget());
        if (!chooser) return PickInChooser(row);
        if (chooser->LaunchRow(row)) chooser->accept();
    });
}

TEST(OpenWith, EachOpenWithFetchesIntoRecNWavAndTheViewerIsNotEnded) {
    FakeDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    test::FakeServer server;
    const std::string stored = test::PcmRecording(1);
    server.SetRecording("L1", stored);
    QTemporaryDir download;
    RecordsModel model;
    test::FillRecords(model, {test::RecordOf("L1", "02.01.2024", "10:15:30")});
    RecordPlayback playback(nullptr, model, {"127.0.0.1", server.port()}, download.path(), BuiltInText);
    QSignalSpy done(&playback, &RecordPlayback::playFinished);
    for (int n = 1; n <= 2; ++n) {
        PickInChooser(1);  // "Fake Viewer"
        ASSERT_TRUE(playback.OpenWith(0));
        ASSERT_TRUE(done.wait(30000));
        EXPECT_TRUE(done.back().at(0).toBool());
        ASSERT_TRUE(test::WaitFor([&] { return desktop.Runs().size() == static_cast<std::size_t>(n); }));
        EXPECT_EQ(ReadAll(download.filePath(QString("rec%1.wav").arg(n)).toStdString()), stored);
    }
    std::set<std::string> files;
    for (const auto& [pid, arg] : desktop.Runs()) {
        files.insert(arg);
        EXPECT_TRUE(Alive(pid));  // open-with leaves earlier viewers alone
        QProcess::execute("kill", {QString::number(pid)});
    }
    EXPECT_EQ(files, (std::set<std::string>{download.filePath("rec1.wav").toStdString(),
                                            download.filePath("rec2.wav").toStdString()}));
    EXPECT_FALSE(model.IsPlayed(0));  // open-with does not mark the row
    EXPECT_EQ(playback.downloadedTempFiles().size(), 2u);
}

}  // namespace
}  // namespace qvconsole
