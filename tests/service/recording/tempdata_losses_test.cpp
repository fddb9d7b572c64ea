// What the recorders say when TempData does not take their audio: the pure
// counting (one line a minute, nothing counted twice or left out), then the
// recorders of a service on a TempData that is really full (a small tmpfs
// mounted over it).
#include "service/capture/recording/tempdata_losses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "common/wav_header.h"
#include "service/capture/recording/line_recorder.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(TempDataLosses, OneLineAMinuteWithTheBytesSinceThePreviousOne) {
    TempDataLosses losses;
    struct Step {
        enum { Lost, Written } what;
        std::int64_t atMs;
        std::uint64_t bytes;
        const char* file;
        std::string line;  // "" = nothing logged now
    };
    const Step steps[] = {
        {Step::Lost, 1000, 16000, "a", "TempData не принимает запись (диск заполнен?): не записано 16000 байт звука в 1 записях, свободно 0 байт"},
        {Step::Lost, 1000, 16000, "b", ""},
        {Step::Lost, 2000, 16000, "a", ""},
        {Step::Written, 30000, 0, "", ""},  // within the minute: counted on
        {Step::Lost, 61000, 8000, "c", "TempData не принимает запись (диск заполнен?): не записано 40000 байт звука в 3 записях с предыдущего сообщения, свободно 0 байт"},
        {Step::Lost, 62000, 100, "c", ""},
        {Step::Written, 100000, 0, "", ""},
        {Step::Written, 121000, 0, "", "TempData снова принимает запись; до того не записано 100 байт звука в 1 записях с предыдущего сообщения"},
        {Step::Written, 200000, 0, "", ""},  // nothing left to say
    };
    for (const Step& s : steps) {
        const auto line = s.what == Step::Lost ? losses.Lost(s.bytes, s.file, s.atMs, 0) : losses.Written(s.atMs);
        EXPECT_EQ(line.value_or(""), s.line) << "at " << s.atMs;
    }
}

// A tmpfs of `kib` KiB mounted over `folder` for the test's life.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, int kib) : folder_(folder) {
        mounted_ = std::system(("mount -t tmpfs -o size=" + std::to_string(kib) + "k qvtest-full " + folder.string() +
                                " >/dev/null 2>&1").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) (void)std::system(("umount -l " + folder_.string() + " >/dev/null 2>&1").c_str());
    }
    bool mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

TEST(TempDataFull, EightLinesFullForTwoMinutesLogTwoLinesAndEveryHeaderMatchesItsFile) {
    const fs::path root = qv::test::UniqueTestPath("qv-full");
    fs::remove_all(root);
    fs::create_directories(root / "TempData");
    {
        SmallDisk disk(root / "TempData", 256);
        ASSERT_TRUE(disk.mounted()) << "tmpfs cannot be mounted (the tests run as root)";
        qv::platform::ManualClock clock{qv::platform::ManualClock::SleepMode::Advances, 0, 1710666900};
        RenFileThread handOver([](const std::string&) {});
        TempDataLosses losses;
        RecorderSettings s;
        s.deviceId = "KOLVEN_S0000123";
        s.dataFolder = root;
        s.lines = LinesOneTo(8);
        s.format = RecordingFormat::Alaw2ch;
        s.handOver = &handOver;
        s.clock = &clock;
        s.losses = &losses;
        LineRecorder recorder(s);
        for (int line = 1; line <= 8; ++line) recorder.CallStarted(line, RecordingFormat::Alaw2ch);
        std::uint64_t fed = 0;
        for (int second = 0; second < 120; ++second) {
            for (int i = 0; i < 8000; ++i)
                for (int line = 1; line <= 8; ++line) recorder.AddFrame(line, 0x11, 0x22);
            fed += 8 * 16000;
            clock.Advance(1000);
            recorder.FlushRecordings();
        }
        // What the files hold and what the log says was lost make up all that was fed.
        std::uint64_t held = 0;
        for (int line = 1; line <= 8; ++line) {
            const fs::path file = recorder.FilePath(line);
            const std::uint64_t size = fs::file_size(file);
            EXPECT_EQ(recorder.ByteCounter(line), size - qv::kAlawWavHeaderSize) << file;
            held += recorder.ByteCounter(line);
        }
        const std::string log = qv::test::ReadFileBytes(root / "QVService.log");
        std::uint64_t lost = 0;
        std::size_t lines = 0;
        const std::regex said("не записано ([0-9]+) байт звука");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), said); it != std::sregex_iterator(); ++it, ++lines)
            lost += std::stoull((*it)[1].str());
        EXPECT_EQ(lines, 2u) << log;  // at the start and a minute later, not one per line and second
        EXPECT_EQ(log.find("Ошибка записи файла"), std::string::npos) << log;
        EXPECT_GT(lost, 0u);
        // Nothing is counted twice; what is not in a line yet is at most the
        // last minute's loss (it goes into the next line).
        EXPECT_LE(held + lost, fed);
        EXPECT_GE(held + lost + 60 * 8 * 16000, fed);
        recorder.FinishAll();
        ASSERT_TRUE(handOver.Drain(10s));
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace qvservice::recording
