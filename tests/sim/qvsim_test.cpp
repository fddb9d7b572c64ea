// qvsim as a process, read through the simulated FTDI bus the way the
// readers read it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/ftdi/ftdi.h"
#include "platform/process/process.h"
#include "sim/audio.h"
#include "sim/framing/alaw.h"
#include "sim/framing/zs_framer.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qv::platform::ftdi;
using qv::test::ChildProcess;

namespace {

class Qvsim : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qv::test::UniqueTestPath("qv-qvsim");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        bus_ = dir_ / "bus";
    }
    void TearDown() override { fs::remove_all(dir_); }

    ChildProcess Start(std::vector<std::string> args, const std::string& errName = "stderr.txt") {
        qv::platform::SpawnOptions options;
        options.args = std::move(args);
        options.stdoutPath = (dir_ / "stdout.txt").string();
        options.stderrPath = (dir_ / errName).string();
        auto pid = qv::platform::SpawnProcess(qv::test::BuiltProgram("qvsim").string(), options);
        EXPECT_TRUE(pid);
        return ChildProcess(pid.value_or(0));
    }
    std::unique_ptr<FtdiDevice> OpenWhenListed(FtdiBus& bus, const std::string& serial) {
        bool listed = qv::test::WaitUntil([&] {
            auto s = bus.ListSerials();
            return std::find(s.begin(), s.end(), serial) != s.end();
        }, 30s);
        EXPECT_TRUE(listed) << serial << " never listed";
        if (!listed) return nullptr;
        auto device = bus.OpenBySerial(serial);
        EXPECT_TRUE(device) << device.error().message;
        if (!device) return nullptr;
        EXPECT_EQ((*device)->SetTimeouts(20000, 0), FtStatus::Ok);
        return std::move(*device);
    }
    // Reads 64-byte blocks until the device is gone.
    static std::vector<std::uint8_t> ReadUntilGone(FtdiDevice& device) {
        std::vector<std::uint8_t> all;
        std::uint8_t block[64];
        for (;;) {
            ReadResult r = device.Read(block);
            EXPECT_EQ(r.lostBytes, 0u);
            all.insert(all.end(), block, block + r.bytes);
            if (r.status != FtStatus::Ok) break;
        }
        return all;
    }

    fs::path dir_, bus_;
};

// Whether line `line` (1-based) of frame `f` is active.
bool Active(const std::vector<std::uint8_t>& s, std::size_t f, int line) {
    return s[f * 64 + 2 + 2 * line] != 0x54 || s[f * 64 + 3 + 2 * line] != 0x54;
}

TEST_F(Qvsim, ZsCallsScenarioStreamsFramesWithTheCallsOnTheirLines) {
    auto child = Start({"--speed", "4", "--start-on-open", "--log", (dir_ / "sim.log").string(), bus_.string(),
                        qv::test::SourcePath("sim/scenarios/zs-calls.scn").string()});
    auto bus = MakeSimFtdiBus(bus_);
    auto device = OpenWhenListed(*bus, "KOLVEN_ZS000001");
    ASSERT_TRUE(device);
    const std::uint8_t query[] = {6, 5, 4, 3, 2, 1, 'Q', 'U', 'E'};
    EXPECT_EQ(device->Write(query).status, FtStatus::Ok);
    std::vector<std::uint8_t> stream = ReadUntilGone(*device);
    EXPECT_EQ(child.Wait(30s), 0);

    const std::size_t frames = stream.size() / 64;
    ASSERT_GE(frames, 72000u) << "9 s of frames";
    for (std::size_t f = 0; f < frames; ++f) {
        ASSERT_EQ(stream[f * 64], 0xFF) << "frame " << f;
        ASSERT_EQ(stream[f * 64 + 1], 0xFF) << "frame " << f;
        ASSERT_EQ(std::count(stream.begin() + f * 64, stream.begin() + f * 64 + 64, 0xFF), 2) << "frame " << f;
    }
    // Frames of each call: [start, end) in frames of 1/8000 s.
    struct Call {
        int line;
        std::size_t start, end;
    } calls[] = {{1, 8000, 32000}, {5, 16000, 44000}, {30, 48000, 64000}};
    for (int line = 1; line <= 30; ++line) {
        const Call* call = nullptr;
        for (const auto& c : calls) if (c.line == line) call = &c;
        std::size_t active = 0, first = frames, last = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            if (!Active(stream, f, line)) continue;
            ++active;
            first = std::min(first, f);
            last = f;
        }
        if (call == nullptr) {
            EXPECT_EQ(active, 0u) << "line " << line << " has no call";
        } else {
            EXPECT_EQ(first, call->start) << "line " << line;
            EXPECT_EQ(last + 1, call->end) << "line " << line;
            EXPECT_EQ(active, call->end - call->start) << "line " << line;
        }
    }
    // The audio bytes of the calls, both directions.
    qvsim::AudioSource tone440{qvsim::AudioSource::Type::Tone, 440, -10, nullptr, ""};
    qvsim::AudioSource tone1200{qvsim::AudioSource::Type::Tone, 1200, -10, nullptr, ""};
    auto wav = qvsim::LoadWav(qv::test::SourcePath("sim/scenarios/voice-snippet.wav"));
    ASSERT_TRUE(wav);
    qvsim::AudioSource snippet{qvsim::AudioSource::Type::Wav, 0, 0, *wav, ""};
    auto expected = [](const qvsim::AudioSource& s, std::uint64_t n) {
        return qvsim::ZsDataByte(qvsim::LinearToAlaw(qvsim::SampleAt(s, n)));
    };
    for (std::uint64_t n = 0; n < 8000; ++n) {
        ASSERT_EQ(stream[(8000 + n) * 64 + 4], expected(tone440, n)) << "line 1, channel 1, sample " << n;
        ASSERT_EQ(stream[(16000 + n) * 64 + 4 + 8], expected(snippet, n)) << "line 5, channel 1, sample " << n;
        ASSERT_EQ(stream[(48000 + n) * 64 + 5 + 58], expected(tone1200, n)) << "line 30, channel 2, sample " << n;
    }
    const std::string log = qv::test::ReadFileBytes(dir_ / "sim.log");
    EXPECT_NE(log.find("KOLVEN_ZS000001: call line 30"), std::string::npos) << log;
    EXPECT_NE(log.find("host wrote 9 byte(s): 06 05 04 03 02 01 51 55 45"), std::string::npos) << log;
    EXPECT_NE(log.find("scenario done"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(bus_ / "KOLVEN_ZS000001")) << "the socket is removed at the end";
}

TEST_F(Qvsim, ZsxAnswersAndCarriesSetups) {
    auto child = Start({"--speed", "4", "--start-on-open", "--log", (dir_ / "sim.log").string(), bus_.string(),
                        qv::test::SourcePath("sim/scenarios/zsx-calls.scn").string()});
    auto bus = MakeSimFtdiBus(bus_);
    auto device = OpenWhenListed(*bus, "KOLVEN_ZS0X0001");
    ASSERT_TRUE(device);
    const std::uint8_t query[] = {6, 5, 4, 3, 2, 1, 'Q', 'U', 'E'};
    EXPECT_EQ(device->Write(query).status, FtStatus::Ok);
    std::vector<std::uint8_t> stream = ReadUntilGone(*device);
    EXPECT_EQ(child.Wait(30s), 0);

    // The answer: "ANS" and 27 bytes, once, at a frame boundary.
    const std::uint8_t ans[] = {'A', 'N', 'S'};
    auto at = std::search(stream.begin(), stream.end(), std::begin(ans), std::end(ans));
    ASSERT_NE(at, stream.end()) << "no answer in the stream";
    const std::size_t answerAt = static_cast<std::size_t>(at - stream.begin());
    EXPECT_EQ(answerAt % 64, 0u);
    const std::vector<std::uint8_t> answer(at + 3, at + 30);
    const std::vector<std::uint8_t> expected{0x00, 0x4B, 0x4F, 0x4C, 0x56, 0x01, 192, 168, 0, 20, 0x00, 0x4B, 0x4F, 0x4C,
                                             0x56, 0x02, 192, 168, 0, 10, 0x00, 0x00, 0x13, 0x88, 0x13, 0x89, 1};
    EXPECT_EQ(answer, expected);
    stream.erase(at, at + 30);
    EXPECT_EQ(std::search(stream.begin(), stream.end(), std::begin(ans), std::end(ans)), stream.end());

    const std::size_t frames = stream.size() / 64;
    ASSERT_GE(frames, 60000u);
    std::size_t firstBusy[2] = {frames, frames};
    for (std::size_t f = 0; f < frames; ++f) {
        ASSERT_EQ(stream[f * 64], 0xFF);
        ASSERT_EQ(stream[f * 64 + 1], 0xFF);
        ASSERT_EQ(std::count(stream.begin() + f * 64, stream.begin() + f * 64 + 64, 0xFF), 2) << "frame " << f;
        for (int d = 0; d < 2; ++d)
            if (stream[f * 64 + 2 + d] != 0x7E) firstBusy[d] = std::min(firstBusy[d], f);
    }
    // Direction 1 carries the first set-up from 1.0 s, direction 2 the second from 3.5 s.
    EXPECT_EQ(firstBusy[0], 8000u + 1);  // the frame's opening flag comes first
    EXPECT_EQ(firstBusy[1], 28000u + 1);
    const std::string log = qv::test::ReadFileBytes(dir_ / "sim.log");
    EXPECT_NE(log.find("query answered"), std::string::npos) << log;
    EXPECT_NE(log.find("setup on D-channel direction 2: channel 17, calling 84951112233, called 305"),
              std::string::npos) << log;
}

TEST_F(Qvsim, UnplugRemovesTheDeviceAndReplugBringsItBack) {
    qv::test::WriteFileBytes(dir_ / "plug.scn",
                             "device KOLVEN_ZS000003\n"
                             "at 0.5 unplug\n"
                             "at 3.0 replug\n"
                             "at 3.0 call 2 tone 300\n"
                             "at 3.5 end\n");
    auto child = Start({"--start-on-open", bus_.string(), (dir_ / "plug.scn").string()});
    auto bus = MakeSimFtdiBus(bus_);
    auto device = OpenWhenListed(*bus, "KOLVEN_ZS000003");
    ASSERT_TRUE(device);
    std::vector<std::uint8_t> before = ReadUntilGone(*device);
    EXPECT_EQ(before.size(), 4000u * 64) << "half a second of frames, then the unplug";
    std::uint8_t block[64];
    EXPECT_EQ(device->Read(block).status, FtStatus::IoError);
    device->Close();
    auto again = OpenWhenListed(*bus, "KOLVEN_ZS000003");  // listed again after the replug
    ASSERT_TRUE(again);
    std::vector<std::uint8_t> after = ReadUntilGone(*again);
    ASSERT_GE(after.size(), 64u);
    EXPECT_EQ(after[0], 0xFF);
    EXPECT_EQ(child.Wait(30s), 0);
}

TEST_F(Qvsim, RepeatPlaysTheScenarioAgainEveryRoundUntilStopped) {
    qv::test::WriteFileBytes(dir_ / "round.scn",
                             "device KOLVEN_ZS000009 ZS\n"
                             "at 0.25 call 3 tone 500\n"
                             "at 0.5 hangup 3\n"
                             "at 1.0 end\n");
    auto child = Start({"--repeat", "--speed", "4", "--start-on-open", "--log", (dir_ / "sim.log").string(),
                        bus_.string(), (dir_ / "round.scn").string()});
    auto bus = MakeSimFtdiBus(bus_);
    auto device = OpenWhenListed(*bus, "KOLVEN_ZS000009");
    ASSERT_TRUE(device);
    // Three and a half rounds of one second: far past the scenario's end.
    constexpr std::size_t kFrames = 28000;
    std::vector<std::uint8_t> stream;
    std::uint8_t block[64];
    while (stream.size() < kFrames * 64) {
        ReadResult r = device->Read(block);
        ASSERT_EQ(r.status, FtStatus::Ok) << "the device went away after " << stream.size() << " bytes";
        EXPECT_EQ(r.lostBytes, 0u);
        stream.insert(stream.end(), block, block + r.bytes);
    }
    EXPECT_TRUE(child.running()) << "a repeated scenario does not end by itself";
    EXPECT_EQ(child.Stop(30s), 0);

    // Line 3 is busy from 0.25 s to 0.5 s of every round, the frames steady throughout.
    for (std::size_t f = 0; f < kFrames; ++f) {
        ASSERT_EQ(stream[f * 64], 0xFF) << "frame " << f;
        const std::size_t inRound = f % 8000;
        ASSERT_EQ(Active(stream, f, 3), inRound >= 2000 && inRound < 4000) << "frame " << f;
        ASSERT_FALSE(Active(stream, f, 4)) << "frame " << f;
    }
    const std::string log = qv::test::ReadFileBytes(dir_ / "sim.log");
    EXPECT_NE(log.find("t=1.000 KOLVEN_ZS000009: round 2 begins"), std::string::npos) << log;
    EXPECT_NE(log.find("t=2.250 KOLVEN_ZS000009: call line 3"), std::string::npos) << log;
    EXPECT_NE(log.find("round 3 begins"), std::string::npos) << log;
    EXPECT_EQ(log.find("scenario done"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(bus_ / "KOLVEN_ZS000009")) << "the socket is removed when stopped";
}

TEST_F(Qvsim, BadScenarioOrCommandLineExitsNonZeroWithTheReason) {
    qv::test::WriteFileBytes(dir_ / "bad.scn", "device KOLVEN_ZS000001\nat 1 call 31 tone 440\n");
    qv::test::WriteFileBytes(dir_ / "instant.scn", "device KOLVEN_ZS000001\nat 0 end\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{bus_.string(), (dir_ / "bad.scn").string()}, 1,
         "bad scenario: " + (dir_ / "bad.scn").string() + ":2: field 4 (line): '31': outside 1..30"},
        {{bus_.string(), (dir_ / "missing.scn").string()}, 1, "missing.scn: cannot open the scenario"},
        {{bus_.string()}, 2, "a folder and at least one scenario are needed"},
        {{"--speed", "0", bus_.string(), (dir_ / "bad.scn").string()}, 2, "--speed"},
        {{"--bogus", bus_.string(), (dir_ / "bad.scn").string()}, 2, "unknown option --bogus"},
        {{"--repeat", bus_.string(), (dir_ / "instant.scn").string()}, 1, "a repeated scenario needs events after time 0"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string errName = "stderr" + std::to_string(n++) + ".txt";
        auto child = Start(c.args, errName);
        EXPECT_EQ(child.Wait(30s), c.code) << c.message;
        const std::string err = qv::test::ReadFileBytes(dir_ / errName);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(bus_ / "KOLVEN_ZS000001"));
}

}  // namespace
