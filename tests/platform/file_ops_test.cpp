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
