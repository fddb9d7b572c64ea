#include "service/capture/stale_recordings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/wav_header.h"

namespace qvservice {
namespace {

namespace fs = std::filesystem;

const std::string kName = "317.03.2024 09 15 00 KOLVEN_S0000123 - 5.wav";
const std::string kFinished = "017.03.2024 09 15 00 KOLVEN_S0000123 - 5.wav";

template <std::size_t N>
std::string Bytes(const std::array<std::uint8_t, N>& header) {
    return std::string(header.begin(), header.end());
}

class FinishStaleRecordingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("stale-test-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int Run() {
        return FinishStaleRecordings(folder_, [&](const std::string& line) { logged_.push_back(line); });
    }

    fs::path folder_;
    std::vector<std::string> logged_;
};

TEST_F(FinishStaleRecordingsTest, AlawRecordingGetsItsTrueSizesAndIsHandedOver) {
    const std::string audio(3 * 16000 + 6, '\x55');
    Write(kName, Bytes(qv::AlawWavHeader(qv::kAlawCreationDataSize)) + audio);

    EXPECT_EQ(Run(), 1);

    EXPECT_FALSE(fs::exists(folder_ / kName));
    EXPECT_EQ(Read(kFinished), Bytes(qv::AlawWavHeader(static_cast<std::uint32_t>(audio.size()))) + audio);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find(kFinished), std::string::npos);
}

TEST_F(FinishStaleRecordingsTest, PcmRecordingGetsItsTrueSizes) {
    const std::string name = "301.02.2025 23 59 59 KOLVEN_M0000007 - 4.wav";
    const std::string audio(8001, '\x80');
    Write(name, Bytes(qv::PcmWavHeader(0)) + audio);

    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Read("0" + name.substr(1)), Bytes(qv::PcmWavHeader(8001)) + audio);
}

TEST_F(FinishStaleRecordingsTest, LeavesEverythingElseAlone) {
    const std::string header = Bytes(qv::AlawWavHeader(qv::kAlawCreationDataSize));
    const std::vector<std::string> others = {
        kFinished,                                        // handed over already: QVManager's
        "117.03.2024 09 15 00 KOLVEN_S0000123 - 5.wav",   // segment file of the record manager
        "play7",                                          // CallInfoFile
        "3 not a recording.wav",                          // a 3 that is no RawRecordingName
    };
    for (const auto& name : others) Write(name, header + "audio");

    EXPECT_EQ(Run(), 0);
    for (const auto& name : others) EXPECT_EQ(Read(name), header + "audio") << name;
}

TEST_F(FinishStaleRecordingsTest, HandsOverARecordingWhoseHeaderCannotBeRead) {
    // Header unreadable: handed over untouched, for the record manager to
    // store with its recorder kind's header; nothing stays in TempData.
    Write(kName, "RIFF");
    EXPECT_EQ(Run(), 1);
    EXPECT_FALSE(fs::exists(folder_ / kName));
    EXPECT_EQ(Read(kFinished), "RIFF");
    ASSERT_EQ(logged_.size(), 2u);
    EXPECT_NE(logged_[0].find(kName), std::string::npos);
    EXPECT_NE(logged_[0].find("передаётся как есть"), std::string::npos) << logged_[0];
    EXPECT_NE(logged_[1].find(kFinished), std::string::npos);
}

TEST_F(FinishStaleRecordingsTest, NeverReplacesAHandedOverRecording) {
    const std::string header = Bytes(qv::AlawWavHeader(qv::kAlawCreationDataSize));
    Write(kFinished, "earlier recording");
    Write(kName, header + "abcd");

    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Read(kFinished), "earlier recording");
    EXPECT_TRUE(fs::exists(folder_ / kName));
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find(kName), std::string::npos);
}

}  // namespace
}  // namespace qvservice
