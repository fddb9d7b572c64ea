// qvservice reading a ZM recorder that qvsim plays from
// sim/scenarios/zm-calls.scn: with numbers from the recorder, ring files,
// the caller's number, the dialled digits and the recordings of the
// answered and the outgoing call; with another number source, every busy
// line recorded from its first sample and no number files.
#include <algorithm>

#include "common/settings_data_file.h"
#include "sim/framing/zm_framer.h"
#include "tests/e2e/e1_fixture.h"

namespace qv::test {
namespace {

constexpr const char* kScenario = "sim/scenarios/zm-calls.scn";
constexpr const char* kId = "KOLVEN_ZM000001";

class ZmServiceTest : public E1ServiceTest {
protected:
    void PrepareZm(int numberSource) {
        auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZM, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, SlotField::DeviceId, 0, kId));
        for (std::uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(f->WriteText(0, SlotField::LineName, k, "Line " + std::to_string(k + 1)));
        auto settings = ReadSettingsDataFile(root_.DataFolder() / "data");
        ASSERT_TRUE(settings) << settings.error().message;
        settings->numberSource = numberSource;
        ASSERT_TRUE(WriteSettingsDataFile(root_.DataFolder() / "data", *settings));
    }

    static std::vector<std::string> Files(const fs::path& folder, const std::string& prefix, int lineDigit) {
        return EventFiles(folder, prefix, kId, lineDigit);
    }
    static std::vector<std::string> Numbers(const fs::path& folder, int lineNumber) {
        return NumberTexts(folder, kId, lineNumber);
    }

    // Handed-over 8-bit PCM recordings by line, each header checked against its file.
    std::map<int, std::vector<Bytes>> WaitForPcmRecordings(std::size_t count) {
        auto handedOver = [&] {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(root_.TempData()))
                if (e.path().filename().string()[0] == '0') files.push_back(e.path());
            std::sort(files.begin(), files.end());
            return files;
        };
        EXPECT_TRUE(WaitUntil([&] { return handedOver().size() >= count; }, std::chrono::seconds(90)))
            << Log() << SimLog();
        std::map<int, std::vector<Bytes>> byLine;
        for (const auto& path : handedOver()) {
            const std::string bytes = ReadFileBytes(path);
            const std::string name = path.filename().string();
            EXPECT_GE(bytes.size(), kPcmWavHeaderSize);
            const auto header = PcmWavHeader(static_cast<std::uint32_t>(bytes.size() - kPcmWavHeaderSize));
            EXPECT_EQ(bytes.substr(0, kPcmWavHeaderSize), std::string(header.begin(), header.end())) << name;
            byLine[std::stoi(name.substr(name.rfind(" - ") + 3))].emplace_back(bytes.begin() + kPcmWavHeaderSize,
                                                                               bytes.end());
        }
        return byLine;
    }

    // The call audio of `line` as the recorder sends it, from the call's first sample.
    static Bytes CallAudio(int line, std::size_t samples) {
        for (const auto& call : CallsOf(kScenario)) {
            if (call.line != line) continue;
            Bytes out;
            for (std::size_t n = 0; n < samples; ++n) out.push_back(qvsim::ZmSample(qvsim::SampleAt(call.channel[0], n)));
            return out;
        }
        return {};
    }
};

TEST_F(ZmServiceTest, NumbersFromTheRecorder) {
    PrepareZm(0);
    StartWithScenario(kScenario);
    auto recordings = WaitForPcmRecordings(2);
    // Line 1's line-end file comes 160 idle status bytes after its call ended.
    EXPECT_TRUE(WaitUntil([&] { return !Files(root_.HttpFolder(), "mumberzm", 0).empty(); }, kPatience)) << Log();

    EXPECT_EQ(Files(root_.HttpFolder(), "iumberzm", 0), std::vector<std::string>{std::string(1, '\0')});
    for (const fs::path& folder : {root_.HttpFolder(), root_.ServiceFolder()}) {
        EXPECT_EQ(Numbers(folder, 1), std::vector<std::string>{"i4951234567"}) << folder;
        EXPECT_EQ(Numbers(folder, 2), (std::vector<std::string>{"o", "o1", "o12", "o123"})) << folder;
        EXPECT_TRUE(Numbers(folder, 3).empty());
        EXPECT_TRUE(Numbers(folder, 4).empty());
    }
    EXPECT_EQ(Files(root_.HttpFolder(), "iumberzm", 2).size(), 1u);  // line 3 rang
    EXPECT_EQ(Files(root_.HttpFolder(), "mumberzm", 1).size(), 1u);  // line 2 is over
    EXPECT_TRUE(Files(root_.HttpFolder(), "iumberzm", 3).empty());
    EXPECT_TRUE(Files(root_.HttpFolder(), "mumberzm", 3).empty());
    EXPECT_TRUE(Files(root_.ServiceFolder(), "iumberzm", 0).empty());  // ring files go to the web server only

    ASSERT_EQ(recordings.size(), 2u) << Log();
    ASSERT_EQ(recordings[1].size(), 1u);
    ASSERT_EQ(recordings[2].size(), 1u);
    // Line 1: the post-ring audio (the line at rest from the quiet after the
    // second ring to the call at 6.0 s), then the call up to the hang-up.
    const Bytes& incoming = recordings[1][0];
    const std::size_t rest = static_cast<std::size_t>(
        std::find_if(incoming.begin(), incoming.end(), [](std::uint8_t s) { return s != 128; }) - incoming.begin());
    EXPECT_NEAR(static_cast<double>(rest), 1.475 * 8000, 300);
    const Bytes call = CallAudio(1, 9 * 8000);
    ASSERT_GT(rest, 0u);
    ASSERT_LE(incoming.size() - (rest - 1), call.size());
    EXPECT_TRUE(std::equal(incoming.begin() + static_cast<std::ptrdiff_t>(rest - 1), incoming.end(), call.begin()))
        << "line 1 does not continue with the call's audio";
    EXPECT_NEAR(static_cast<double>(incoming.size() - rest), 8.0 * 8000, 300);
    // Line 2: from the busy line's 28000th sample (sample 512 + 27999 of the
    // call, which came at frame 16) to the hang-up at frame 282.
    const Bytes dialled = CallAudio(2, 9 * 8000);
    ASSERT_EQ(recordings[2][0].size(), (9024u - 512u) * 8u - 28511u);
    EXPECT_TRUE(std::equal(recordings[2][0].begin(), recordings[2][0].end(), dialled.begin() + 28511));
    EXPECT_EQ(sim_.Wait(kPatience), 0);
}

TEST_F(ZmServiceTest, AnotherNumberSourceRecordsEveryBusyLineFromItsFirstSample) {
    PrepareZm(1);
    StartWithScenario(kScenario);
    auto recordings = WaitForPcmRecordings(3);
    EXPECT_TRUE(WaitUntil([&] { return Files(root_.HttpFolder(), "mumberzm", 0).size() == 1; }, kPatience));
    for (int line = 1; line <= 4; ++line) {
        EXPECT_TRUE(Numbers(root_.HttpFolder(), line).empty());
        EXPECT_TRUE(Numbers(root_.ServiceFolder(), line).empty());
        EXPECT_TRUE(Files(root_.HttpFolder(), "iumberzm", line - 1).empty());
    }
    EXPECT_EQ(Files(root_.HttpFolder(), "mumberzm", 1).size(), 1u);
    EXPECT_EQ(Files(root_.HttpFolder(), "mumberzm", 2).size(), 1u);
    ASSERT_EQ(recordings.size(), 3u) << Log();
    // Lines 1 and 3 from their first ring, line 2 from its call.
    for (int line : {1, 3}) {
        ASSERT_EQ(recordings[line].size(), 1u);
        ASSERT_GE(recordings[line][0].size(), 320u);
        for (std::size_t n = 0; n < 320; ++n)
            ASSERT_EQ(recordings[line][0][n], qvsim::ZmRingSample(512 + n)) << "line " << line << " sample " << n;
    }
    const Bytes call = CallAudio(2, 2 * 8000);
    ASSERT_EQ(recordings[2].size(), 1u);
    ASSERT_GE(recordings[2][0].size(), 3584u);
    EXPECT_TRUE(std::equal(recordings[2][0].begin(), recordings[2][0].begin() + 3584, call.begin() + 512));
    EXPECT_EQ(recordings[2][0].size(), (9024u - 512u) * 8u - 512u);  // the first two frames only make it busy
    EXPECT_EQ(sim_.Wait(kPatience), 0);
}

}  // namespace
}  // namespace qv::test
