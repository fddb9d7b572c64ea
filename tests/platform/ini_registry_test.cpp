#include "platform/registry/ini_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

using namespace qv::platform;
namespace fs = std::filesystem;

namespace {

constexpr const char* kService = "SOFTWARE\\Quorvox4\\QVService";

class IniRegistryTest : public ::testing::Test {
protected:
    fs::path File() const { return IniRegistry::PathIn(root_); }
    qv::test::TempFolder tmp_{"qvreg"};
    const fs::path root_ = tmp_.path();
};

TEST_F(IniRegistryTest, MissingFileGivesDefaults) {
    IniRegistry reg(File());
    EXPECT_EQ(reg.ReadString(kService, "trey", "none"), "none");
    EXPECT_EQ(reg.ReadInt(kService, "startwithconsole", 7), 7);
    EXPECT_FALSE(reg.Read(kService, "trey"));
}

TEST_F(IniRegistryTest, WritesAreReadBackAndTheFileIsPrivate) {
    IniRegistry reg(File());
    ASSERT_TRUE(reg.WriteInt(kService, "startwithconsole", 1));
    ASSERT_TRUE(reg.WriteString(kService, "trey", "  spaced value = kept "));
    EXPECT_EQ(reg.ReadInt(kService, "startwithconsole", 0), 1);
    EXPECT_EQ(reg.ReadString(kService, "trey", ""), "  spaced value = kept ");
    EXPECT_EQ(reg.ReadString("software\\quorvox4\\qvservice", "TREY", ""), "  spaced value = kept ")
        << "key and value names match without case";

    ASSERT_TRUE(reg.WriteInt(kService, "startwithconsole", -5));
    EXPECT_EQ(reg.ReadInt(kService, "startwithconsole", 0), -5);
    EXPECT_EQ(qv::test::ReadFileBytes(File()),
              "[SOFTWARE\\Quorvox4\\QVService]\nstartwithconsole=-5\ntrey=  spaced value = kept \n");
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniRegistryTest, UnknownLinesAndOtherSectionsSurviveAWrite) {
    const std::string original =
        "; written by hand\r\n"
        "garbage line without equals\n"
        "[SOFTWARE\\Quorvox4\\QVManager]\n"
        "interval=15\n"
        "\n"
        "[SOFTWARE\\Quorvox4\\QVService]\n"
        "# comment=not a value\n"
        "trey=0\n"
        "\n"
        "[Other]\n"
        "x=y";
    qv::test::WriteFileBytes(File(), original);
    IniRegistry reg(File());
    EXPECT_FALSE(reg.Read(kService, "# comment"));
    ASSERT_TRUE(reg.WriteString(kService, "added", "new"));
    ASSERT_TRUE(reg.WriteString(kService, "trey", "1"));
    ASSERT_TRUE(reg.WriteString("Fresh", "v", "1"));
    EXPECT_EQ(qv::test::ReadFileBytes(File()),
              "; written by hand\r\n"
              "garbage line without equals\n"
              "[SOFTWARE\\Quorvox4\\QVManager]\n"
              "interval=15\n"
              "\n"
              "[SOFTWARE\\Quorvox4\\QVService]\n"
              "# comment=not a value\n"
              "trey=1\n"
              "added=new\n"
              "\n"
              "[Other]\n"
              "x=y\n"
              "\n"
              "[Fresh]\n"
              "v=1\n");
    EXPECT_EQ(reg.ReadInt("SOFTWARE\\Quorvox4\\QVManager", "interval", 0), 15);
}

TEST_F(IniRegistryTest, ADeletedValueIsGoneAndTheOthersStay) {
    IniRegistry reg(File());
    const char* run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    ASSERT_TRUE(reg.WriteString(run, "quorvoxlauncher", "/opt/quorvox/QVService/qvlauncher /avto"));
    ASSERT_TRUE(reg.WriteString(run, "other", "x"));
    ASSERT_TRUE(reg.WriteInt(kService, "trey", 1));
    ASSERT_TRUE(reg.DeleteValue(run, "QuorvoxLauncher"));  // names match without regard to case
    EXPECT_FALSE(reg.Read(run, "quorvoxlauncher"));
    EXPECT_EQ(reg.ReadString(run, "other", ""), "x");
    EXPECT_EQ(reg.ReadInt(kService, "trey", 0), 1);
    // Missing values and a missing file are nothing to do.
    ASSERT_TRUE(reg.DeleteValue(run, "quorvoxlauncher"));
    IniRegistry none(root_ / "none.ini");
    ASSERT_TRUE(none.DeleteValue(run, "quorvoxlauncher"));
    EXPECT_FALSE(fs::exists(root_ / "none.ini"));
    EXPECT_FALSE(reg.DeleteValue(run, "bad=name"));
}

TEST_F(IniRegistryTest, NonNumbersReadAsTheIntDefault) {
    IniRegistry reg(File());
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"42", 42}, {" 42 ", 42}, {"-1", -1}, {"", 9}, {"4x", 9}, {"x", 9}, {"99999999999", 9}, {"+3", 9}};
    for (const auto& c : cases) {
        ASSERT_TRUE(reg.WriteString(kService, "n", c.text));
        EXPECT_EQ(reg.ReadInt(kService, "n", 9), c.expected) << "'" << c.text << "'";
    }
}

TEST_F(IniRegistryTest, BadNamesAndValuesAreRefusedAndChangeNothing) {
    IniRegistry reg(File());
    ASSERT_TRUE(reg.WriteString(kService, "trey", "0"));
    const std::string before = qv::test::ReadFileBytes(File());
    const struct {
        const char* section;
        const char* name;
        std::string value;
    } cases[] = {{kService, "a=b", "1"}, {kService, "", "1"},   {kService, "x", "two\nlines"},
                 {kService, ";x", "1"},  {"", "x", "1"},        {"a]b", "x", "1"},
                 {kService, " x", "1"},  {kService, "x", std::string("nul\0", 4)}};
    for (const auto& c : cases) {
        auto status = reg.WriteString(c.section, c.name, c.value);
        EXPECT_FALSE(status) << c.section << " / " << c.name;
        if (!status) {
            EXPECT_NE(status.error().message.find("registry"), std::string::npos);
        }
    }
    EXPECT_EQ(qv::test::ReadFileBytes(File()), before);
}

TEST_F(IniRegistryTest, WritersKeepEachOthersValues) {
    // Two writers in sequence, then several at once.
    IniRegistry first(File()), second(File());
    ASSERT_TRUE(first.WriteString(kService, "one", "1"));
    ASSERT_TRUE(second.WriteString(kService, "two", "2"));
    EXPECT_EQ(first.ReadString(kService, "one", ""), "1");
    EXPECT_EQ(first.ReadString(kService, "two", ""), "2");

    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            IniRegistry reg(File());
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(reg.WriteInt(kService, "t" + std::to_string(t) + "_" + std::to_string(i), i));
            }
        });
    }
    writers.clear();
    IniRegistry reg(File());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(reg.ReadInt(kService, "t" + std::to_string(t) + "_" + std::to_string(i), -1), i);
        }
    }
    EXPECT_EQ(reg.ReadString(kService, "one", ""), "1");
}

TEST_F(IniRegistryTest, WriteWaitsForTheLockHeldByAnotherProcess) {
    // A process holds the registry's lock file; our write must wait for it.
    SpawnOptions options;
    options.args = {"-c",
                    "exec 9>>\"$0\"; flock 9; touch ready; while [ ! -e release ]; do sleep 0.01 9>&-; done",
                    (File().string() + ".lock")};
    options.workingDir = root_.string();
    auto pid = SpawnProcess("/bin/sh", options);
    ASSERT_TRUE(pid);
    qv::test::ChildProcess holder(*pid);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return fs::exists(root_ / "ready"); }, std::chrono::seconds(20)));

    std::atomic<bool> written{false};
    std::jthread writer([&] {
        IniRegistry reg(File());
        written = static_cast<bool>(reg.WriteString(kService, "trey", "1"));
    });
    EXPECT_FALSE(qv::test::WaitUntil([&] { return written.load(); }, std::chrono::milliseconds(100)));
    EXPECT_FALSE(fs::exists(File()));
    qv::test::WriteFileBytes(root_ / "release", "");
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(IniRegistry(File()).ReadInt(kService, "trey", 0), 1);
}

TEST_F(IniRegistryTest, UnreadableFileIsNotOverwritten) {
    fs::create_directory(File());  // a folder where the file should be: cannot be read
    IniRegistry reg(File());
    EXPECT_EQ(reg.ReadString(kService, "trey", "d"), "d");
    auto status = reg.WriteString(kService, "trey", "1");
    EXPECT_FALSE(status);
    EXPECT_TRUE(fs::is_directory(File()));
}

TEST(IniRegistryPath, InstallationFileIsBesideTheProgramFolder) {
    fs::path exe = SelfExePath();
    EXPECT_EQ(IniRegistry::ForThisInstallation().file(), exe.parent_path().parent_path() / "registry.ini");
}

}  // namespace
