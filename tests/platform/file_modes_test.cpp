#include "platform/fs/file_modes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "tests/support/temp_folder.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class FileModesTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ::umask(0022); }
    void TearDown() override { ::umask(saved_); }
    qv::test::TempFolder dir_;
    mode_t saved_ = 0;
};

TEST_F(FileModesTest, NewFilesAndFoldersArePrivateToTheGroup) {
    UsePrivateFileModes();
    ASSERT_TRUE(WriteFileAtomically(dir_.path() / "written", "x"));
    ASSERT_TRUE(AppendToFile(dir_.path() / "appended", "x"));
    auto opened = File::Open(dir_.path() / "opened", File::Mode::CreateNew);
    ASSERT_TRUE(opened);
    fs::create_directories(dir_.path() / "day" / "folder");
    EXPECT_EQ(ModeOf(dir_.path() / "written"), 0640u);
    EXPECT_EQ(ModeOf(dir_.path() / "appended"), 0640u);
    EXPECT_EQ(ModeOf(dir_.path() / "opened"), 0640u);
    EXPECT_EQ(ModeOf(dir_.path() / "day" / "folder"), 0750u);
}

TEST_F(FileModesTest, TightenTakesAwayWhatTheOthersHadAndLeavesLinks) {
    struct Case {
        const char* name;
        bool folder;
        mode_t before, after;
    };
    const Case cases[] = {
        {"recording", false, 0644, 0640},  {"program", false, 0755, 0750}, {"secret", false, 0600, 0600},
        {"shared", false, 0666, 0640},     {"folder", true, 0755, 02750},  {"private", true, 0700, 02700},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_.path() / c.name;
        if (c.folder) fs::create_directory(path);
        else ASSERT_TRUE(WriteFileAtomically(path, "x"));
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        auto done = Tighten(path, std::nullopt);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(ModeOf(path), c.after) << c.name;
        EXPECT_EQ(done->mode, c.before != c.after) << c.name;
        EXPECT_FALSE(done->group);
        auto again = Tighten(path, std::nullopt);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->mode) << c.name << ": nothing left to change";
    }
    fs::create_symlink(dir_.path() / "recording", dir_.path() / "link");
    ASSERT_EQ(::chmod((dir_.path() / "recording").c_str(), 0644), 0);
    auto link = Tighten(dir_.path() / "link", std::nullopt);
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->mode);
    EXPECT_EQ(ModeOf(dir_.path() / "recording"), 0644u) << "a link is not followed";
    EXPECT_FALSE(Tighten(dir_.path() / "absent", std::nullopt));
}

TEST_F(FileModesTest, TightenGivesTheGroup) {
    const fs::path path = dir_.path() / "recording";
    ASSERT_TRUE(WriteFileAtomically(path, "x"));
    const gid_t other = ::getgid() == 0 ? 1 : 0;  // a group the file does not have yet
    ASSERT_EQ(::geteuid(), 0u) << "the tests run as root, as the installation step does";
    auto done = Tighten(path, other);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(done->group);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(GroupIdOf("root"), std::optional<gid_t>(0));
    EXPECT_EQ(GroupIdOf("no such group of quorvox"), std::nullopt);
}

}  // namespace
}  // namespace qv::platform
