// qvmanager as a process on a throwaway installation root: hand-overs in
// TempData become stored recordings with their trailer and CallInfoFile.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "common/text.h"
#include "common/wav_header.h"
#include "tests/manager/fixtures.h"
#include "tests/support/install_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qvtest;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;
using qv::test::WriteFileBytes;

constexpr auto kWait = 60s;

class ManagerStore : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_.TempData());
        fs::create_directories(storage_);
        InstallRecorder(root_.DataFolder(), kZsDevice, 0, {{4, "Sales 1"}});
        InstallRecorder(root_.DataFolder(), kZmDevice, 2, {{2, "Продажи/1"}, {0, "Склад"}});
        SetStorage(storage_, 1);
    }

    void SetStorage(const fs::path& storage, int minimum) {
        WriteSettings(root_.DataFolder(), [&](qv::SettingsData& d) {
            d.storageRoot = storage.string();
            d.minimumLength = minimum;
        });
    }

    qv::test::ChildProcess StartManager() { return root_.Start("qvmanager"); }

    fs::path Day(const std::string& digits = "20240305") const { return storage_ / "VoiceData" / digits; }
    fs::path Temp(const std::string& name) const { return root_.TempData() / name; }
    std::string Log() const { return ReadFileBytes(root_.DataFolder() / "QVManager.log"); }
    std::size_t HandedOverLeft() const {
        return CountFiles(root_.TempData(), [](const std::string& n) { return n[0] == '0' && EndsWith(n, ".wav"); });
    }

    qv::test::InstallRoot root_;
    fs::path storage_ = root_.root() / "Storage";
};

const qv::RecordingStart kStart = Start(5, 3, 2024, 9, 15, 0);

TEST_F(ManagerStore, StoresZsAndZmHandOversWithTrailerAndCallInfoFiles) {
    auto manager = StartManager();
    const std::string zsName = RawName('0', kStart, kZsDevice, 5);
    const std::string zs = RawRecording(false, 3 * 16000, 1);
    HandOver(root_.TempData(), zsName, zs);
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(zsName)); }, kWait)) << Log();
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 1091500.wav"), zs + GoldenEmptyTrailer());
    EXPECT_EQ(ReadFileBytes(Temp("play1")), std::string(kZsDevice) + "05" + "Sales 1" + std::string(9, ' ') +
                                                "05.03.2024 09 15 00" + "00 00 03" + GoldenEmptyTrailerText());

    const std::string zmName = RawName('0', Start(5, 3, 2024, 9, 16, 7), kZmDevice, 3);
    const std::string zm = RawRecording(true, 2 * 8000 + 100, 2);
    HandOver(root_.TempData(), zmName, zm);
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(zmName)); }, kWait)) << Log();
    EXPECT_EQ(ReadFileBytes(Day() / "Продажи01091607.wav"), zm + GoldenEmptyTrailer());
    EXPECT_EQ(ReadFileBytes(Temp("play2")), std::string(kZmDevice) + "03" + qv::Utf8ToCp1251("Продажи/1") +
                                                std::string(7, ' ') + "05.03.2024 09 16 07" + "00 00 02" +
                                                GoldenEmptyTrailerText());
    EXPECT_EQ(manager.Stop(), 0);
}

TEST_F(ManagerStore, DeletesShortRecordingsAndTakesANewMinimumFromTheRewrittenSettings) {
    auto manager = StartManager();
    const std::string shortName = RawName('0', kStart, kZmDevice, 3);
    HandOver(root_.TempData(), shortName, RawRecording(true, 8000));  // 8044 bytes
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(shortName)); }, kWait));
    EXPECT_FALSE(fs::exists(Day() / "Продажи01091500.wav"));
    EXPECT_FALSE(fs::exists(Temp("play1")));

    // A 3 s recording put down directly (not handed over) is only taken by
    // the sweep that follows a settings load: its deletion shows the new
    // minimum of 5 s is in force.
    const std::string probe = RawName('0', Start(5, 3, 2024, 10, 0, 0), kZmDevice, 1);
    WriteFileBytes(Temp(probe), RawRecording(true, 3 * 8000 + 10));
    SetStorage(storage_, 5);
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(probe)); }, kWait)) << Log();
    EXPECT_FALSE(fs::exists(Day() / "Склад100000.wav"));

    const std::string four = RawName('0', Start(5, 3, 2024, 10, 1, 0), kZmDevice, 1);
    const std::string six = RawName('0', Start(5, 3, 2024, 10, 2, 0), kZmDevice, 1);
    HandOver(root_.TempData(), four, RawRecording(true, 4 * 8000 + 10));
    HandOver(root_.TempData(), six, RawRecording(true, 6 * 8000 + 10));
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(four)) && !fs::exists(Temp(six)); }, kWait)) << Log();
    EXPECT_FALSE(fs::exists(Day() / "Склад100100.wav"));
    EXPECT_TRUE(fs::exists(Day() / "Склад100200.wav"));
    EXPECT_TRUE(fs::exists(Temp("play1")));
    EXPECT_FALSE(fs::exists(Temp("play2")));
}

TEST_F(ManagerStore, TwoRecordingsOfOneLineInTheSameSecondAreBothKept) {
    InstallRecorder(root_.DataFolder(), "KOLVEN_ZS000124", 3, {{4, "Sales 1"}});
    auto manager = StartManager();

    // The same line and second again, after the first was stored.
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string first = RawRecording(false, 2 * 16000, 1), second = RawRecording(false, 2 * 16000, 2);
    HandOver(root_.TempData(), name, first);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Day() / "Sales 1091500.wav"); }, kWait));
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(name)); }, kWait));
    HandOver(root_.TempData(), name, second);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Day() / "Sales 1091501.wav"); }, kWait)) << Log();
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 1091500.wav"), first + GoldenEmptyTrailer());
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 1091501.wav"), second + GoldenEmptyTrailer());

    // Two recorders with the same line name, handed over together.
    const auto at = Start(5, 3, 2024, 11, 0, 0);
    const std::string a = RawRecording(false, 2 * 16000, 3), b = RawRecording(false, 2 * 16000, 4);
    HandOver(root_.TempData(), RawName('0', at, kZsDevice, 5), a);
    HandOver(root_.TempData(), RawName('0', at, "KOLVEN_ZS000124", 5), b);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Day() / "Sales 1110001.wav"); }, kWait)) << Log();
    const std::set<std::string> stored{ReadFileBytes(Day() / "Sales 1110000.wav"),
                                       ReadFileBytes(Day() / "Sales 1110001.wav")};
    EXPECT_EQ(stored, (std::set<std::string>{a + GoldenEmptyTrailer(), b + GoldenEmptyTrailer()}));
}

TEST_F(ManagerStore, StoresRecordingsHandedOverBeforeItStarted) {
    const std::string zs = RawName('0', kStart, kZsDevice, 5), zm = RawName('0', kStart, kZmDevice, 3);
    const std::string zsBytes = RawRecording(false, 2 * 16000, 5), zmBytes = RawRecording(true, 2 * 8000, 6);
    WriteFileBytes(Temp(zs), zsBytes);
    WriteFileBytes(Temp(zm), zmBytes);
    auto manager = StartManager();
    ASSERT_TRUE(WaitUntil([&] { return HandedOverLeft() == 0; }, kWait)) << Log();
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 1091500.wav"), zsBytes + GoldenEmptyTrailer());
    EXPECT_EQ(ReadFileBytes(Day() / "Продажи01091500.wav"), zmBytes + GoldenEmptyTrailer());
}

TEST_F(ManagerStore, AKillInTheMiddleOfABatchStoresEveryRecordingExactlyOnce) {
    std::map<std::uint32_t, std::string> lines;
    for (std::uint32_t slot = 0; slot < 30; ++slot) lines[slot] = "L" + std::to_string(slot + 1) + "-";
    InstallRecorder(root_.DataFolder(), kZsDevice, 0, lines);

    constexpr int kCount = 50;
    std::map<std::string, std::string> expected;  // stored name -> bytes
    std::vector<std::pair<std::string, std::string>> batch;
    for (int i = 0; i < kCount; ++i) {
        const int line = i % 30 + 1;
        const auto start = Start(5, 3, 2024, 12, 0, i);
        const std::string bytes = RawRecording(false, 20 * 16000, 100 + i);
        batch.emplace_back(RawName('0', start, kZsDevice, line), bytes);
        expected["L" + std::to_string(line) + "-" + start.TimeDigits() + ".wav"] = bytes + GoldenEmptyTrailer();
    }
    auto storedCount = [&] { return CountFiles(Day(), [](const std::string& n) { return EndsWith(n, ".wav"); }); };

    auto manager = StartManager();
    for (const auto& [name, bytes] : batch) HandOver(root_.TempData(), name, bytes);
    ASSERT_TRUE(WaitUntil([&] { return storedCount() >= 3; }, kWait)) << Log();
    manager.Kill();
    const std::size_t atKill = storedCount();
    RecordProperty("stored_before_kill", static_cast<int>(atKill));

    auto again = StartManager();
    ASSERT_TRUE(WaitUntil([&] { return HandedOverLeft() == 0; }, 120s)) << Log();
    EXPECT_EQ(storedCount(), expected.size()) << "stored before the kill: " << atKill;
    for (const auto& [name, bytes] : expected) EXPECT_EQ(ReadFileBytes(Day() / name), bytes) << name;
    EXPECT_EQ(CountFiles(Day(), [](const std::string& n) { return !EndsWith(n, ".wav"); }), 0u);  // no part files
    EXPECT_EQ(CountFiles(root_.TempData() / ".qvstore", [](const std::string&) { return true; }), 0u);
    EXPECT_EQ(again.Stop(), 0);
}

TEST_F(ManagerStore, BadHandOversAreLoggedAndKeptWhileGoodOnesAreStored) {
    auto manager = StartManager();
    const std::string unknown = RawName('0', kStart, "KOLVEN_ZS000999", 5);
    const std::string garbled = "0garbage.wav";
    HandOver(root_.TempData(), unknown, RawRecording(false, 2 * 16000));
    HandOver(root_.TempData(), garbled, RawRecording(false, 2 * 16000));
    const std::string badHeader = RawName('0', kStart, kZsDevice, 5);
    const std::string noise(3 * 16000 + 44, 'n');
    HandOver(root_.TempData(), badHeader, noise);

    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(badHeader)); }, kWait)) << Log();
    // Stored as a WAV: the ZS kind's header in place of the unreadable one.
    const auto header = qv::AlawWavHeader(static_cast<std::uint32_t>(noise.size() - 46));
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 1091500.wav"),
              std::string(header.begin(), header.end()) + noise.substr(46) + GoldenEmptyTrailer());
    EXPECT_NE(Log().find("Заголовок записи " + badHeader + " не прочитан"), std::string::npos) << Log();
    ASSERT_TRUE(WaitUntil([&] {
        const std::string log = Log();
        return log.find(unknown) != std::string::npos && log.find(garbled) != std::string::npos;
    }, kWait)) << Log();
    EXPECT_TRUE(fs::exists(Temp(unknown)));
    EXPECT_TRUE(fs::exists(Temp(garbled)));
    EXPECT_TRUE(manager.running());
    EXPECT_EQ(manager.Stop(), 0);
}

TEST_F(ManagerStore, WithoutItsStorageRootARecordingWaitsInTempData) {
    const fs::path missing = root_.root() / "Mounted";
    SetStorage(missing, 1);
    auto manager = StartManager();
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string bytes = RawRecording(false, 2 * 16000);
    HandOver(root_.TempData(), name, bytes);
    ASSERT_TRUE(WaitUntil([&] { return Log().find("недоступна") != std::string::npos; }, kWait));
    EXPECT_TRUE(fs::exists(Temp(name)));

    fs::create_directories(missing);
    SetStorage(missing, 1);  // the server's next save; the load's sweep stores it
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(name)); }, kWait)) << Log();
    EXPECT_EQ(ReadFileBytes(missing / "VoiceData" / "20240305" / "Sales 1091500.wav"), bytes + GoldenEmptyTrailer());
}

TEST_F(ManagerStore, ConvertsARecordingWhoseTargetFormatDiffers) {
    WriteSettings(root_.DataFolder(), [](qv::SettingsData& d) {
        d.zmTargetFormat = qv::TargetFormat{{qv::audio::kTagAlaw, 1, 8000, 8000, 1, 8, {}}, 0};
    });
    auto manager = StartManager();
    const std::string name = RawName('0', kStart, kZmDevice, 3);
    HandOver(root_.TempData(), name, RawRecording(true, 2 * 8000));
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Temp(name)); }, kWait)) << Log();
    const std::string stored = ReadFileBytes(Day() / "Продажи01091500.wav");
    ASSERT_GT(stored.size(), 200u);
    auto header = qv::ParseWavHeader(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size() - 200));
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_EQ(header->format.formatTag, qv::audio::kTagAlaw);
    EXPECT_EQ(header->dataSize, 2u * 8000);
    EXPECT_EQ(stored.substr(stored.size() - 200), GoldenEmptyTrailer());
}

}  // namespace
