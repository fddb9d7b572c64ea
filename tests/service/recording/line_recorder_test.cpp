// The recording machinery: files, headers, ring, once-a-second write and
// hand-over, against golden header bytes.
#include "service/capture/recording/line_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/raw_recording_name.h"
#include "common/text.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDevice = "KOLVEN_S0000123";
constexpr std::time_t kWallStart = 1710666900;  // a fixed moment; the name uses local time

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// "RIFF" <riff> "WAVE" "fmt " 18 | A-law, 2 ch, 8000, 16000, align 2, 8 bits, cb 0 | "data" <data>
std::string GoldenAlaw(std::initializer_list<int> riff, std::initializer_list<int> data) {
    return "RIFF" + Bytes(riff) + "WAVE" + "fmt " +
           Bytes({0x12, 0, 0, 0, 0x06, 0, 0x02, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 0x02, 0, 0x08, 0, 0, 0}) +
           "data" + Bytes(data);
}

// "RIFF" <riff> "WAVE" "fmt " 16 | PCM, 1 ch, 8000, 8000, align 1, 8 bits | "data" <data>
std::string GoldenPcm(std::initializer_list<int> riff, std::initializer_list<int> data) {
    return "RIFF" + Bytes(riff) + "WAVE" + "fmt " +
           Bytes({0x10, 0, 0, 0, 0x01, 0, 0x01, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 0x01, 0, 0x08, 0}) + "data" +
           Bytes(data);
}

class LineRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = qv::test::UniqueTestPath("qv-rec");
        fs::remove_all(root_);
        fs::create_directories(root_ / "TempData");
    }
    void TearDown() override {
        recorder_.reset();
        handOver_.reset();
        fs::remove_all(root_);
    }

    LineRecorder& Make(RecordingFormat format = RecordingFormat::Alaw2ch, int lines = 30) {
        handOver_ = std::make_unique<RenFileThread>([this](const std::string& l) { handOverLog_.push_back(l); });
        RecorderSettings s;
        s.deviceId = kDevice;
        s.dataFolder = root_;
        s.lines = LinesOneTo(lines);
        s.format = format;
        s.handOver = handOver_.get();
        s.clock = &clock_;
        recorder_ = std::make_unique<LineRecorder>(s);
        return *recorder_;
    }

    std::string NameAt(char state, std::time_t when, int line) const {
        return qv::FormatRawRecordingName(state, qv::RecordingStart::FromLocalTime(qv::LocalTime(when)), kDevice,
                                          line);
    }
    fs::path TempData() const { return root_ / "TempData"; }
    std::string Log() const { return qv::test::ReadFileBytes(root_ / "QVService.log"); }
    void Drain() { ASSERT_TRUE(handOver_->Drain(10s)); }

    // One second of frames on `line`: channel 1 = low byte of the frame
    // number, channel 2 = its complement.
    void FeedSecond(int line, std::string& expected, int frames = 8000) {
        for (int i = 0; i < frames; ++i) {
            const auto a = static_cast<std::uint8_t>(fed_ + i), b = static_cast<std::uint8_t>(~(fed_ + i));
            recorder_->AddFrame(line, a, b);
            expected.push_back(static_cast<char>(a));
            expected.push_back(static_cast<char>(b));
        }
        fed_ += frames;
    }

    fs::path root_;
    qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Advances, 0, kWallStart};
    std::unique_ptr<RenFileThread> handOver_;
    std::unique_ptr<LineRecorder> recorder_;
    std::vector<std::string> handOverLog_;
    int fed_ = 0;
};

TEST_F(LineRecorderTest, ThreeSecondAlawCallGrowsOnceASecondAndIsHandedOverWithTrueSizes) {
    LineRecorder& rec = Make();
    rec.CallStarted(30, RecordingFormat::Alaw2ch);
    const fs::path growing = TempData() / NameAt('3', kWallStart, 30);
    ASSERT_EQ(growing.filename().string().substr(0, 21), NameAt('3', kWallStart, 30).substr(0, 21));
    EXPECT_EQ(qv::test::ReadFileBytes(growing),
              GoldenAlaw({0x26, 0xf4, 0x01, 0x00}, {0x00, 0xf4, 0x01, 0x00}));  // 128038 / 128000, no audio

    std::string audio;
    const std::string afterSeconds[] = {
        GoldenAlaw({0xa6, 0x3e, 0, 0}, {0x80, 0x3e, 0, 0}),   // 16038 / 16000
        GoldenAlaw({0x26, 0x7d, 0, 0}, {0x00, 0x7d, 0, 0}),   // 32038 / 32000
        GoldenAlaw({0xa6, 0xbb, 0, 0}, {0x80, 0xbb, 0, 0}),   // 48038 / 48000
    };
    for (int second = 1; second <= 3; ++second) {
        FeedSecond(30, audio);
        rec.FlushIfDue();  // not due yet: the clock has not moved
        EXPECT_EQ(fs::file_size(growing), 46u + 16000u * (second - 1));
        clock_.Advance(1000);
        rec.FlushIfDue();
        const std::string file = qv::test::ReadFileBytes(growing);
        ASSERT_EQ(file.size(), 46u + 16000u * second);
        EXPECT_EQ(file.substr(0, 46), afterSeconds[second - 1]) << "after second " << second;
    }
    rec.CallEnded(30);
    Drain();
    EXPECT_FALSE(fs::exists(growing));
    const std::string handed = qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart, 30));
    EXPECT_EQ(handed, afterSeconds[2] + audio);
    EXPECT_FALSE(rec.IsRecording(30));
    EXPECT_EQ(Log(), "");
}

TEST_F(LineRecorderTest, PcmCallStartsWithItsInitialAudioAndEndsWithTrueSizes) {
    LineRecorder& rec = Make(RecordingFormat::Pcm8, 4);
    const std::vector<std::uint8_t> pre(8000, 0x80);
    rec.CallStarted(2, RecordingFormat::Pcm8, pre);
    const fs::path growing = TempData() / NameAt('3', kWallStart, 2);
    EXPECT_EQ(qv::test::ReadFileBytes(growing).substr(0, 44),
              GoldenPcm({0x64, 0x1f, 0, 0}, {0x40, 0x1f, 0, 0}));  // 8036 / 8000
    std::vector<std::uint8_t> second(16000);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 7);
    rec.AddAudio(2, second);
    rec.CallEnded(2);
    Drain();
    const std::string handed = qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart, 2));
    ASSERT_EQ(handed.size(), 44u + 24000u);
    EXPECT_EQ(handed.substr(0, 44), GoldenPcm({0xe4, 0x5d, 0, 0}, {0xc0, 0x5d, 0, 0}));  // 24036 / 24000
    EXPECT_EQ(handed.substr(44 + 8000), std::string(second.begin(), second.end()));
}

TEST_F(LineRecorderTest, CallShorterThanASecondKeepsCreationHeaderUntilItsEnd) {
    LineRecorder& rec = Make();
    rec.CallStarted(1, RecordingFormat::Alaw2ch);
    std::string audio;
    FeedSecond(1, audio, 100);
    const fs::path growing = TempData() / NameAt('3', kWallStart, 1);
    EXPECT_EQ(qv::test::ReadFileBytes(growing), GoldenAlaw({0x26, 0xf4, 0x01, 0x00}, {0x00, 0xf4, 0x01, 0x00}));
    rec.CallEnded(1);
    Drain();
    EXPECT_EQ(qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart, 1)),
              GoldenAlaw({0xee, 0x00, 0, 0}, {0xc8, 0x00, 0, 0}) + audio);  // 238 / 200
}

TEST_F(LineRecorderTest, AudioCrossingTheRingEndIsAppendedOlderPieceFirst) {
    LineRecorder& rec = Make();
    std::string audio;
    // A first call leaves the write index at 63000; the ring is not reset.
    rec.CallStarted(5, RecordingFormat::Alaw2ch);
    FeedSecond(5, audio, 31500);
    rec.FlushRecordings();
    rec.CallEnded(5);
    clock_.Advance(1000);  // the next call starts a second later
    audio.clear();
    rec.CallStarted(5, RecordingFormat::Alaw2ch);
    FeedSecond(5, audio, 1000);  // 2000 bytes: 1000 before the end, 1000 after
    rec.CallEnded(5);
    Drain();
    const std::string handed = qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart + 1, 5));
    ASSERT_EQ(handed.size(), 46u + 2000u);
    EXPECT_EQ(handed.substr(46), audio);
}

TEST_F(LineRecorderTest, TwoCallsOfALineInOneSecondKeepBothRecordings) {
    LineRecorder& rec = Make();
    std::string first, second;
    rec.CallStarted(7, RecordingFormat::Alaw2ch);
    FeedSecond(7, first, 10);
    rec.CallEnded(7);
    Drain();
    rec.CallStarted(7, RecordingFormat::Alaw2ch);  // same second
    FeedSecond(7, second, 20);
    rec.CallEnded(7);
    // And a third whose moved-on name is also taken by a stray "3" file.
    qv::test::WriteFileBytes(TempData() / NameAt('3', kWallStart + 2, 7), "stray");
    std::string third;
    rec.CallStarted(7, RecordingFormat::Alaw2ch);
    FeedSecond(7, third, 30);
    rec.CallEnded(7);
    Drain();
    EXPECT_EQ(qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart, 7)).substr(46), first);
    EXPECT_EQ(qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart + 1, 7)).substr(46), second);
    EXPECT_EQ(qv::test::ReadFileBytes(TempData() / NameAt('3', kWallStart + 2, 7)), "stray");
    EXPECT_EQ(qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart + 3, 7)).substr(46), third);
}

TEST_F(LineRecorderTest, FailedCreationIsLoggedEverySecondAndAtTheEndAndNothingSpins) {
    LineRecorder& rec = Make();
    fs::remove_all(TempData());
    qv::test::WriteFileBytes(TempData(), "not a folder");
    rec.CallStarted(3, RecordingFormat::Alaw2ch);
    EXPECT_TRUE(rec.IsRecording(3));
    std::string audio;
    for (int s = 0; s < 2; ++s) {
        FeedSecond(3, audio);
        clock_.Advance(1000);
        rec.FlushIfDue();
        EXPECT_EQ(rec.ByteCounter(3), 0u) << "a lost second is not counted";
    }
    rec.CallEnded(3);
    Drain();
    EXPECT_EQ(handOver_->Pending(), 0u);
    const std::string path = (TempData() / NameAt('3', kWallStart, 3)).string();
    const std::string log = Log();
    EXPECT_NE(log.find(kDevice + " - Ошибка начала записи файла " + path + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(kDevice + " - Ошибка конца записи файла " + path + "\n"), std::string::npos) << log;
    std::size_t perSecond = 0;
    for (std::size_t at = 0; (at = log.find(" - Ошибка записи файла " + path + "\n", at)) != std::string::npos; ++at)
        ++perSecond;
    EXPECT_EQ(perSecond, 2u);
    ASSERT_EQ(handOverLog_.size(), 1u);
    EXPECT_NE(handOverLog_[0].find("файл исчез"), std::string::npos);
}

TEST_F(LineRecorderTest, SecondLostToAFailedOpenIsNotCountedSoTheHeaderMatchesTheFile) {
    LineRecorder& rec = Make();
    rec.CallStarted(4, RecordingFormat::Alaw2ch);
    const fs::path growing = TempData() / NameAt('3', kWallStart, 4);
    const fs::path aside = root_ / "held";
    std::string kept, lost;
    FeedSecond(4, kept);
    rec.FlushRecordings();
    fs::rename(growing, aside);  // another program holds it for a moment
    FeedSecond(4, lost);
    rec.FlushRecordings();
    fs::rename(aside, growing);
    FeedSecond(4, kept);
    rec.CallEnded(4);
    Drain();
    const std::string handed = qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart, 4));
    EXPECT_EQ(handed.substr(0, 46), GoldenAlaw({0x26, 0x7d, 0, 0}, {0x00, 0x7d, 0, 0}));  // 32000 bytes
    EXPECT_EQ(handed.substr(46), kept);
}

// The file stays open between seconds, yet each second goes where the name
// points: a file removed and made anew under the name by another program
// takes the following seconds, at its own end, as an open by name would.
TEST_F(LineRecorderTest, AFileReplacedUnderItsNameTakesTheFollowingSeconds) {
    LineRecorder& rec = Make();
    rec.CallStarted(6, RecordingFormat::Alaw2ch);
    const fs::path growing = TempData() / NameAt('3', kWallStart, 6);
    std::string first, second;
    FeedSecond(6, first);
    rec.FlushRecordings();
    fs::remove(growing);
    const std::string stray(46, 'x');
    qv::test::WriteFileBytes(growing, stray);
    FeedSecond(6, second);
    rec.FlushRecordings();
    const std::string now = qv::test::ReadFileBytes(growing);
    ASSERT_EQ(now.size(), 46u + second.size());
    EXPECT_EQ(now.substr(0, 46), GoldenAlaw({0x26, 0x7d, 0, 0}, {0x00, 0x7d, 0, 0}));  // the counter: 32000
    EXPECT_EQ(now.substr(46), second);
    rec.CallEnded(6);
    Drain();
    EXPECT_EQ(qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart, 6)).substr(46), second);
}

// What this process holds open that names a file in `folder`.
std::vector<fs::path> OpenFilesIn(const fs::path& folder) {
    std::vector<fs::path> open;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.parent_path() == folder) open.push_back(target);
    }
    return open;
}

// Each line in a call holds its recording open; the hand-over and the end
// of every call leave nothing open in TempData.
TEST_F(LineRecorderTest, EveryRecordingIsClosedWhenItsCallEnds) {
    LineRecorder& rec = Make();
    const fs::path folder = fs::canonical(TempData());
    for (int line = 1; line <= 3; ++line) rec.CallStarted(line, RecordingFormat::Alaw2ch);
    std::string audio;
    for (int line = 1; line <= 3; ++line) rec.WriteNow(line, std::vector<std::uint8_t>(16000, 0x55));
    FeedSecond(2, audio);
    rec.FlushRecordings();
    EXPECT_EQ(OpenFilesIn(folder).size(), 3u);
    rec.CallEnded(2);
    EXPECT_EQ(OpenFilesIn(folder).size(), 2u);
    rec.FinishAll();
    Drain();
    EXPECT_TRUE(OpenFilesIn(folder).empty());
    for (int line = 1; line <= 3; ++line)
        EXPECT_EQ(fs::file_size(TempData() / NameAt('0', kWallStart, line)), 46u + 16000u * (line == 2 ? 2 : 1));
}

TEST_F(LineRecorderTest, UnknownLinesAndIdleLinesIgnoreAudio) {
    LineRecorder& rec = Make(RecordingFormat::Alaw2ch, 30);
    rec.CallStarted(31, RecordingFormat::Alaw2ch);
    rec.AddFrame(31, 1, 2);
    rec.AddFrame(1, 1, 2);
    rec.CallEnded(31);
    EXPECT_FALSE(rec.IsRecording(31));
    EXPECT_EQ(rec.ByteCounter(1), 0u);
    EXPECT_TRUE(fs::is_empty(TempData()));
}

TEST_F(LineRecorderTest, OddAlawChunksKeepTheChannelsPaired) {
    LineRecorder& rec = Make();
    rec.CallStarted(9, RecordingFormat::Alaw2ch);
    const std::uint8_t a[] = {1, 2, 3}, b[] = {4, 5, 6, 7};
    rec.AddAudio(9, a);
    EXPECT_EQ(rec.ByteCounter(9), 2u);
    rec.AddAudio(9, b);  // 7 waits for a partner that never comes
    rec.CallEnded(9);
    Drain();
    EXPECT_EQ(qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart, 9)).substr(46), Bytes({1, 2, 3, 4, 5, 6}));
}

// A network call's second written straight (WriteNow) leaves the same file,
// byte for byte, as the same audio stored and flushed: whole seconds, a
// second after audio already waiting in the ring, an odd-sized chunk and a
// chunk larger than the ring.
TEST_F(LineRecorderTest, SecondWrittenStraightGivesTheSameFileAsStoredAndFlushed) {
    struct Step {
        std::size_t waiting;  // bytes stored through AddAudio first
        std::size_t now;      // bytes then written
    };
    const std::vector<Step> steps = {{0, 16000}, {0, 16000}, {6, 16000}, {0, 15999}, {0, 1}, {0, 70000}, {0, 2}};
    LineRecorder& rec = Make();
    rec.CallStarted(1, RecordingFormat::Alaw2ch);
    rec.CallStarted(2, RecordingFormat::Alaw2ch);
    std::string expected;
    int value = 0;
    auto chunk = [&](std::size_t n) {
        std::vector<std::uint8_t> b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(value++ * 7);
        return b;
    };
    for (const Step& s : steps) {
        const auto waiting = chunk(s.waiting), now = chunk(s.now);
        rec.AddAudio(1, waiting);
        rec.AddAudio(2, waiting);
        rec.WriteNow(1, now);
        rec.AddAudio(2, now);
        rec.FlushLine(2);
        EXPECT_EQ(rec.ByteCounter(1), rec.ByteCounter(2));
        EXPECT_EQ(qv::test::ReadFileBytes(rec.FilePath(1)).substr(46),
                  qv::test::ReadFileBytes(rec.FilePath(2)).substr(46));
        const std::string one = qv::test::ReadFileBytes(rec.FilePath(1));
        EXPECT_EQ(one.size(), 46 + rec.ByteCounter(1)) << "the header counts what the file holds";
        EXPECT_EQ(one.substr(0, 46), qv::test::ReadFileBytes(rec.FilePath(2)).substr(0, 46));
    }
    EXPECT_GT(rec.ByteCounter(1), 64000u);
}

TEST_F(LineRecorderTest, SecondWrittenStraightToAFileHeldAsideIsNotCounted) {
    LineRecorder& rec = Make();
    rec.CallStarted(4, RecordingFormat::Alaw2ch);
    const fs::path growing = TempData() / NameAt('3', kWallStart, 4);
    const fs::path aside = root_ / "held";
    const std::vector<std::uint8_t> kept(16000, 0x11), lost(16000, 0x22);
    rec.WriteNow(4, kept);
    fs::rename(growing, aside);
    rec.WriteNow(4, lost);
    fs::rename(aside, growing);
    rec.WriteNow(4, kept);
    EXPECT_EQ(rec.ByteCounter(4), 32000u);
    rec.CallEnded(4);
    Drain();
    const std::string handed = qv::test::ReadFileBytes(TempData() / NameAt('0', kWallStart, 4));
    EXPECT_EQ(handed.substr(0, 46), GoldenAlaw({0x26, 0x7d, 0, 0}, {0x00, 0x7d, 0, 0}));  // 32000 bytes
    EXPECT_EQ(handed.substr(46), std::string(32000, '\x11'));
    EXPECT_NE(Log().find(kDevice + " - Ошибка записи файла " + growing.string() + "\n"), std::string::npos) << Log();
}

}  // namespace
}  // namespace qvservice::recording
