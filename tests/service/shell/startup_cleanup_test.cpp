#include "service/capture/startup_cleanup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace qvservice {
namespace {

namespace fs = std::filesystem;

struct NameCase {
    const char* name;
    bool deleted;
};

class ExchangedNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExchangedNameTest, DecidesByTheTable) {
    EXPECT_EQ(IsExchangedFileName(GetParam().name), GetParam().deleted) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangedNameTest,
    ::testing::Values(NameCase{"numberzmKOLVEN_M00000011", true}, NameCase{"iumberzmKOLVEN_M00000010", true},
                      NameCase{"mumberzmKOLVEN_M000000137", true}, NameCase{"ipcalldatas42", true},
                      NameCase{"dchKOLVEN_SX0000017", true}, NameCase{"stoprecKOLVEN_SX0000017", true},
                      NameCase{"stoprerKOLVEN_KX0000017", true}, NameCase{"stopreaKOLVEN_Z1W00000", true},
                      NameCase{"restart11111", true},
                      // Everything else stays: programs, configuration, unknown names, other case.
                      NameCase{"qvservice", false}, NameCase{"qvlauncher", false}, NameCase{"qvhttp", false},
                      NameCase{"qvcti", false}, NameCase{"quorvox.service", false}, NameCase{"abcd", false},
                      NameCase{"abcde", false}, NameCase{"NumberzmKOLVEN_M00000011", false},
                      NameCase{"restart111111", false}, NameCase{"restart", false}, NameCase{"dch", false},
                      NameCase{"dchx", false}, NameCase{"stopre", false}, NameCase{"calKOLVEN", false},
                      NameCase{"libqv.so", false}, NameCase{"res", false}));

class CleanExchangedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("cleanup-test-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    void Touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }

    fs::path folder_;
    std::vector<std::string> logged_;
};

TEST_F(CleanExchangedFilesTest, DeletesOnlyExchangedRegularFiles) {
    for (const char* name : {"numberzmKOLVEN_M00000011", "dchKOLVEN_SX0000017", "restart11111"}) Touch(name);
    for (const char* name : {"qvservice", "abcde", "abcd"}) Touch(name);
    fs::create_directories(folder_ / "dchfolder");  // a folder of an exchanged name stays

    int deleted = CleanExchangedFiles(folder_, [&](const std::string& line) { logged_.push_back(line); });

    EXPECT_EQ(deleted, 3);
    EXPECT_FALSE(fs::exists(folder_ / "numberzmKOLVEN_M00000011"));
    EXPECT_FALSE(fs::exists(folder_ / "dchKOLVEN_SX0000017"));
    EXPECT_FALSE(fs::exists(folder_ / "restart11111"));
    for (const char* name : {"qvservice", "abcde", "abcd", "dchfolder"}) EXPECT_TRUE(fs::exists(folder_ / name)) << name;
    EXPECT_TRUE(logged_.empty());
}

TEST_F(CleanExchangedFilesTest, NumberFilesStayWhileRecordingsWaitForAManager) {
    const fs::path tempData = folder_ / "TempData";
    fs::create_directories(tempData);
    EXPECT_FALSE(RecordingsWaiting(tempData));
    std::ofstream(tempData / "112.01.2025 08 00 00 KOLVEN_S0000123 - 1.wav") << "segment";  // the manager's own
    std::ofstream(tempData / "play3") << "x";
    EXPECT_FALSE(RecordingsWaiting(tempData));
    std::ofstream(tempData / "012.01.2025 08 00 00 KOLVEN_S0000123 - 1.wav") << "handed over";
    EXPECT_TRUE(RecordingsWaiting(tempData));

    for (const char* name : {"numberzmKOLVEN_M00000011", "dchKOLVEN_SX0000017", "ipcalldatas4", "iumberzmKOLVEN_M00000012",
                             "stoprecKOLVEN_S0X00001"})
        Touch(name);
    int deleted = CleanExchangedFiles(folder_, [&](const std::string& line) { logged_.push_back(line); }, true);

    EXPECT_EQ(deleted, 2) << "ring and control files go; the numbers stay for the waiting recordings";
    for (const char* name : {"numberzmKOLVEN_M00000011", "dchKOLVEN_SX0000017", "ipcalldatas4"})
        EXPECT_TRUE(fs::exists(folder_ / name)) << name;
    EXPECT_FALSE(fs::exists(folder_ / "iumberzmKOLVEN_M00000012"));
    EXPECT_FALSE(fs::exists(folder_ / "stoprecKOLVEN_S0X00001"));
}

TEST_F(CleanExchangedFilesTest, MissingFolderIsLoggedNotThrown) {
    int deleted = CleanExchangedFiles(folder_ / "missing", [&](const std::string& line) { logged_.push_back(line); });
    EXPECT_EQ(deleted, 0);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("missing"), std::string::npos);
}

}  // namespace
}  // namespace qvservice
