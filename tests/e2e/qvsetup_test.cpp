// The installation step run as a program on a throwaway installation root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "common/calls_table.h"
#include "common/device_slot_file.h"
#include "common/password.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "platform/fs/file.h"
#include "platform/fs/file_modes.h"
#include "platform/process/process.h"
#include "tests/support/install_root.h"

namespace fs = std::filesystem;
using qv::test::InstallRoot;
using qv::test::ReadFileBytes;

namespace {

mode_t ModeOf(const fs::path& file) {
    struct stat st{};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 0777;
}

// Every file below the root with its modification time and its bytes (the
// size only for the copied programs, which are large).
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const fs::path& root) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().filename() == "qvsetup.out") continue;
        const std::string content = entry.file_size() < (1u << 20) ? ReadFileBytes(entry.path())
                                                                   : std::to_string(entry.file_size());
        files[fs::relative(entry.path(), root).string()] = {content, entry.last_write_time()};
    }
    return files;
}

std::string SetupOutput(const InstallRoot& root) { return ReadFileBytes(root.root() / "qvsetup.out"); }

TEST(QvSetup, NewInstallationHasItsFolderFiles) {
    InstallRoot root;  // runs qvsetup ROOT
    for (const fs::path& folder : {root.ServiceFolder(), root.DataFolder(), root.TempData(), root.HttpFolder(),
                                   root.root() / "Storage"})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;

    for (auto kind : {qv::SlotFileKind::ZS, qv::SlotFileKind::ZM, qv::SlotFileKind::ZK, qv::SlotFileKind::ZWN}) {
        const qv::SlotFileLayout& layout = qv::SlotLayout(kind);
        const std::string bytes = ReadFileBytes(root.DataFolder() / layout.fileName);
        ASSERT_EQ(bytes.size(), layout.fileSize()) << layout.fileName;
        for (std::uint32_t r = 0; r < layout.records; ++r) {
            EXPECT_EQ(bytes[r * layout.recordSize + 3], '-') << layout.fileName << " record " << r;
            EXPECT_EQ(bytes.substr(r * layout.recordSize + 5, 15), std::string(15, ' '));
        }
        auto file = qv::DeviceSlotFile::Open(root.DataFolder(), kind, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(file) << file.error().message;
        EXPECT_EQ(*file->FindFreeSlot(), 0u);
    }
    // Sizes the other programs rely on.
    EXPECT_EQ(fs::file_size(root.DataFolder() / "ZS"), 10005u);
    EXPECT_EQ(fs::file_size(root.DataFolder() / "ZM"), 12525u);
    EXPECT_EQ(fs::file_size(root.DataFolder() / "ZK"), 12525u);
    EXPECT_EQ(fs::file_size(root.DataFolder() / "ZWN"), 5130u);

    const fs::path data = root.DataFolder() / "data";
    auto settings = qv::ReadSettingsDataFile(data);
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_TRUE(settings->users.empty());
    EXPECT_EQ(fs::path(settings->storageRoot), root.root() / "Storage");
    EXPECT_EQ(settings->quotaPercent, 100);
    EXPECT_EQ(settings->retentionDays, 0);
    EXPECT_EQ(ModeOf(data), 0600u);

    const fs::path ini = root.DataFolder() / "sql server.ini";
    EXPECT_EQ(ReadFileBytes(ini), "servername = \r\nwindows authorization = false\r\nuser = \r\npassword = \r\n");
    EXPECT_EQ(ModeOf(ini), 0600u);
    // The key the SQL password is stored under: random, readable by the owner only.
    const fs::path key = root.root() / "sql password.key";
    EXPECT_EQ(ReadFileBytes(key).size(), 32u);
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_NE(ReadFileBytes(key), std::string(32, '\0'));

    // The records database, switched on, in the folder the settings name.
    EXPECT_EQ(settings->databaseInUse, 1);
    EXPECT_EQ(fs::path(settings->databaseFolder), root.DataFolder());
    auto calls = qv::CallsTable::Open(root.DataFolder() / "Records.db", qv::CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(calls) << calls.error().message;
    EXPECT_EQ(calls->Count().value_or(-1), 0);
}

TEST(QvSetup, StorageAndFirstUser) {
    InstallRoot root;
    const fs::path storage = root.root() / "disk2" / "recordings";
    ASSERT_EQ(root.RunSetup({"--storage", storage.string(), "--first-user", "Администратор"}, "s3cret pass\n"), 0)
        << SetupOutput(root);
    EXPECT_TRUE(fs::is_directory(storage));

    const fs::path data = root.DataFolder() / "data";
    auto settings = qv::ReadSettingsDataFile(data);
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(fs::path(settings->storageRoot), storage);
    ASSERT_EQ(settings->users.size(), 1u);
    const qv::UserData& admin = settings->users[0];
    EXPECT_EQ(admin.name, "Администратор");
    EXPECT_TRUE(qv::IsPasswordHash(admin.password));
    EXPECT_TRUE(qv::VerifyPassword(admin.password, "s3cret pass"));
    EXPECT_FALSE(qv::VerifyPassword(admin.password, "s3cret pass\n"));
    EXPECT_EQ(admin.allowedLines, "");
    EXPECT_EQ(admin.active + admin.listening + admin.settings + admin.deletion, 4);
    // The password is in the file neither in clear nor merely scrambled.
    const std::string bytes = ReadFileBytes(data);
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    std::string scrambled = "s3cret pass";
    qv::ScrambleSettingsBytes(scrambled);
    EXPECT_EQ(bytes.find(scrambled), std::string::npos);
    EXPECT_EQ(ModeOf(data), 0600u);
}

TEST(QvSetup, AMistypedConfirmationOnATerminalIsAskedAgain) {
    InstallRoot root;
    const fs::path out = root.root() / "terminal.out";
    qv::platform::SpawnOptions options;
    options.args = {qv::test::SourcePath("tests/e2e/tools/type_on_terminal.py").string(),
                    "Password for admin: =first try", "The same password again: =frist try",
                    "Password for admin: =second try", "The same password again: =second try",
                    "--", root.Program("qvsetup").string(), root.root().string(), "--first-user", "admin"};
    options.stdoutPath = out.string();
    options.stderrPath = out.string();
    auto pid = qv::platform::SpawnProcess("/usr/bin/python3", options);
    ASSERT_TRUE(pid);
    auto status = qv::platform::WaitProcess(*pid, std::chrono::seconds(120));
    ASSERT_TRUE(status && status->exited);
    const std::string shown = ReadFileBytes(out);
    ASSERT_EQ(status->code, 0) << shown;
    EXPECT_NE(shown.find("the two passwords differ, type them again"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("first try"), std::string::npos) << "the echo is off\n" << shown;
    auto settings = qv::ReadSettingsDataFile(root.DataFolder() / "data");
    ASSERT_TRUE(settings);
    ASSERT_EQ(settings->users.size(), 1u);
    EXPECT_TRUE(qv::VerifyPassword(settings->users[0].password, "second try"));
}

TEST(QvSetup, SecondRunChangesNothingThatExists) {
    InstallRoot root;
    ASSERT_EQ(root.RunSetup({"--first-user", "admin"}, "pw\n"), 0) << SetupOutput(root);
    // The programs have since changed a slot and the SQL settings.
    {
        auto zm = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zm);
        ASSERT_TRUE(zm->WriteText(7, qv::SlotField::DeviceId, 0, "KOLVEN_ZM000007"));
    }
    ASSERT_TRUE(qv::WriteSqlServerIni(root.DataFolder() / "sql server.ini", {"SQL1", true, "", ""}));
    fs::remove_all(root.TempData());  // a missing folder is made again

    const auto before = Snapshot(root.root());
    ASSERT_EQ(root.RunSetup(), 0) << SetupOutput(root);
    EXPECT_TRUE(fs::is_directory(root.TempData()));
    EXPECT_EQ(Snapshot(root.root()), before);
}

TEST(QvSetup, FirstUserResetKeepsTheOtherUsers) {
    InstallRoot root;
    auto settings = qv::ReadSettingsDataFile(root.DataFolder() / "data");
    ASSERT_TRUE(settings);
    settings->users.push_back({"old admin", "legacy", "101", "first", 0, 0, 0, 0});
    settings->users.push_back({"operator", "op", "201-205", "second", 1, 1, 0, 0});
    ASSERT_TRUE(qv::WriteSettingsDataFile(root.DataFolder() / "data", *settings));

    ASSERT_EQ(root.RunSetup({"--first-user", "admin"}, "new password\r\n"), 0) << SetupOutput(root);
    auto after = qv::ReadSettingsDataFile(root.DataFolder() / "data");
    ASSERT_TRUE(after);
    ASSERT_EQ(after->users.size(), 2u);
    EXPECT_EQ(after->users[0].name, "admin");
    EXPECT_TRUE(qv::VerifyPassword(after->users[0].password, "new password"));
    EXPECT_FALSE(qv::VerifyPassword(after->users[0].password, "legacy"));
    EXPECT_EQ(after->users[0].active, 1);
    EXPECT_EQ(after->users[0].deletion, 1);
    EXPECT_EQ(after->users[0].allowedLines, "");
    EXPECT_EQ(after->users[1], settings->users[1]);
    EXPECT_EQ(after->storageRoot, settings->storageRoot);
}

TEST(QvSetup, RefusalsLeaveTheSettingsAlone) {
    InstallRoot root;
    const fs::path data = root.DataFolder() / "data";
    const std::string before = ReadFileBytes(data);
    struct Case { const char* what; std::vector<std::string> args; std::string input; };
    const Case cases[] = {
        {"empty standard input", {"--first-user", "admin"}, ""},
        {"an empty line", {"--first-user", "admin"}, "\n"},
        {"no name", {"--first-user"}, "pw\n"},
        {"unknown option", {"--built-in-admin"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_NE(root.RunSetup(c.args, c.input), 0) << c.what;
        EXPECT_EQ(ReadFileBytes(data), before) << c.what;
        EXPECT_NE(SetupOutput(root).find("qvsetup:"), std::string::npos) << c.what;
    }
    // A settings file that cannot be read is not replaced.
    qv::test::WriteFileBytes(data, before.substr(0, 10));
    EXPECT_EQ(root.RunSetup({"--first-user", "admin"}, "pw\n"), 1);
    EXPECT_EQ(ReadFileBytes(data), before.substr(0, 10));
    EXPECT_NE(SetupOutput(root).find("left unchanged"), std::string::npos) << SetupOutput(root);
}

TEST(QvSetup, UsageErrorsCreateNothing) {
    InstallRoot root(false);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--storage"}, std::vector<std::string>{"second-root"}}) {
        EXPECT_EQ(root.RunSetup(args, ""), 2) << args[0];
        EXPECT_NE(SetupOutput(root).find("usage: qvsetup ROOT"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(root.DataFolder() / "data"));
    EXPECT_FALSE(fs::exists(root.DataFolder() / "ZS"));
}

TEST(QvSetup, HelpPrintsTheUsageAndDoesNothingElse) {
    InstallRoot root(false);
    const auto before = Snapshot(root.root());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 std::vector<std::string>{"--first-user", "admin", "--help"}}) {
        EXPECT_EQ(root.RunSetup(args, "pw\n"), 0) << args[0];
        const std::string out = SetupOutput(root);
        EXPECT_NE(out.find("usage: qvsetup ROOT"), std::string::npos) << out;
        EXPECT_NE(out.find("--no-demo"), std::string::npos) << out;
        EXPECT_EQ(out.find("created"), std::string::npos) << out;
    }
    fs::remove(root.root() / "qvsetup.out");
    EXPECT_EQ(Snapshot(root.root()), before);
    EXPECT_FALSE(fs::exists(root.DataFolder() / "data"));
}

// Every path below `folder` whose mode lets the others in, or lets the group
// write, or (given `group`) has another group; folders without set-group-id.
std::vector<std::string> NotPrivate(const fs::path& folder, std::optional<gid_t> group) {
    std::vector<std::string> open;
    auto check = [&](const fs::path& path) {
        const auto info = qv::platform::InfoOf(path, /*followLinks=*/false);
        if (!info || info->symlink) return;
        const bool folderWithoutSetgid = fs::is_directory(path) && !(info->mode & 02000);
        if ((info->mode & 0027) || folderWithoutSetgid || (group && info->group != *group))
            open.push_back(path.string() + " " + std::to_string(info->mode) + " gid " + std::to_string(info->group));
    };
    check(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) check(entry.path());
    return open;
}

// Runs a system tool to its end; its exit code.
int RunTool(const std::string& program, const std::vector<std::string>& args) {
    qv::platform::SpawnOptions options;
    options.args = args;
    auto pid = qv::platform::SpawnProcess(program, options);
    if (!pid) return -1;
    auto status = qv::platform::WaitProcess(*pid, std::chrono::seconds(60));
    return status && status->exited ? status->code : -1;
}

TEST(QvSetup, TheInstallationIsPrivateToItsGroupAndAnOlderOneIsTightened) {
    InstallRoot root;
    const auto group = qv::platform::GroupIdOf("quorvox");
    ASSERT_TRUE(group) << "the installation step makes the group quorvox (run as root)\n" << SetupOutput(root);
    EXPECT_EQ(NotPrivate(root.root(), group), std::vector<std::string>{});
    EXPECT_EQ(ModeOf(root.DataFolder() / "ZS"), 0640u);
    EXPECT_EQ(ModeOf(root.DataFolder() / "Records.db"), 0640u);
    EXPECT_EQ(ModeOf(root.DataFolder() / "data"), 0600u) << "a secret stays the owner's";
    EXPECT_EQ(ModeOf(root.TempData()), 0750u);

    // What an older installation left: readable by all, root's group, and a
    // storage root outside the installation with recordings in it.
    const fs::path outside = root.root().string() + "-calls";
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{outside};
    fs::create_directories(outside / "VoiceData" / "20240305");
    qv::test::WriteFileBytes(outside / "VoiceData" / "20240305" / "A091500.wav", "RIFF");
    qv::test::WriteFileBytes(root.DataFolder() / "QVManager.log", "old log\n");
    qv::test::WriteFileBytes(root.root() / "Storage" / "old.wav", "RIFF");
    ASSERT_EQ(RunTool("/bin/chgrp", {"-hR", "root", root.root().string()}), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root.root())) {
        if (entry.is_symlink()) continue;
        const bool program = entry.is_directory() || (ModeOf(entry.path()) & 0100);
        fs::permissions(entry.path(), program ? fs::perms(0755) : fs::perms(0644));
    }
    const mode_t parentBefore = ModeOf(outside.parent_path());
    ASSERT_EQ(root.RunSetup({"--storage", outside.string()}), 0) << SetupOutput(root);
    EXPECT_NE(SetupOutput(root).find("private modes given to"), std::string::npos) << SetupOutput(root);
    EXPECT_EQ(NotPrivate(root.root(), group), std::vector<std::string>{});
    EXPECT_EQ(NotPrivate(outside, group), std::vector<std::string>{});
    EXPECT_EQ(ModeOf(root.DataFolder() / "QVManager.log"), 0640u);
    EXPECT_EQ(ModeOf(outside / "VoiceData" / "20240305" / "A091500.wav"), 0640u);
    EXPECT_EQ(ModeOf(root.DataFolder() / "qvmanager"), 0750u) << "a program keeps its execute bits";
    // The storage root's parent is not the installation's to change.
    EXPECT_EQ(ModeOf(outside.parent_path()), parentBefore);
}

TEST(QvSetup, NoDemoFreesTheDemonstrationRecordsAndKeepsARealRecorder) {
    InstallRoot root;
    auto lastLine = [&] {
        const std::string out = SetupOutput(root);
        const auto cut = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
        return cut == std::string::npos ? out : out.substr(cut + 1);
    };
    ASSERT_EQ(root.RunSetup({"--demo"}), 0) << SetupOutput(root);
    ASSERT_EQ(root.RunSetup({"--print", "recorders"}), 0);
    EXPECT_EQ(lastLine(), "0\n") << "demonstration recorders are not attached ones";
    {
        auto zm = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zm);
        auto free = zm->FindFreeSlot();
        ASSERT_TRUE(free && *free);
        ASSERT_TRUE(zm->WriteText(**free, qv::SlotField::DeviceId, 0, "KOLVEN_ZM000777"));
        ASSERT_TRUE(zm->WriteText(**free, qv::SlotField::LineName, 0, "Office 1"));
    }
    ASSERT_EQ(root.RunSetup({"--print", "recorders"}), 0);
    EXPECT_EQ(lastLine(), "1\n");

    ASSERT_EQ(root.RunSetup({"--no-demo"}), 0) << SetupOutput(root);
    EXPECT_NE(SetupOutput(root).find("KOLVEN_ZS00DEMO: record 0 of ZS freed"), std::string::npos) << SetupOutput(root);
    for (auto kind : {qv::SlotFileKind::ZS, qv::SlotFileKind::ZM, qv::SlotFileKind::ZK, qv::SlotFileKind::ZWN}) {
        const qv::SlotFileLayout& layout = qv::SlotLayout(kind);
        const std::string bytes = ReadFileBytes(root.DataFolder() / layout.fileName);
        const std::string fresh = qv::NewSlotFileContent(kind);
        for (std::uint32_t r = 0; r < layout.records; ++r) {
            const std::string record = bytes.substr(r * layout.recordSize, layout.recordSize);
            if (record.find("KOLVEN_ZM000777") != std::string::npos) {
                EXPECT_NE(record.find(qv::PadSlotText("Office 1", 16)), std::string::npos) << "the real recorder stays";
                continue;
            }
            EXPECT_EQ(record, fresh.substr(r * layout.recordSize, layout.recordSize))
                << layout.fileName << " record " << r << " is free again";
        }
    }
    ASSERT_EQ(root.RunSetup({"--print", "recorders"}), 0);
    EXPECT_EQ(lastLine(), "1\n");
    EXPECT_EQ(root.RunSetup({"--demo", "--no-demo"}), 2);
}

// The ZS slot file's record `r` as stored.
std::string ZsRecord(const InstallRoot& root, std::uint32_t r) {
    return ReadFileBytes(root.DataFolder() / "ZS").substr(r * 2001, 2001);
}

TEST(QvSetup, DemoPreparesTheDemonstrationRecordersBesideARealOne) {
    InstallRoot root;
    {
        auto zs = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zs);
        ASSERT_TRUE(zs->WriteText(0, qv::SlotField::DeviceId, 0, "KOLVEN_ZS000123"));
        ASSERT_TRUE(zs->WriteText(0, qv::SlotField::LineName, 0, "Trunk A 1"));
        // A real ZK in the ZK file's first record, the ZM file all free.
        auto zk = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZK, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zk);
        ASSERT_TRUE(zk->WriteText(0, qv::SlotField::DeviceId, 0, "KOLVEN_ZK000321"));
        ASSERT_TRUE(zk->WriteText(0, qv::SlotField::LineName, 7, "Port 4 pair 2"));
    }
    const std::string real = ZsRecord(root, 0);
    const std::string untouched = ReadFileBytes(root.DataFolder() / "ZS").substr(3 * 2001);
    const std::string realZk = ReadFileBytes(root.DataFolder() / "ZK").substr(0, 501);
    const std::string untouchedZk = ReadFileBytes(root.DataFolder() / "ZK").substr(2 * 501);
    const std::string untouchedZm = ReadFileBytes(root.DataFolder() / "ZM").substr(2 * 501);
    ASSERT_EQ(root.RunSetup({"--demo"}), 0) << SetupOutput(root);

    EXPECT_EQ(ZsRecord(root, 0), real) << "a real recorder's record is never touched";
    EXPECT_EQ(ReadFileBytes(root.DataFolder() / "ZS").substr(3 * 2001), untouched);
    EXPECT_EQ(ReadFileBytes(root.DataFolder() / "ZK").substr(0, 501), realZk) << "a real ZK's record is never touched";
    EXPECT_EQ(ReadFileBytes(root.DataFolder() / "ZK").substr(2 * 501), untouchedZk);
    EXPECT_EQ(ReadFileBytes(root.DataFolder() / "ZM").substr(2 * 501), untouchedZm);
    EXPECT_EQ(ReadFileBytes(root.DataFolder() / "ZWN").substr(1026),
              qv::NewSlotFileContent(qv::SlotFileKind::ZWN).substr(1026)) << "only the ZWN's own record is written";
    auto zs = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Read);
    ASSERT_TRUE(zs);
    const std::pair<std::string, std::string> demos[] = {{"KOLVEN_ZS00DEMO", "Demo ZS "}, {"KOLVEN_ZS0XDEMO", "Demo ZSX "}};
    std::uint32_t record = 1;
    for (const auto& [id, prefix] : demos) {
        EXPECT_EQ(zs->FindSlot(id).value_or(std::nullopt), record) << id;
        EXPECT_EQ(zs->ReadByte(record, qv::SlotField::IdleByte1).value_or(0), 0x54) << id;
        EXPECT_EQ(zs->ReadByte(record, qv::SlotField::IdleByte2).value_or(0), 0x54) << id;
        EXPECT_EQ(zs->ReadByte(record, qv::SlotField::Presence).value_or(0), '-') << id;
        EXPECT_EQ(zs->ReadByte(record, qv::SlotField::LearnRequest).value_or(0), '-') << id;
        for (std::uint32_t line : {0u, 8u, 9u, 29u}) {
            const std::string number = std::to_string(line + 1);
            EXPECT_EQ(zs->ReadText(record, qv::SlotField::LineName, line).value_or(""),
                      prefix + (line < 9 ? "0" : "") + number) << id;
        }
        ++record;
    }
    // The ZK and the ZM in their files' first free records: every line named,
    // absent until the capture service finds them, no idle pattern of theirs.
    const struct {
        qv::SlotFileKind file;
        std::string id, prefix;
        std::uint32_t record, lines;
    } others[] = {{qv::SlotFileKind::ZK, "KOLVEN_ZK00DEMO", "Demo ZK 0", 1, 8},
                  {qv::SlotFileKind::ZM, "KOLVEN_ZM00DEMO", "Demo ZM 0", 0, 4},
                  {qv::SlotFileKind::ZM, "KOLVEN_ZM40DEMO", "Demo ZM4 0", 1, 4}};
    for (const auto& o : others) {
        auto file = qv::DeviceSlotFile::Open(root.DataFolder(), o.file, qv::DeviceSlotFile::Access::Read);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->FindSlot(o.id).value_or(std::nullopt), o.record) << o.id;
        EXPECT_EQ(file->ReadByte(o.record, qv::SlotField::Presence).value_or(0), '-') << o.id;
        EXPECT_EQ(file->ReadByte(o.record, qv::SlotField::ExtensionLines).value_or(0), '-') << o.id;
        for (std::uint32_t line = 0; line < o.lines; ++line)
            EXPECT_EQ(file->ReadText(o.record, qv::SlotField::LineName, line).value_or(""),
                      o.prefix + std::to_string(line + 1)) << o.id;
    }
    // The ZWN in the first record of its file, its 40 lines named with two digits.
    auto zwn = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZWN, qv::DeviceSlotFile::Access::Read);
    ASSERT_TRUE(zwn);
    EXPECT_EQ(zwn->FindSlot("KOLVEN_ZWN00700").value_or(std::nullopt), 0u);
    EXPECT_EQ(zwn->ReadByte(0, qv::SlotField::Presence).value_or(0), '-');
    for (std::uint32_t line : {0u, 8u, 9u, 39u})
        EXPECT_EQ(zwn->ReadText(0, qv::SlotField::LineName, line).value_or(""),
                  std::string(line < 9 ? "Demo ZWN 0" : "Demo ZWN ") + std::to_string(line + 1));
    auto zm = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Read);
    ASSERT_TRUE(zm);
    for (std::uint32_t record : {0u, 1u})
        for (std::uint32_t line = 0; line < 4; ++line)
            EXPECT_EQ(zm->ReadByte(record, qv::SlotField::LineFlag, line).value_or(0), '-');
}

TEST(QvSetup, DemoAgainKeepsWhatIsSetAndChangesNothingElse) {
    InstallRoot root;
    ASSERT_EQ(root.RunSetup({"--demo"}), 0) << SetupOutput(root);
    {
        // An operator renamed a line, cleared another; a learning pass stored another idle pattern.
        auto zs = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zs);
        ASSERT_TRUE(zs->WriteText(0, qv::SlotField::LineName, 2, "Demo sales"));
        ASSERT_TRUE(zs->WriteText(0, qv::SlotField::LineName, 3, ""));
        ASSERT_TRUE(zs->WriteByte(1, qv::SlotField::IdleByte1, 0, 0x2A));
        ASSERT_TRUE(zs->WriteByte(1, qv::SlotField::IdleByte2, 0, 0xD5));
    }
    const auto before = Snapshot(root.root());
    ASSERT_EQ(root.RunSetup({"--demo"}), 0) << SetupOutput(root);
    auto zs = qv::DeviceSlotFile::Open(root.DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Read);
    ASSERT_TRUE(zs);
    EXPECT_EQ(zs->ReadText(0, qv::SlotField::LineName, 2).value_or(""), "Demo sales");
    EXPECT_EQ(zs->ReadText(0, qv::SlotField::LineName, 3).value_or(""), "Demo ZS 04") << "a blank name is filled";
    EXPECT_EQ(zs->ReadByte(1, qv::SlotField::IdleByte1).value_or(0), 0x2A);
    EXPECT_EQ(zs->ReadByte(1, qv::SlotField::IdleByte2).value_or(0), 0xD5);
    auto after = Snapshot(root.root());
    after.erase("QVManager/ZS");
    auto expected = before;
    expected.erase("QVManager/ZS");
    EXPECT_EQ(after, expected);
}

TEST(QvSetup, DemoWithoutAFreeRecordFailsAndChangesNothing) {
    // Taken by real recorders: every ZS record; one record short of the two
    // demonstration recorders of the ZS file; every ZM record.
    const struct {
        qv::SlotFileKind file;
        std::string idStem;
        std::uint32_t taken;
    } cases[] = {{qv::SlotFileKind::ZS, "KOLVEN_ZS0000", 5},
                 {qv::SlotFileKind::ZS, "KOLVEN_ZS0000", 4},
                 {qv::SlotFileKind::ZM, "KOLVEN_ZM0000", 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idStem + " x " + std::to_string(c.taken));
        InstallRoot root;
        {
            auto file = qv::DeviceSlotFile::Open(root.DataFolder(), c.file, qv::DeviceSlotFile::Access::Update);
            ASSERT_TRUE(file);
            for (std::uint32_t r = 0; r < c.taken; ++r)
                ASSERT_TRUE(file->WriteText(r, qv::SlotField::DeviceId, 0, c.idStem + std::to_string(r + 10)));
        }
        std::map<std::string, std::string> before;
        for (const char* name : {"ZS", "ZK", "ZM"}) before[name] = ReadFileBytes(root.DataFolder() / name);
        EXPECT_EQ(root.RunSetup({"--demo"}), 1);
        EXPECT_NE(SetupOutput(root).find("no free record"), std::string::npos) << SetupOutput(root);
        for (const char* name : {"ZS", "ZK", "ZM"})
            EXPECT_EQ(ReadFileBytes(root.DataFolder() / name), before[name]) << name << " was changed";
    }
}

TEST(QvSetup, PrintShowsOneValueAndChangesNothing) {
    InstallRoot root;
    const auto before = Snapshot(root.root());
    struct Case { std::string what, value; };
    const Case cases[] = {
        {"users", "0\n"},
        {"storage", (root.root() / "Storage").string() + "\n"},
        {"records-db", (root.DataFolder() / "Records.db").string() + "\n"},
        {"first-user", "\n"},
        {"console-port", "5517\n"},
    };
    // qvsetup.out collects every run's output: the value is its last line.
    auto lastLine = [&] {
        const std::string out = SetupOutput(root);
        const auto cut = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
        return cut == std::string::npos ? out : out.substr(cut + 1);
    };
    for (const Case& c : cases) {
        EXPECT_EQ(root.RunSetup({"--print", c.what}), 0) << c.what;
        EXPECT_EQ(lastLine(), c.value) << c.what;
    }
    EXPECT_EQ(Snapshot(root.root()), before);
    ASSERT_EQ(root.RunSetup({"--first-user", "admin"}, "pw\n"), 0);
    EXPECT_EQ(root.RunSetup({"--print", "users"}), 0);
    EXPECT_EQ(lastLine(), "1\n");
    EXPECT_EQ(root.RunSetup({"--print", "first-user"}), 0);
    EXPECT_EQ(lastLine(), "admin\n");
    // The port qvhttp takes from the same environment.
    ::setenv("QV_PORT_BASE", "23456", 1);
    EXPECT_EQ(root.RunSetup({"--print", "console-port"}), 0);
    EXPECT_EQ(lastLine(), "23456\n");
    ::setenv("QV_PORT_BASE", "not a port", 1);
    EXPECT_EQ(root.RunSetup({"--print", "console-port"}), 0);
    EXPECT_EQ(lastLine(), "5517\n");
    ::unsetenv("QV_PORT_BASE");
    EXPECT_EQ(root.RunSetup({"--print", "passwords"}), 2);
    EXPECT_EQ(root.RunSetup({"--print", "users", "--demo"}), 2);
}

}  // namespace
