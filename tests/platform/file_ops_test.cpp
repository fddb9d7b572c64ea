#include "platform/fs/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

using namespace qv::platform;
namespace fs = std::filesystem;

class FileOps : public ::testing::Test {
protected:
    qv::test::TempFolder tmp_{"qvfileops"};
    const fs::path dir_ = tmp_.path();
};

TEST_F(FileOps, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    auto target = dir_ / "data";
    ASSERT_TRUE(WriteFileAtomically(target, "first", 0600));
    ASSERT_TRUE(WriteFileAtomically(target, "second version", 0600));
    EXPECT_EQ(*ReadWholeFile(target), "second version");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1);
}

// Only the named files are left behind, no temporary.
int Entries(const fs::path& folder) {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST_F(FileOps, ExchangeFilePairGivesEachNameTheBytesAndSurvivesEitherDeleted) {
    fs::create_directories(dir_ / "one");
    fs::create_directories(dir_ / "two");
    qv::test::WriteFileBytes(dir_ / "two" / "f", "an older file");
    const auto [first, second] = WriteExchangeFilePairAtomically(dir_ / "one" / "f", dir_ / "two" / "f", "bytes", 0640);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    for (const char* folder : {"one", "two"}) {
        EXPECT_EQ(qv::test::ReadFileBytes(dir_ / folder / "f"), "bytes") << folder;
        struct stat st{};
        ASSERT_EQ(::stat((dir_ / folder / "f").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(Entries(dir_ / folder), 1) << folder;
    }
    // Each reader takes and deletes its own name.
    fs::remove(dir_ / "one" / "f");
    EXPECT_EQ(qv::test::ReadFileBytes(dir_ / "two" / "f"), "bytes");
}

TEST_F(FileOps, ExchangeFilePairReportsEachNameOnItsOwn) {
    fs::create_directories(dir_ / "present");
    {
        const auto [first, second] =
            WriteExchangeFilePairAtomically(dir_ / "missing" / "f", dir_ / "present" / "a", "A");
        EXPECT_FALSE(first);
        ASSERT_TRUE(second);
        EXPECT_EQ(qv::test::ReadFileBytes(dir_ / "present" / "a"), "A");
    }
    {
        const auto [first, second] =
            WriteExchangeFilePairAtomically(dir_ / "present" / "b", dir_ / "missing" / "f", "B");
        ASSERT_TRUE(first);
        EXPECT_FALSE(second);
        EXPECT_NE(second.error().message.find("missing"), std::string::npos) << second.error().message;
        EXPECT_EQ(qv::test::ReadFileBytes(dir_ / "present" / "b"), "B");
    }
    EXPECT_EQ(Entries(dir_ / "present"), 2);
}

TEST_F(FileOps, RenameNoReplaceNeverOverwrites) {
    qv::test::WriteFileBytes(dir_ / "a", "A");
    qv::test::WriteFileBytes(dir_ / "b", "B");
    EXPECT_FALSE(RenameNoReplace(dir_ / "a", dir_ / "b"));
    EXPECT_EQ(qv::test::ReadFileBytes(dir_ / "b"), "B");
    EXPECT_TRUE(RenameNoReplace(dir_ / "a", dir_ / "c"));
    EXPECT_EQ(qv::test::ReadFileBytes(dir_ / "c"), "A");
    EXPECT_FALSE(fs::exists(dir_ / "a"));
}

TEST_F(FileOps, CreateExclusivelyReportsATakenName) {
    auto first = CreateFileExclusively(dir_ / "x", "1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);
    auto second = CreateFileExclusively(dir_ / "x", "2");
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(qv::test::ReadFileBytes(dir_ / "x"), "1");
}

TEST_F(FileOps, RetriedOperationsGiveUpWithTheReason) {
    auto read = ReadWholeFileRetried(dir_ / "missing", {3, std::chrono::milliseconds(1)});
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("missing"), std::string::npos);
    EXPECT_TRUE(RemoveRetried(dir_ / "missing", {3, std::chrono::milliseconds(1)}));  // already gone is fine
    EXPECT_FALSE(RenameRetried(dir_ / "missing", dir_ / "y", {3, std::chrono::milliseconds(1)}));
}
