// qvsetup: the installation step. Creates in an installation root what a new
// installation is supplied with, and never replaces what is already there:
//
//   ROOT/QVService/  ROOT/QVHttpServer/  ROOT/QVManager/ (the DataFolder)
//   ROOT/QVManager/TempData/
//   ROOT/QVManager/ZS ZM ZK ZWN      the device slot files, every record free
//   ROOT/QVManager/data              default settings, no users (mode 0600)
//   ROOT/QVManager/sql server.ini    no SQL Server (mode 0600)
//   ROOT/QVManager/Language.db       the consoles' interface languages (table
//                                    TableLan), seeded with the built-in texts
//   ROOT/QVManager/Records.db        the records database (table `calls`
//                                    and its index), in the database folder
//                                    the settings name; the settings of a new
//                                    installation switch it on
//   ROOT/Storage/                    the default storage root
//
// Usage: qvsetup ROOT [--storage DIR] [--first-user NAME]
//   --storage DIR      sets the storage root in `data` and creates DIR.
//   --first-user NAME  adds the first user (the administrator, every right,
//                      every line) or resets it; the password is one line of
//                      standard input and is stored as a hash.
// There is no built-in user or password. Exit status 0 on success, 1 when a
// step fails, 2 for a usage error; messages name the file and the reason.
//
// The steps run in order; a new file of the installation is one more entry
// in the step list.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/calls_table.h"
#include "common/device_slot_file.h"
#include "common/language_table.h"
#include "common/password.h"
#include "common/root_folder.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "platform/fs/file_ops.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultStorageFolder = "Storage";
constexpr mode_t kSecretFileMode = 0600;
constexpr mode_t kSharedFileMode = 0644;

struct Options {
    fs::path root;
    std::optional<fs::path> storage;
    std::optional<std::string> firstUser;
    std::string firstUserPassword;
};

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
        {"records database", CreateRecordsDatabase},
        {"language store", CreateLanguageStore},
        {"settings options", ApplySettingsOptions},
    };
    return steps;
}

int Usage(const std::string& problem) {
    std::cerr << "qvsetup: " << problem << "\n"
              << "usage: qvsetup ROOT [--storage DIR] [--first-user NAME]\n"
              << "  the first user's password is read as one line from standard input\n";
    return 2;
}

// One line of standard input without its line end; the echo is off while a
// terminal types it.
std::string ReadPasswordLine(const std::string& user) {
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "Password for " << user << ": " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--storage" || arg == "--first-user") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--storage") options.storage = fs::absolute(value).lexically_normal();
            else options.firstUser = value;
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

    // The password is read and checked before anything is created.
    if (options.firstUser) {
        options.firstUserPassword = ReadPasswordLine(*options.firstUser);
        if (options.firstUserPassword.empty()) {
            std::cerr << "qvsetup: an empty password is refused; give the first user's password on standard input\n";
            return 1;
        }
    }

    const Layout layout{options.root, options.root / qv::kDataFolderName,
                        options.root / qv::kDataFolderName / qv::kSettingsDataFileName};
    for (const Step& step : Steps()) {
        if (auto status = step.run(options, layout); !status) {
            std::cerr << "qvsetup: " << step.name << ": " << status.error().message << "\n";
            return 1;
        }
    }
    return 0;
}
