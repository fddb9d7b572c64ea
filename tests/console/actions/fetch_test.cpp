// Fetching recordings, the play actions' guards and save-as, against the
// loopback fake server with real files.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/protocol_field.h"
#include "console/records/actions/record_fetch.h"
#include "console/records/actions/record_playback.h"
#include "console/records/actions/save_targets.h"
#include "tests/console/actions/fake_server.h"
#include "tests/console/actions/test_support.h"
#include "tests/console/actions/wav_fixtures.h"

namespace qvconsole {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

RecordRow Row(std::string line, std::string date, std::string time, std::string number = "0123",
              std::string caller = "0456") {
    RecordRow row;
    row.cells[kLineColumn] = std::move(line);
    row.cells[kDateColumn] = std::move(date);
    row.cells[kTimeColumn] = std::move(time);
    row.cells[kLengthColumn] = "00:00:02";
    row.cells[kNumberColumn] = std::move(number);
    row.cells[kCallerColumn] = std::move(caller);
    return row;
}

TEST(RecordFetch, CopiesTheStoredFileByteForByteAndSendsTheRowsKey) {
    test::FakeServer server;
    const std::string stored = test::AlawRecording(1.5);
    server.SetRecording("Линия 1", stored);
    QTemporaryDir dir;
    const FetchJob job = FetchJobOf(Row("Линия 1", "02.01.2024", "10:15:30"), dir.filePath("rec.wav").toStdString());

    ASSERT_TRUE(FetchRecording({"127.0.0.1", server.port()}, job));
    EXPECT_EQ(ReadAll(job.target), stored);
    EXPECT_FALSE(fs::exists(job.target + ".part"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], FetchRecordingRequest(job));
    EXPECT_EQ(qv::FieldText(requests[0].substr(32, 30)), "02.01.2024 10 15 30");
}

TEST(RecordFetch, ShortOrCutRepliesFailAndLeaveTheTargetAsItWas) {
    const std::string stored = test::PcmRecording(1);
    struct Case {
        const char* name;
        std::string reply;
    } cases[] = {
        {"missing recording", ""},
        {"under a header", stored.substr(0, 43)},
        {"cut after the header", stored.substr(0, 44 + 100)},
        {"one byte short of its RIFF size", stored.substr(0, stored.size() - 201)},
        {"not a WAV file", std::string(500, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeServer server;
        server.SetRecording("L1", c.reply);
        QTemporaryDir dir;
        const std::string target = dir.filePath("rec.wav").toStdString();
        { std::ofstream(target, std::ios::binary) << "previous"; }
        const auto fetched = FetchRecording({"127.0.0.1", server.port()}, FetchJobOf(Row("L1", "02.01.2024", "10:15:30"), target));
        EXPECT_FALSE(fetched);
        EXPECT_EQ(ReadAll(target), "previous");
        EXPECT_FALSE(fs::exists(target + ".part"));
    }
}

TEST(RecordFetch, AServerThatStopsSendingEndsTheFetchAtTheIdleTimeOut) {
    test::FakeServer server;
    server.SetRecording("L1", test::PcmRecording(1), 100);
    QTemporaryDir dir;
    const std::string target = dir.filePath("rec.wav").toStdString();
    const auto started = std::chrono::steady_clock::now();
    const auto fetched = FetchRecording({"127.0.0.1", server.port()}, FetchJobOf(Row("L1", "02.01.2024", "10:15:30"), target), 1s);
    EXPECT_FALSE(fetched);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    EXPECT_FALSE(fs::exists(target));
}

TEST(RecordFetch, AServerThatIsNotThereFails) {
    QTemporaryDir dir;
    EXPECT_FALSE(FetchRecording({"127.0.0.1", test::ClosedPort()}, FetchJobOf(Row("L1", "02.01.2024", "10:15:30"), dir.filePath("r.wav").toStdString())));
}

TEST(SaveTargets, OneRowGetsWavUnlessItsExtensionIsExactlyWav) {
    const std::pair<const char*, const char*> cases[] = {
        {"/t/call", "/t/call.wav"},     {"/t/call.wav", "/t/call.wav"}, {"/t/call.WAV", "/t/call.WAV.wav"},
        {"/t/call.mp3", "/t/call.mp3.wav"}, {"/t/a.b/call", "/t/a.b/call.wav"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SingleSaveTarget(in), std::optional<std::string>(out)) << in;
    EXPECT_EQ(SingleSaveTarget(""), std::nullopt);
    EXPECT_EQ(SingleSaveTarget("   "), std::nullopt);
}

TEST(SaveTargets, LineNamesNeverLeaveTheChosenFolder) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const fs::path day = fs::path(folder) / "20240102";
    struct Case {
        const char* line;
        const char* name;  // nullptr: refused
    } cases[] = {
        {"Sales 1", "Sales 1101530.wav"}, {"../x", "..0x101530.wav"}, {"a/b\\c", "a0b0c101530.wav"},
        {"..", nullptr},                  {".", nullptr},               {"x:y*z?\"<>|", "x0y0z00000101530.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto target = DayFolderTarget(folder, Row(c.line, "02.01.2024", "10:15:30"));
        if (!c.name) {
            EXPECT_FALSE(target);
            continue;
        }
        ASSERT_TRUE(target) << target.error().message;
        EXPECT_EQ(fs::path(*target), day / c.name);
        EXPECT_EQ(fs::weakly_canonical(*target).parent_path(), fs::weakly_canonical(day));
    }
    EXPECT_FALSE(DayFolderTarget(folder, Row("L1", "2.1.2024", "10:15:30")));
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(download_.isValid());
        RecordsResult result;
        result.rows = {Row("L1", "02.01.2024", "10:15:30"), Row("L2", "02.01.2024", "11:00:05"),
                       Row("../x", "02.01.2024", "12:00:00"), Row("L1", "03.01.2024", "09:00:00")};
        model_.Fill(std::move(result));
        playback_ = std::make_unique<RecordPlayback>(nullptr, model_, ServerAddress{"127.0.0.1", server_.port()},
                                                     download_.path(), BuiltInText);
        connect();
    }
    void connect() {
        QObject::connect(playback_.get(), &RecordPlayback::messageShown,
                         [this](const QString& text) { messages_ << text; });
    }
    QTemporaryDir download_;
    RecordsModel model_;
    std::unique_ptr<RecordPlayback> playback_;
    test::FakeServer server_;  // ended first: a stalled fetch then fails at once
    QStringList messages_;
};

TEST_F(Playback, SaveAsOfTwoRowsOfOneDayGivesOneFolderWithTwoFiles) {
    const std::string a = test::AlawRecording(1), b = test::PcmRecording(1);
    server_.SetRecording("L1", a);
    server_.SetRecording("L2", b);
    QTemporaryDir target;
    QSignalSpy done(playback_.get(), &RecordPlayback::saveFinished);
    ASSERT_TRUE(playback_->SaveRowsInto({1, 0}, target.path().toStdString()));
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(done.front().at(0).value<std::size_t>(), 2u);
    const fs::path root = target.path().toStdString();
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) entries.push_back(fs::relative(e.path(), root).string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"20240102", "20240102/L1101530.wav", "20240102/L2110005.wav"}));
    EXPECT_EQ(ReadAll(root / "20240102/L1101530.wav"), a);
    EXPECT_EQ(ReadAll(root / "20240102/L2110005.wav"), b);
    // Selection order: row 1 first.
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(qv::FieldText(requests[0].substr(2, 30)), "L2");
}

TEST_F(Playback, SaveAsOfALineDotDotSlashXStaysInsideTheFolder) {
    server_.SetRecording("../x", test::PcmRecording(1));
    QTemporaryDir outer;
    const fs::path chosen = fs::path(outer.path().toStdString()) / "chosen";
    fs::create_directory(chosen);
    QSignalSpy done(playback_.get(), &RecordPlayback::saveFinished);
    ASSERT_TRUE(playback_->SaveRowsInto({2}, chosen.string()));
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(done.front().at(0).value<std::size_t>(), 1u);
    EXPECT_TRUE(fs::exists(chosen / "20240102" / "..0x120000.wav"));
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(outer.path().toStdString()))
        if (e.is_regular_file()) {
            ++files;
            EXPECT_EQ(e.path().parent_path(), chosen / "20240102") << e.path();
        }
    EXPECT_EQ(files, 1u);
}

TEST_F(Playback, AFolderThatCannotBeCreatedSavesNothingAndShowsText138) {
    QTemporaryDir target;
    const fs::path blocker = fs::path(target.path().toStdString()) / "20240102";
    { std::ofstream(blocker) << "a file where the day folder goes"; }
    EXPECT_FALSE(playback_->SaveRowsInto({0, 1}, target.path().toStdString()));
    EXPECT_EQ(messages_, QStringList{QString::fromStdString(BuiltInText(138))});
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(Playback, AMissingRecordingShowsText126AndStartsNoPlayer) {
    QSignalSpy done(playback_.get(), &RecordPlayback::playFinished);
    ASSERT_TRUE(playback_->BuiltInPlay(0));
    ASSERT_TRUE(done.wait(30000));
    EXPECT_FALSE(done.front().at(0).toBool());
    EXPECT_EQ(messages_, QStringList{QString::fromStdString(BuiltInText(126))});
    EXPECT_FALSE(playback_->player().isVisible());
    EXPECT_FALSE(QFile::exists(download_.filePath("rec.wav")));
    EXPECT_TRUE(model_.IsPlayed(0));  // asked for, as the grid marks it
    EXPECT_EQ(playback_->useShellPlayer(), 0);

    done.clear();
    messages_.clear();
    ASSERT_TRUE(playback_->ShellPlay(1));
    ASSERT_TRUE(done.wait(30000));
    EXPECT_FALSE(done.front().at(0).toBool());
    EXPECT_EQ(messages_, QStringList{QString::fromStdString(BuiltInText(126))});
    EXPECT_EQ(playback_->shellPlayer().viewer(), nullptr);
    EXPECT_EQ(playback_->useShellPlayer(), 1);
}

TEST_F(Playback, ASecondPlayWhileAFetchRunsIsRefused) {
    server_.SetRecording("L1", test::PcmRecording(1), 10);  // stalls
    ASSERT_TRUE(playback_->BuiltInPlay(0));
    EXPECT_TRUE(playback_->fetching());
    EXPECT_FALSE(playback_->BuiltInPlay(1));
    EXPECT_FALSE(playback_->ShellPlay(1));
}

TEST_F(Playback, DoubleClickNeedsExactlyOneSelectedRowAndFollowsTheLastPlayKind) {
    EXPECT_FALSE(playback_->DoubleClick(0));  // nothing selected
    model_.SelectCell(0, 0, false);
    model_.SelectCell(1, 0, true);
    EXPECT_FALSE(playback_->DoubleClick(0));  // two
    model_.SelectCell(0, 0, false);
    server_.SetRecording("L1", test::PcmRecording(1));
    QSignalSpy done(playback_.get(), &RecordPlayback::playFinished);
    ASSERT_TRUE(playback_->DoubleClick(0));  // the first one plays built in
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(playback_->useShellPlayer(), 0);
    EXPECT_TRUE(playback_->player().isVisible());
    EXPECT_EQ(playback_->downloadedTempFiles(), std::vector<QString>{download_.filePath("rec.wav")});
}

TEST_F(Playback, PlayFilesAreDeletedWithTheActions) {
    server_.SetRecording("L1", test::PcmRecording(1));
    QSignalSpy done(playback_.get(), &RecordPlayback::playFinished);
    ASSERT_TRUE(playback_->BuiltInPlay(0));
    ASSERT_TRUE(done.wait(30000));
    ASSERT_TRUE(QFile::exists(download_.filePath("rec.wav")));
    playback_.reset();
    EXPECT_FALSE(QFile::exists(download_.filePath("rec.wav")));
}

}  // namespace
}  // namespace qvconsole
