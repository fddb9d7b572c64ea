// A storage root with day folders of stored recordings (small bodies, a real
// trailer with its keep mark), their CallsTable rows in Records.db, an
// injected today and filesystem size, for the retention tests.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "common/calls_table.h"
#include "common/record_trailer.h"
#include "manager/retention/delete_file_th.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager::test {

namespace fs = std::filesystem;

// Local noon of a date, as the wall clock gives it.
inline std::time_t LocalNoon(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class RetentionFixture {
public:
    RetentionFixture() {
        fs::create_directories(voiceData());
        fs::create_directories(locks());
        Publish(true);
        table_ = std::make_unique<qv::CallsTable>(
            std::move(*qv::CallsTable::Open(qv::RecordsDbPath(dir_.path()), qv::CallsTable::OpenMode::Create)));
    }

    fs::path storage() const { return dir_.path() / "Storage"; }
    fs::path voiceData() const { return storage() / "VoiceData"; }
    fs::path locks() const { return dir_.path() / ".locks"; }
    fs::path dataFolder() const { return dir_.path(); }
    qv::CallsTable& table() { return *table_; }
    ManagerLog& log() { return log_; }
    SettingsStore& settings() { return settings_; }
    CallRowWriter& rows() { return rows_; }
    qv::platform::ManualClock& clock() { return clock_; }

    void Publish(bool database) {
        Settings s;
        s.dataLoaded = true;
        s.data.storageRoot = storage().string();
        s.data.databaseInUse = database ? 1 : 0;
        s.data.databaseFolder = dir_.path().string();
        settings_.Publish(std::make_shared<const Settings>(s));
    }

    // A stored recording "<line><hhmmss>.wav" of `bodyBytes` bytes plus the
    // trailer with `mark`, and its row (NOTAUTODEL from `rowKept`).
    fs::path Add(const std::string& day, const std::string& line, const std::string& hhmmss, char mark = 'I',
                 std::size_t bodyBytes = 1000, bool rowKept = false) {
        const fs::path folder = voiceData() / day;
        fs::create_directories(folder);
        std::string trailer = qv::StoredTrailerBytes("incoming", "201", "5123");
        trailer[0] = mark;
        const fs::path file = folder / (line + hhmmss + ".wav");
        qv::test::WriteFileBytes(file, std::string(bodyBytes, 'a') + trailer);
        qv::CallRow row;
        row.co = line;
        row.date = day;
        row.time = hhmmss.substr(0, 2) + ":" + hhmmss.substr(2, 2) + ":" + hhmmss.substr(4, 2);
        row.length = "00:00:10";
        row.notAutoDel = rowKept ? 1 : 0;
        EXPECT_TRUE(table_->InsertAll({row}));
        return file;
    }

    bool HasRow(const std::string& day, const std::string& line, const std::string& hhmmss) {
        return table_
            ->Exists({day, hhmmss.substr(0, 2) + ":" + hhmmss.substr(2, 2) + ":" + hhmmss.substr(4, 2), line})
            .value_or(false);
    }

    RetentionDeps Deps(std::uint64_t capacity = 0) {
        RetentionDeps deps;
        deps.log = &log_;
        deps.lockFolder = locks();
        deps.clock = &clock_;
        deps.capacity = [capacity](const fs::path&) -> qv::Result<std::uint64_t> {
            if (capacity == 0) return qv::Fail("no drive size");
            return capacity;
        };
        deps.settings = [this] { return settings_.Get(); };
        deps.rows = &rows_;
        return deps;
    }

    RetentionPasses Passes(std::int32_t days, std::int32_t quota, std::uint64_t capacity = 0) {
        return RetentionPasses(RetentionParams{days, quota, storage()}, Deps(capacity));
    }

    std::string Log() { return qv::test::ReadFileBytes(log_.path()); }

private:
    qv::test::TempFolder dir_;
    SettingsStore settings_;
    ManagerLog log_{dir_.path()};
    CallRowWriter rows_{log_};
    qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Advances, 0, LocalNoon(2024, 3, 17)};
    std::unique_ptr<qv::CallsTable> table_;
};

}  // namespace qvmanager::test
