#include "platform/fs/file_modes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "tests/support/temp_folder.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

std::uint32_t ModeOf(const fs::path& path) {
    const auto info = InfoOf(path, /*followLinks=*/false);
    EXPECT_TRUE(info) << path;
    return info ? info->mode : 0;
}

TEST(FileModesTest, NewFilesAndFoldersArePrivateToTheGroup) {
    qv::test::TempFolder dir;
    UsePrivateFileModes();
    ASSERT_TRUE(WriteFileAtomically(dir / "written", "x"));
    ASSERT_TRUE(AppendToFile(dir / "appended", "x"));
    auto opened = File::Open(dir / "opened", File::Mode::CreateNew);
    ASSERT_TRUE(opened);
    fs::create_directories(dir / "day" / "folder");
    EXPECT_EQ(ModeOf(dir / "written"), 0640u);
    EXPECT_EQ(ModeOf(dir / "appended"), 0640u);
    EXPECT_EQ(ModeOf(dir / "opened"), 0640u);
    EXPECT_EQ(ModeOf(dir / "day" / "folder"), 0750u);
}

TEST(FileModesTest, TightenTakesAwayWhatTheOthersHadAndLeavesLinks) {
    qv::test::TempFolder dir;
    struct Case {
        const char* name;
        bool folder;
        std::uint32_t before, after;
    };
    const Case cases[] = {
        {"recording", false, 0644, 0640},  {"program", false, 0755, 0750}, {"secret", false, 0600, 0600},
        {"shared", false, 0666, 0640},     {"folder", true, 0755, 02750},  {"private", true, 0700, 02700},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        if (c.folder) fs::create_directory(path);
        else ASSERT_TRUE(WriteFileAtomically(path, "x"));
        fs::permissions(path, fs::perms(c.before));
        auto done = Tighten(path, std::nullopt);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(ModeOf(path), c.after) << c.name;
        EXPECT_EQ(done->mode, c.before != c.after) << c.name;
        EXPECT_FALSE(done->group);
        auto again = Tighten(path, std::nullopt);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->mode) << c.name << ": nothing left to change";
    }
    fs::create_symlink(dir / "recording", dir / "link");
    fs::permissions(dir / "recording", fs::perms(0644));
    auto link = Tighten(dir / "link", std::nullopt);
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->mode);
    EXPECT_EQ(ModeOf(dir / "recording"), 0644u) << "a link is not followed";
    EXPECT_FALSE(Tighten(dir / "absent", std::nullopt));
}

TEST(FileModesTest, TightenGivesTheGroup) {
    qv::test::TempFolder dir;
    const fs::path path = dir / "recording";
    ASSERT_TRUE(WriteFileAtomically(path, "x"));
    const auto root = GroupIdOf("root");
    const auto daemon = GroupIdOf("daemon");
    ASSERT_EQ(root, std::optional<gid_t>(0));
    ASSERT_TRUE(daemon);
    EXPECT_EQ(GroupIdOf("no such group of quorvox"), std::nullopt);
    const auto before = InfoOf(path);
    ASSERT_TRUE(before);
    const gid_t other = before->group == *root ? *daemon : *root;  // a group the file does not have yet
    auto done = Tighten(path, other);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(done->group);
    EXPECT_EQ(InfoOf(path)->group, other);
    EXPECT_EQ(ModeOf(path), 0640u);
}

}  // namespace
}  // namespace qv::platform
