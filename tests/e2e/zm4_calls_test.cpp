// qvservice reading a ZM4 recorder that qvsim plays from
// sim/scenarios/zm4-calls.scn: ring files, the callers' numbers, the dialled
// digits, the unanswered ring's ring-end file, the recordings (line 4's
// beginning 4800 samples after its caller-ID burst's sync), the
// DeviceAnswerFile and offset.txt from the simulated answer, and the
// announcement of line 1 as the frames the recorder receives; the same with
// framing slips in the stream.
#include <algorithm>
#include <fstream>

#include "common/announcement_file.h"
#include "platform/fs/file_ops.h"
#include "sim/device_sim.h"
#include "sim/framing/zm4_framer.h"
#include "sim/sim_log.h"
#include "tests/e2e/e1_fixture.h"

namespace qv::test {
namespace {

constexpr const char* kScenario = "sim/scenarios/zm4-calls.scn";
constexpr const char* kId = "KOLVEN_ZM400001";

class Zm4ServiceTest : public E1ServiceTest {
protected:
    void PrepareZm4() {
        auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZM, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, SlotField::DeviceId, 0, kId));
    }
    // Line 1's incoming message: 100 bytes of audio after a 44-byte header, no delay.
    void AnnounceOnLine1() {
        std::string wav(44, 'H');
        for (int n = 0; n < 100; ++n) wav += static_cast<char>(0x30 + n);
        const fs::path path = root_.root() / "message.wav";
        WriteFileBytes(path, wav);
        auto bytes = BuildAnnouncementFile({path.string(), 0});
        ASSERT_TRUE(bytes);
        WriteFileBytes(root_.DataFolder() / (std::string(kId) + "Line1"), *bytes);
    }
    void Start(const fs::path& scenario) {
        StartSimAndService({"--host-bytes", HostBytesPath().string(), bus_.string(), scenario.string()});
    }
    fs::path HostBytesPath() const { return root_.root() / "host.bin"; }

    static std::vector<std::string> Files(const fs::path& folder, const std::string& prefix, int digit) {
        return EventFiles(folder, prefix, kId, digit);
    }
    static std::vector<std::string> Numbers(const fs::path& folder, int line) { return NumberTexts(folder, kId, line); }
    std::map<int, Bytes> WaitForRecordings(std::size_t count) {
        auto handedOver = [&] {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(root_.TempData()))
                if (e.path().filename().string()[0] == '0') files.push_back(e.path());
            return files;
        };
        EXPECT_TRUE(WaitUntil([&] { return handedOver().size() >= count; }, std::chrono::seconds(90))) << Log() << SimLog();
        std::map<int, Bytes> byLine;
        for (const auto& path : handedOver()) {
            const std::string bytes = ReadFileBytes(path);
            const std::string name = path.filename().string();
            const auto header = PcmWavHeader(static_cast<std::uint32_t>(bytes.size() - kPcmWavHeaderSize));
            EXPECT_EQ(bytes.substr(0, kPcmWavHeaderSize), std::string(header.begin(), header.end())) << name;
            byLine[std::stoi(name.substr(name.rfind(" - ") + 3))] = Bytes(bytes.begin() + kPcmWavHeaderSize, bytes.end());
        }
        return byLine;
    }
    // The samples of `line` the scenario's device sends (slips aside).
    static Bytes LineStream(int line, double upTo) {
        auto parsed = qvsim::LoadScenario(SourcePath(kScenario));
        EXPECT_TRUE(parsed);
        qvsim::SimLog log;
        EXPECT_TRUE(log.OpenFile("/dev/null"));
        qvsim::DeviceSim sim(parsed->devices[0], std::make_unique<qvsim::Zm4Framer>(), log);
        std::vector<std::uint8_t> all;
        sim.Advance(upTo, all);
        Bytes out;
        for (std::size_t f = 0; f + 165 <= all.size(); f += 165)
            for (std::size_t i = 0; i < 40; ++i) out.push_back(all[f + 4 * i + static_cast<std::size_t>(line - 1)]);
        return out;
    }
    static std::size_t Find(const Bytes& whole, const Bytes& part) {
        auto it = std::search(whole.begin(), whole.end(), part.begin(), part.end());
        return it == whole.end() ? std::string::npos : static_cast<std::size_t>(it - whole.begin());
    }

    // The outcomes the example gives whatever slips the stream has before 1.2 s.
    void ExpectExampleOutcomes(const std::map<int, Bytes>& recordings) {
        EXPECT_TRUE(WaitUntil([&] { return !Files(root_.HttpFolder(), "mumberzm", 2).empty(); }, kPatience)) << Log();
        for (const fs::path& folder : {root_.HttpFolder(), root_.ServiceFolder()}) {
            EXPECT_EQ(Numbers(folder, 1), std::vector<std::string>{"i4951234567"}) << folder;
            EXPECT_EQ(Numbers(folder, 2), (std::vector<std::string>{"o", "o1", "o12", "o12a"})) << folder;
            EXPECT_TRUE(Numbers(folder, 3).empty());
            EXPECT_EQ(Numbers(folder, 4), std::vector<std::string>{"i4957654321"}) << folder;
        }
        for (int index : {0, 2, 3}) EXPECT_EQ(Files(root_.HttpFolder(), "iumberzm", index).size(), 1u) << index;
        EXPECT_EQ(Files(root_.HttpFolder(), "mumberzm", 2), std::vector<std::string>{std::string(1, '\0')});
        EXPECT_TRUE(Files(root_.HttpFolder(), "mumberzm", 0).empty());

        ASSERT_EQ(recordings.size(), 3u) << Log();
        EXPECT_EQ(recordings.count(3), 0u);
        // Line 4 begins 4800 samples after a sync point inside the caller-ID
        // burst (1.7 s on), not with the whole post-ring audio.
        const Bytes line4 = LineStream(4, 20);
        const Bytes& rec4 = recordings.at(4);
        ASSERT_GE(rec4.size(), 4000u);
        const std::size_t at = Find(line4, Bytes(rec4.begin(), rec4.begin() + 4000));
        ASSERT_NE(at, std::string::npos);
        auto parsed = qvsim::LoadScenario(SourcePath(kScenario));
        std::size_t burst = 0;
        for (const auto& e : parsed->devices[0].events)
            if (e.type == qvsim::EventType::CallerId && e.line == 4) burst = e.signal->size();
        ASSERT_GT(burst, 0u);
        EXPECT_GE(at, 13600u + 4800u);
        EXPECT_LE(at, 13600u + burst + 4800u);
        EXPECT_TRUE(std::equal(rec4.begin(), rec4.end(), line4.begin() + static_cast<std::ptrdiff_t>(at)));
        // Line 1 holds the call from 6.0 s to the hang-up at 14.0 s after the rest.
        const Bytes line1 = LineStream(1, 20);
        const Bytes call(line1.begin() + 6 * 8000, line1.begin() + 6 * 8000 + 4000);
        EXPECT_NE(Find(recordings.at(1), call), std::string::npos);
    }
};

TEST_F(Zm4ServiceTest, ExampleCallsAnswerOffsetAndAnnouncement) {
    PrepareZm4();
    AnnounceOnLine1();
    Start(SourcePath(kScenario));
    const auto recordings = WaitForRecordings(3);
    ExpectExampleOutcomes(recordings);

    // The answer the simulator gave: its 32 bytes, and the offset 01 A0 00 FF.
    const std::string answer = ReadFileBytes(root_.DataFolder() / kId);
    ASSERT_EQ(answer.size(), 32u);
    EXPECT_EQ(static_cast<std::uint8_t>(answer[26]), 1);
    EXPECT_EQ(answer.substr(28), std::string("\x01\xA0\x00\xFF", 4));
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / "offset.txt"), "01A000FF");

    // Line 1's message of 100 bytes: exactly two frames during its call.
    EXPECT_EQ(sim_.Wait(kPatience), 0);
    const std::string host = ReadFileBytes(HostBytesPath());
    const std::string head("\x06\x05\x04\x03\x02\x01\x56", 7);
    std::vector<std::string> frames;
    for (auto at = host.find(head); at != std::string::npos; at = host.find(head, at + 169))
        frames.push_back(host.substr(at, 169));
    ASSERT_EQ(frames.size(), 2u) << SimLog();
    for (std::size_t f = 0; f < 2; ++f) {
        ASSERT_EQ(frames[f].size(), 169u);
        EXPECT_EQ(static_cast<std::uint8_t>(frames[f][7]), f);  // the service's first frames
        EXPECT_EQ(static_cast<std::uint8_t>(frames[f][8]), 0x01);
        for (std::size_t i = 0; i < 40; ++i) {
            EXPECT_EQ(static_cast<std::uint8_t>(frames[f][9 + 4 * i]), 0x30 + 40 * f + i);
            for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(frames[f][9 + 4 * i + k], '\0');
        }
    }
    EXPECT_NE(SimLog().find("announcement counter 1 mask 1"), std::string::npos) << SimLog();
}

TEST_F(Zm4ServiceTest, SlipsInTheStreamLoseOnlyTheirFrames) {
    PrepareZm4();
    std::string text = ReadFileBytes(SourcePath(kScenario));
    text += "at 0.1 slip 3\nat 0.6 slip 1\nat 12.0 slip 2\n";
    // The events stay in time order: the slips go before the device's later events.
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        auto time = [](const std::string& l) { return l.rfind("at ", 0) == 0 ? std::stod(l.substr(3)) : -1.0; };
        return time(a) < time(b);
    });
    std::string sorted;
    for (const auto& l : lines) sorted += l + "\n";
    const fs::path scenario = root_.root() / "zm4-slips.scn";
    WriteFileBytes(scenario, sorted);
    Start(scenario);
    const auto recordings = WaitForRecordings(3);
    ExpectExampleOutcomes(recordings);
    EXPECT_NE(SimLog().find("slip: 2 byte(s) dropped"), std::string::npos) << SimLog();
    EXPECT_EQ(sim_.Wait(kPatience), 0);
}

// Two ZM4s with different offsets; a parameter write to each carries that
// recorder's own offset, whichever one offset.txt holds.
TEST_F(Zm4ServiceTest, AParameterWriteCarriesTheRecordersOwnOffset) {
    const std::string first = "KOLVEN_ZM400001", second = "KOLVEN_ZM400002";
    const fs::path scenario = root_.root() / "two-zm4.scn";
    WriteFileBytes(scenario, "device " + first + " ZM4\nanswer 1 192.168.0.30 01A000FF\n"
                             "device " + second + " ZM4\nanswer 1 192.168.0.31 0BADF00D\nat 300 end\n");
    Start(scenario);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_.DataFolder() / first) && fs::exists(root_.DataFolder() / second); },
                          kPatience))
        << Log() << SimLog();
    const std::string held = ReadFileBytes(root_.DataFolder() / "offset.txt");
    EXPECT_TRUE(held == "01A000FF" || held == "0BADF00D") << held;

    auto block = [](std::uint8_t last) {
        std::string b("\x06\x05\x04\x03\x02\x01PRO", 9);
        for (int i = 0; i < 40; ++i) b += static_cast<char>(0x20 + i);
        b[15] = 10, b[16] = 1, b[17] = 2, b[18] = static_cast<char>(last);
        b[35] = 1;
        return b;
    };
    ASSERT_TRUE(platform::WriteFileAtomically(root_.ServiceFolder() / ("stoprec" + first), block(3)));
    ASSERT_TRUE(platform::WriteFileAtomically(root_.ServiceFolder() / ("stoprec" + second), block(4)));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string log = SimLog();
            return log.find(first + ": parameters taken, mode 1, offset 01 A0 00 FF") != std::string::npos &&
                   log.find(second + ": parameters taken, mode 1, offset 0B AD F0 0D") != std::string::npos;
        },
        kPatience))
        << Log() << SimLog();
    // The next answers hold the blocks as written, with each recorder's offset.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadFileBytes(root_.DataFolder() / first).substr(27) == std::string("\xFF\x01\xA0\x00\xFF", 5) &&
                   ReadFileBytes(root_.DataFolder() / second).substr(27) == std::string("\xFF\x0B\xAD\xF0\x0D", 5);
        },
        kPatience))
        << Log() << SimLog();
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / first).substr(0, 27), block(3).substr(9, 27));
    EXPECT_EQ(SimLog().find(first + ": parameters taken, mode 1, offset 0B"), std::string::npos);
    EXPECT_EQ(SimLog().find(second + ": parameters taken, mode 1, offset 01"), std::string::npos);
}

}  // namespace
}  // namespace qv::test
