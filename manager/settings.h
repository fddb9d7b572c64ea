// The record manager's settings: one immutable snapshot of what the server's
// SettingsDataFile `data` and SqlServerIni `sql server.ini` said at the last
// successful load. Readers take a shared_ptr to the current snapshot and keep
// using it for as long as they work on one recording, so a reload never
// changes or frees a value in use and no reader waits for a lock.
//
// How: LoadSettings reads both files; the new snapshot starts from the
// previous one, so a missing or unreadable file keeps the values it held.
// `data` is taken only when it decodes completely (a truncated or absurd file
// changes nothing). A missing `sql server.ini` is created with empty values.
//
// Limits: the users of `data` are kept but not used by the record manager.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"

namespace qvmanager {

namespace fs = std::filesystem;

struct Settings {
    bool dataLoaded = false;  // `data` has been read at least once
    qv::SettingsData data;    // every field of `data`
    qv::SqlServerSettings sql;
};

using SettingsSnapshot = std::shared_ptr<const Settings>;

// The current snapshot, replaced whole by the loader.
class SettingsStore {
public:
    SettingsStore() : current_(std::make_shared<const Settings>()) {}
    SettingsSnapshot Get() const { return current_.load(); }
    void Publish(SettingsSnapshot next) { current_.store(std::move(next)); }

private:
    std::atomic<SettingsSnapshot> current_;
};

// What one load found, besides the snapshot: problems worth a log line.
struct LoadReport {
    Settings settings;
    bool dataRead = false;          // `data` decoded completely this time
    std::vector<std::string> problems;
};

// One complete load from `dataFolder`, starting from `previous`.
LoadReport LoadSettingsFiles(const fs::path& dataFolder, const Settings& previous);

}  // namespace qvmanager
