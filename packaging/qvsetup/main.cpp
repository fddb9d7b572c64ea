// qvsetup: the installation step. Creates in an installation root what a new
// installation is supplied with, and never replaces what is already there:
//
//   ROOT/QVService/  ROOT/QVHttpServer/  ROOT/QVManager/ (the DataFolder)
//   ROOT/QVManager/TempData/
//   ROOT/QVManager/ZS ZM ZK ZWN      the device slot files, every record free
//   ROOT/QVManager/data              default settings, no users (mode 0600)
//   ROOT/QVManager/sql server.ini    no SQL Server (mode 0600)
//   ROOT/sql password.key            the random key under which the SQL
//                                    password is stored (mode 0600: the
//                                    installation's owner, root, only)
//   ROOT/QVManager/Language.db       the consoles' interface languages (table
//                                    TableLan), seeded with the built-in texts
//   ROOT/QVManager/Records.db        the records database (table `calls`
//                                    and its index), in the database folder
//                                    the settings name; the settings of a new
//                                    installation switch it on
//   ROOT/QVManager/res/              the web interface's scripts and
//                                    pictures (each file kept when it exists)
//   ROOT/Storage/                    the default storage root
//
//   ROOT and everything in it        group `quorvox` (made when missing, as
//                                    root), no access for the others: files
//                                    0640 or 0750, folders 2750; what an older
//                                    installation left more open is tightened
//
// Usage: qvsetup ROOT [--storage DIR] [--first-user NAME] [--demo | --no-demo]
//        qvsetup ROOT --print users|first-user|storage|records-db|console-port|recorders
//        qvsetup --help
//   --storage DIR      sets the storage root in `data` and creates DIR.
//   --first-user NAME  adds the first user (the administrator, every right,
//                      every line) or resets it; the password is one line of
//                      standard input (typed twice on a terminal, asked again
//                      when the two differ) and is stored as a hash.
//   --demo             prepares the records of the demonstration recorders
//                      (the simulated recorders that sim/scenarios/demo.scn
//                      plays) in the ZS, ZK, ZM and ZWN slot files: their
//                      DeviceIds, lines named "Demo ZS 01", "Demo ZK 01",
//                      "Demo ZM 01", "Demo ZWN 01" ... so their recordings
//                      are never taken
//                      for real ones, and for the ZS family the idle pattern
//                      54 54. A record that another recorder holds is never
//                      touched; names and an idle pattern already set are
//                      kept.
//   --no-demo          frees the records of the demonstration recorders in
//                      the slot files (their recordings and rows stay), so
//                      consoles no longer list their lines.
//   --print WHAT       only prints one value of the installation and
//                      changes nothing: the number of users, the first
//                      user's name (an empty line when there is none), the
//                      storage root, the path of Records.db, the console
//                      server's request port as qvhttp takes it from this
//                      environment (5517, or QV_PORT_BASE), the number of
//                      recorders other than the demonstration's that the slot
//                      files know (recorders attached to this installation),
//                      or what is wrong with Records.db (records-db-problem;
//                      an empty line when it is a database or missing).
//   --help             prints this usage and does nothing else.
// A Records.db that is there but not a database is reported (a warning) and
// left as it is: it does not stop the installation.
// There is no built-in user or password. Exit status 0 on success, 1 when a
// step fails, 2 for a usage error; messages name the file and the reason.
//
// The steps run in order; a new file of the installation is one more entry
// in the step list.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/calls_table.h"
#include "common/console_ports.h"
#include "common/device_slot_file.h"
#include "common/sql_password.h"
#include "common/language_table.h"
#include "common/password.h"
#include "common/root_folder.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "platform/fs/file_modes.h"
#include "platform/fs/file_ops.h"
#include "server/web/web_assets.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultStorageFolder = "Storage";
constexpr mode_t kSecretFileMode = 0600;
constexpr mode_t kSharedFileMode = qv::platform::kPrivateFileMode;
// The group of every file and folder of the installation.
constexpr const char* kInstallationGroup = "quorvox";

struct Options {
    fs::path root;
    std::optional<fs::path> storage;
    std::optional<std::string> firstUser;
    std::string firstUserPassword;
    bool demo = false;
    bool noDemo = false;
    std::optional<std::string> print;
};

// The simulated recorders of the demonstration (sim/scenarios/demo.scn).
struct DemoRecorder {
    std::string_view deviceId;
    qv::SlotFileKind file;
    std::string_view linePrefix;  // "Demo ZS " + the line number, two digits
};
constexpr DemoRecorder kDemoRecorders[] = {
    {"KOLVEN_ZS00DEMO", qv::SlotFileKind::ZS, "Demo ZS "},
    {"KOLVEN_ZS0XDEMO", qv::SlotFileKind::ZS, "Demo ZSX "},
    {"KOLVEN_ZK00DEMO", qv::SlotFileKind::ZK, "Demo ZK "},
    {"KOLVEN_ZM00DEMO", qv::SlotFileKind::ZM, "Demo ZM "},
    {"KOLVEN_ZM40DEMO", qv::SlotFileKind::ZM, "Demo ZM4 "},
    {"KOLVEN_ZWN00700", qv::SlotFileKind::ZWN, "Demo ZWN "},  // the digits are its device number
};
constexpr std::uint8_t kDemoIdleByte = 0x54;  // both channels of a ZS or ZSX

struct Layout {
    fs::path root;
    fs::path dataFolder;
    fs::path settingsFile;
};

void Say(const std::string& text) { std::cout << "qvsetup: " << text << "\n"; }

qv::Status CreateFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    if (fs::exists(folder, ec)) return qv::Fail(folder.string() + " exists and is not a folder");
    if (!fs::create_directories(folder, ec) && ec)
        return qv::Fail("cannot create " + folder.string() + ": " + ec.message());
    Say("created " + folder.string());
    return {};
}

// Creates `file` with `bytes` unless a file of that name exists.
qv::Status CreateFileOnce(const fs::path& file, std::string_view bytes, mode_t mode) {
    auto created = qv::platform::CreateFileExclusively(file, bytes, mode);
    if (!created) return qv::Fail("cannot create " + file.string() + ": " + created.error().message);
    if (*created) Say("created " + file.string());
    return {};
}

qv::Status CreateProgramFolders(const Options&, const Layout& layout) {
    for (fs::path folder : {layout.root / qv::kServiceFolderName, layout.dataFolder,
                            layout.dataFolder / qv::kTempDataFolderName, layout.root / qv::kHttpFolderName})
        if (auto status = CreateFolder(folder); !status) return status;
    return {};
}

qv::Status CreateSlotFiles(const Options&, const Layout& layout) {
    for (auto kind : {qv::SlotFileKind::ZS, qv::SlotFileKind::ZM, qv::SlotFileKind::ZK, qv::SlotFileKind::ZWN}) {
        const qv::SlotFileLayout& slot = qv::SlotLayout(kind);
        const fs::path file = layout.dataFolder / slot.fileName;
        if (auto status = CreateFileOnce(file, qv::NewSlotFileContent(kind), kSharedFileMode); !status) return status;
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (!ec && size != slot.fileSize())
            std::cerr << "qvsetup: warning: " << file.string() << " holds " << size << " bytes, "
                      << slot.fileName << " should have " << slot.fileSize() << "; left as it is\n";
    }
    return {};
}

qv::Status CreateSettingsFile(const Options& options, const Layout& layout) {
    qv::SettingsData settings;
    settings.storageRoot = options.storage ? options.storage->string()
                                           : (layout.root / kDefaultStorageFolder).string();
    settings.databaseFolder = layout.dataFolder.string();
    settings.databaseInUse = 1;  // the installation supplies Records.db
    const bool existed = fs::exists(layout.settingsFile);
    if (auto status = CreateFileOnce(layout.settingsFile, qv::EncodeSettingsData(settings), kSecretFileMode); !status)
        return status;
    if (!existed) return CreateFolder(settings.storageRoot);
    return {};
}

qv::Status CreateSqlServerIni(const Options&, const Layout& layout) {
    auto text = qv::FormatSqlServerIni(qv::SqlServerSettings{});
    if (!text) return tl::unexpected(text.error());
    return CreateFileOnce(layout.dataFolder / qv::kSqlServerIniName, *text, kSecretFileMode);
}

// The key the SQL Server password is protected under; an existing key is kept
// (passwords already protected under it must still open).
qv::Status CreateSqlPasswordKeyFile(const Options&, const Layout& layout) {
    auto key = qv::CreateSqlPasswordKey(layout.root);
    if (!key) return tl::unexpected(key.error());
    return {};
}

std::string RecordsDbProblem(const fs::path& file, const std::string& why) {
    return file.string() + " is not a usable records database (" + why +
           "); capture and storage go on, the recordings' rows wait and are written once it is mended "
           "(a database again, or moved away)";
}

// The web interface's files in DataFolder/res, from the copies built in;
// a file already there (an installation's own picture, say) is kept.
qv::Status CreateWebAssets(const Options&, const Layout& layout) {
    const fs::path res = layout.dataFolder / "res";
    for (const qv::web_assets::Asset& asset : qv::web_assets::Assets()) {
        const fs::path file = res / fs::path(std::string(asset.path));
        if (auto status = CreateFolder(file.parent_path()); !status) return status;
        if (auto status = CreateFileOnce(file, asset.bytes, kSharedFileMode); !status) return status;
    }
    return {};
}

// Records.db in the settings' database folder (the DataFolder when the
// settings name none). An existing database keeps its rows; only a missing
// table or index is added.
qv::Status CreateRecordsDatabase(const Options&, const Layout& layout) {
    fs::path folder = layout.dataFolder;
    if (auto settings = qv::ReadSettingsDataFile(layout.settingsFile); settings && !settings->databaseFolder.empty())
        folder = settings->databaseFolder;
    if (auto status = CreateFolder(folder); !status) return status;
    const fs::path file = qv::RecordsDbPath(folder);
    std::error_code ec;
    const bool existed = fs::exists(file, ec);
    auto table = qv::CallsTable::Open(file, existed ? qv::CallsTable::OpenMode::Existing
                                                    : qv::CallsTable::OpenMode::Create);
    if (!table && existed) {
        // Not a reason to leave the recorders unrecorded: the programs run,
        // and the rows of the recordings wait until the file is mended.
        Say("WARNING: " + RecordsDbProblem(file, table.error().message));
        return {};
    }
    if (!table) return tl::unexpected(table.error());
    if (!existed) Say("created " + file.string());
    return {};
}

// Language.db with the built-in texts; an existing store keeps its languages.
qv::Status CreateLanguageStore(const Options&, const Layout& layout) {
    const fs::path file = layout.dataFolder / qv::kLanguageDbName;
    std::error_code ec;
    if (fs::exists(file, ec)) return {};
    if (auto created = qv::CreateLanguageDb(file); !created) return created;
    Say("created " + file.string());
    return {};
}

// --storage and --first-user: one read of `data`, one atomic rewrite.
qv::Status ApplySettingsOptions(const Options& options, const Layout& layout) {
    if (!options.storage && !options.firstUser) return {};
    auto settings = qv::ReadSettingsDataFile(layout.settingsFile);
    if (!settings)
        return qv::Fail("cannot read the settings (left unchanged): " + settings.error().message);
    if (options.storage) {
        if (auto status = CreateFolder(*options.storage); !status) return status;
        settings->storageRoot = options.storage->string();
        Say("storage root set to " + settings->storageRoot);
    }
    if (options.firstUser) {
        auto hash = qv::HashPassword(options.firstUserPassword);
        if (!hash) return tl::unexpected(hash.error());
        const bool added = settings->users.empty();
        if (added) settings->users.emplace_back();
        qv::UserData& admin = settings->users.front();
        admin.name = *options.firstUser;
        admin.password = *hash;
        admin.allowedLines.clear();  // an empty list restricts nothing
        admin.active = admin.listening = admin.settings = admin.deletion = 1;
        Say((added ? "added the first user " : "reset the first user ") + admin.name);
    }
    return qv::WriteSettingsDataFile(layout.settingsFile, *settings);
}

// One demonstration recorder's record: its own record when it has one, else
// the lowest free record; blank line names and, in the ZS file, an unset idle
// pattern are filled in. A new record gets the marks the capture service
// gives a new recorder.
qv::Status PrepareDemoRecord(qv::DeviceSlotFile& file, const DemoRecorder& demo) {
    auto lookup = file.Lookup(demo.deviceId);
    if (!lookup) return tl::unexpected(lookup.error());
    const bool known = lookup->known.has_value();
    if (!known && !lookup->lowestFree)
        return qv::Fail("no free record in " + file.path().string() + " for the demonstration recorder " +
                        std::string(demo.deviceId) + " (every record belongs to another recorder)");
    const std::uint32_t record = known ? *lookup->known : *lookup->lowestFree;
    qv::Status status;
    auto also = [&status](qv::Status next) {
        if (status && !next) status = next;
    };
    const bool zs = demo.file == qv::SlotFileKind::ZS;
    if (!known) {
        also(file.Write(record, qv::SlotField::DeviceId, 0, qv::PadSlotText(demo.deviceId, qv::kDeviceIdLength)));
        also(file.WriteByte(record, qv::SlotField::Presence, 0, '-'));
        if (zs) also(file.WriteByte(record, qv::SlotField::LearnRequest, 0, '-'));
        also(file.WriteByte(record, qv::SlotField::ExtensionLines, 0, '-'));
        if (demo.file == qv::SlotFileKind::ZM)
            for (std::uint32_t line = 0; line < file.layout().lines; ++line)
                also(file.WriteByte(record, qv::SlotField::LineFlag, line, '-'));
    }
    int named = 0;
    for (std::uint32_t line = 0; line < file.layout().lines && status; ++line) {
        auto name = file.ReadText(record, qv::SlotField::LineName, line);
        if (!name) return tl::unexpected(name.error());
        if (known && !name->empty()) continue;
        const std::string number = std::to_string(line + 1);
        also(file.WriteText(record, qv::SlotField::LineName, line,
                            std::string(demo.linePrefix) + (line < 9 ? "0" : "") + number));
        ++named;
    }
    bool setIdle = false;
    if (zs) {
        auto idle1 = file.ReadByte(record, qv::SlotField::IdleByte1);
        auto idle2 = file.ReadByte(record, qv::SlotField::IdleByte2);
        if (!idle1 || !idle2) return tl::unexpected(!idle1 ? idle1.error() : idle2.error());
        setIdle = !known || (*idle1 == 0 && *idle2 == 0);
    }
    if (setIdle) {
        also(file.WriteByte(record, qv::SlotField::IdleByte1, 0, kDemoIdleByte));
        also(file.WriteByte(record, qv::SlotField::IdleByte2, 0, kDemoIdleByte));
    }
    if (!status) return status;
    Say("demonstration recorder " + std::string(demo.deviceId) + ": record " + std::to_string(record) + ", " +
        std::to_string(named) + " line(s) named" + (setIdle ? ", idle pattern 54 54 stored" : ""));
    return {};
}

// Every slot file is checked for a record of each of its demonstration
// recorders before any is written, so a refusal changes no file.
qv::Status PrepareDemoRecorders(const Options& options, const Layout& layout) {
    if (!options.demo) return {};
    std::vector<std::pair<qv::SlotFileKind, qv::DeviceSlotFile>> files;
    for (const DemoRecorder& demo : kDemoRecorders) {
        if (std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == demo.file; })) continue;
        auto file = qv::DeviceSlotFile::Open(layout.dataFolder, demo.file, qv::DeviceSlotFile::Access::Update,
                                             {20, std::chrono::milliseconds(10)});
        if (!file) return tl::unexpected(file.error());
        files.emplace_back(demo.file, std::move(*file));
    }
    auto fileOf = [&](const DemoRecorder& demo) -> qv::DeviceSlotFile& {
        return std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == demo.file; })->second;
    };
    for (auto& [kind, file] : files) {
        std::uint32_t needed = 0;
        for (const DemoRecorder& demo : kDemoRecorders) {
            if (demo.file != kind) continue;
            auto lookup = file.Lookup(demo.deviceId);
            if (!lookup) return tl::unexpected(lookup.error());
            if (!lookup->known) ++needed;
        }
        std::uint32_t free = 0;
        for (std::uint32_t r = 0; r < file.layout().records && free < needed; ++r) {
            auto id = file.ReadText(r, qv::SlotField::DeviceId);
            if (!id) return tl::unexpected(id.error());
            if (id->empty()) ++free;
        }
        if (free < needed)
            return qv::Fail("no free record in " + file.path().string() + " for " + std::to_string(needed) +
                            " demonstration recorder(s) (every record belongs to another recorder)");
    }
    for (const DemoRecorder& demo : kDemoRecorders)
        if (auto status = PrepareDemoRecord(fileOf(demo), demo); !status) return status;
    return {};
}

bool IsDemoRecorder(std::string_view deviceId) {
    return std::any_of(std::begin(kDemoRecorders), std::end(kDemoRecorders),
                       [&](const DemoRecorder& demo) { return demo.deviceId == deviceId; });
}

// Runs `each` on every record of the four slot files with its DeviceId
// (empty for a free record); the first failure ends the walk.
qv::Status ForEachSlotRecord(
    const Layout& layout, qv::DeviceSlotFile::Access access,
    const std::function<qv::Status(qv::DeviceSlotFile&, std::uint32_t, const std::string&)>& each) {
    for (auto kind : {qv::SlotFileKind::ZS, qv::SlotFileKind::ZM, qv::SlotFileKind::ZK, qv::SlotFileKind::ZWN}) {
        auto file = qv::DeviceSlotFile::Open(layout.dataFolder, kind, access, {20, std::chrono::milliseconds(10)});
        if (!file) return tl::unexpected(file.error());
        for (std::uint32_t r = 0; r < file->layout().records; ++r) {
            auto id = file->ReadText(r, qv::SlotField::DeviceId);
            if (!id) return tl::unexpected(id.error());
            if (auto status = each(*file, r, *id); !status) return status;
        }
    }
    return {};
}

// --no-demo: every record of a demonstration recorder made free again.
qv::Status FreeDemoRecords(const Options& options, const Layout& layout) {
    if (!options.noDemo) return {};
    return ForEachSlotRecord(layout, qv::DeviceSlotFile::Access::Update,
                             [](qv::DeviceSlotFile& file, std::uint32_t r, const std::string& id) -> qv::Status {
                                 if (!IsDemoRecorder(id)) return {};
                                 if (auto cleared = file.ClearRecord(r); !cleared) return cleared;
                                 Say("demonstration recorder " + id + ": record " + std::to_string(r) + " of " +
                                     file.path().filename().string() + " freed");
                                 return {};
                             });
}

// Recorders other than the demonstration's that the slot files know.
qv::Result<int> AttachedRecorders(const Layout& layout) {
    int count = 0;
    auto walked = ForEachSlotRecord(layout, qv::DeviceSlotFile::Access::Read,
                                    [&](qv::DeviceSlotFile&, std::uint32_t, const std::string& id) -> qv::Status {
                                        if (!id.empty() && !IsDemoRecorder(id)) ++count;
                                        return {};
                                    });
    if (!walked) return tl::unexpected(walked.error());
    return count;
}

// Every path below `folder` (and `folder` itself) tightened; counts what
// changed. Symbolic links are neither changed nor followed.
qv::Status TightenTree(const fs::path& folder, std::optional<gid_t> group, int& changed) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return {};
    auto one = [&](const fs::path& path) -> qv::Status {
        auto done = qv::platform::Tighten(path, group);
        if (!done) return tl::unexpected(done.error());
        if (done->mode || done->group) ++changed;
        return {};
    };
    if (auto status = one(folder); !status) return status;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        if (auto status = one(it->path()); !status) return status;
    if (ec) return qv::Fail("cannot walk " + folder.string() + ": " + ec.message());
    return {};
}

// The installation's group and modes: call audio and the records of calls
// are for the installation's group only. Run as root, the group `quorvox` is
// made when missing and given to everything; otherwise only the modes are
// tightened. An older installation's 0644 files and 0755 folders lose what
// the others could read.
qv::Status SetGroupAndModes(const Options&, const Layout& layout) {
    std::optional<gid_t> group;
    if (::geteuid() == 0) {
        if (auto added = qv::platform::AddSystemGroup(kInstallationGroup); !added)
            std::cerr << "qvsetup: warning: " << added.error().message << "; the files keep their group\n";
        group = qv::platform::GroupIdOf(kInstallationGroup);
    }
    int changed = 0;
    if (auto status = TightenTree(layout.root, group, changed); !status) return status;
    // A storage root outside the installation: only what the programs make
    // in it (VoiceData) and the folder itself.
    auto settings = qv::ReadSettingsDataFile(layout.settingsFile);
    if (settings && !settings->storageRoot.empty()) {
        const fs::path storage = fs::path(settings->storageRoot).lexically_normal();
        auto [rootEnd, storageAt] = std::mismatch(layout.root.begin(), layout.root.end(), storage.begin(), storage.end());
        const bool inside = rootEnd == layout.root.end();
        if (!inside && storage.has_relative_path()) {
            std::error_code ec;
            if (fs::is_directory(storage, ec)) {
                auto done = qv::platform::Tighten(storage, group);
                if (!done) return tl::unexpected(done.error());
                if (done->mode || done->group) ++changed;
            }
            if (auto status = TightenTree(storage / "VoiceData", group, changed); !status) return status;
        }
    }
    if (changed > 0)
        Say("group " + std::string(group ? kInstallationGroup : "unchanged (not run as root)") + " and private modes given to " +
            std::to_string(changed) + " file(s) and folder(s)");
    return {};
}

fs::path RecordsDbOf(const Layout& layout, const qv::SettingsData& settings) {
    return qv::RecordsDbPath(settings.databaseFolder.empty() ? layout.dataFolder : fs::path(settings.databaseFolder));
}

// --print: one value on standard output, nothing changed.
int PrintValue(const std::string& what, const Layout& layout) {
    auto settings = qv::ReadSettingsDataFile(layout.settingsFile);
    if (!settings) {
        std::cerr << "qvsetup: cannot read the settings: " << settings.error().message << "\n";
        return 1;
    }
    if (what == "recorders") {
        auto count = AttachedRecorders(layout);
        if (!count) {
            std::cerr << "qvsetup: cannot read the slot files: " << count.error().message << "\n";
            return 1;
        }
        std::cout << *count << "\n";
        return 0;
    }
    if (what == "users") std::cout << settings->users.size() << "\n";
    else if (what == "first-user") std::cout << (settings->users.empty() ? "" : settings->users.front().name) << "\n";
    else if (what == "storage") std::cout << settings->storageRoot << "\n";
    else if (what == "console-port") std::cout << qv::ConsolePortsFromEnvironment().request << "\n";
    else if (what == "records-db-problem") {
        const fs::path file = RecordsDbOf(layout, *settings);
        std::error_code ec;
        auto table = fs::exists(file, ec) ? qv::CallsTable::Open(file, qv::CallsTable::OpenMode::Existing)
                                          : qv::Result<qv::CallsTable>(qv::Fail(""));
        std::cout << (!table && fs::exists(file, ec) ? RecordsDbProblem(file, table.error().message) : "") << "\n";
    } else std::cout << RecordsDbOf(layout, *settings).string() << "\n";
    return 0;
}

struct Step {
    std::string_view name;
    std::function<qv::Status(const Options&, const Layout&)> run;
};

const std::vector<Step>& Steps() {
    static const std::vector<Step> steps = {
        {"program folders", CreateProgramFolders},
        {"device slot files", CreateSlotFiles},
        {"settings file", CreateSettingsFile},
        {"SQL Server settings", CreateSqlServerIni},
        {"SQL password key", CreateSqlPasswordKeyFile},
        {"records database", CreateRecordsDatabase},
        {"language store", CreateLanguageStore},
        {"web pages", CreateWebAssets},
        {"settings options", ApplySettingsOptions},
        {"demonstration recorders", PrepareDemoRecorders},
        {"demonstration records freed", FreeDemoRecords},
        {"group and modes", SetGroupAndModes},
    };
    return steps;
}

constexpr std::string_view kUsage =
    "usage: qvsetup ROOT [--storage DIR] [--first-user NAME] [--demo | --no-demo]\n"
    "       qvsetup ROOT --print users|first-user|storage|records-db|console-port|recorders\n"
    "       qvsetup --help\n"
    "Creates what the installation under ROOT lacks (existing files are kept) and\n"
    "gives it the group quorvox and private modes.\n"
    "  --storage DIR      store recordings under DIR from now on (older ones stay where they are)\n"
    "  --first-user NAME  add the first user (every right), or reset its name and password;\n"
    "                     the password is read as one line from standard input\n"
    "  --demo             prepare the demonstration recorders' slot records\n"
    "  --no-demo          free the demonstration recorders' slot records (recordings and rows stay)\n"
    "  --print WHAT       print one value and change nothing\n";

int Usage(const std::string& problem) {
    std::cerr << "qvsetup: " << problem << "\n" << kUsage;
    return 2;
}

// One line of standard input without its line end.
std::string ReadLine() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The first user's password: one line of standard input. A terminal types it
// twice with the echo off, and again when the two entries differ or the
// first is empty (three rounds, then an empty result).
std::string ReadPassword(const std::string& user) {
    termios saved{};
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0) return ReadLine();
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // The echo goes off (and stale type-ahead is dropped) before the prompt
    // shows, so nothing typed after the prompt is lost or shown.
    auto ask = [&](const std::string& prompt) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::cerr << prompt << std::flush;
        std::string line = ReadLine();
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
        return line;
    };
    for (int round = 0; round < 3 && std::cin; ++round) {
        const std::string first = ask("Password for " + user + ": ");
        if (first.empty()) {
            std::cerr << "qvsetup: an empty password is refused, type it again\n";
            continue;
        }
        if (ask("The same password again: ") == first) return first;
        std::cerr << "qvsetup: the two passwords differ, type them again\n";
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // What the installation step creates is private like the rest (0640, 0750).
    qv::platform::UsePrivateFileModes();
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cout << kUsage;
        return 0;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--storage" || arg == "--first-user") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--storage") options.storage = fs::absolute(value).lexically_normal();
            else options.firstUser = value;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--no-demo") {
            options.noDemo = true;
        } else if (arg == "--print") {
            constexpr std::string_view kValues[] = {"users",        "first-user", "storage",   "records-db",
                                                    "console-port", "recorders",  "records-db-problem"};
            constexpr const char* kValueList =
                "users, first-user, storage, records-db, console-port, recorders or records-db-problem";
            if (i + 1 >= args.size()) return Usage(std::string("--print needs ") + kValueList);
            const std::string& what = args[++i];
            if (std::find(std::begin(kValues), std::end(kValues), what) == std::end(kValues))
                return Usage("--print: '" + what + "' is not " + kValueList);
            options.print = what;
        } else if (arg.starts_with("--")) {
            return Usage("unknown option " + arg);
        } else if (options.root.empty()) {
            options.root = arg;
        } else {
            return Usage("more than one installation root given");
        }
    }
    if (options.root.empty()) return Usage("no installation root given");
    options.root = fs::absolute(options.root).lexically_normal();
    if (options.root.has_filename() == false) options.root = options.root.parent_path();
    if (options.print && (options.storage || options.firstUser || options.demo || options.noDemo))
        return Usage("--print changes nothing and takes no other option");
    if (options.demo && options.noDemo) return Usage("--demo and --no-demo exclude each other");

    const Layout layout{options.root, options.root / qv::kDataFolderName,
                        options.root / qv::kDataFolderName / qv::kSettingsDataFileName};
    if (options.print) return PrintValue(*options.print, layout);

    // The password is read and checked before anything is created.
    if (options.firstUser) {
        options.firstUserPassword = ReadPassword(*options.firstUser);
        if (options.firstUserPassword.empty()) {
            std::cerr << "qvsetup: an empty password is refused; give the first user's password on standard input\n";
            return 1;
        }
    }

    for (const Step& step : Steps()) {
        if (auto status = step.run(options, layout); !status) {
            std::cerr << "qvsetup: " << step.name << ": " << status.error().message << "\n";
            return 1;
        }
    }
    return 0;
}
