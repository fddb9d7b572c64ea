// A test fixture for the mover: an installation root of its own (data folder,
// TempData, storage root, lock folder), the mover's collaborators, and a
// settings snapshot a test changes with SetSettings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "manager/call_info_writer.h"
#include "manager/manager_log.h"
#include "manager/record_store.h"
#include "manager/settings.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {

class MoverFixture : public ::testing::Test {
protected:
    // `durable`: the store flushes what it writes to the disk.
    explicit MoverFixture(bool durable = true) : store_{temp_, base_ / ".locks", durable} {}

    void SetUp() override {
        std::filesystem::create_directories(temp_);
        std::filesystem::create_directories(storage_);
        std::filesystem::create_directories(base_ / ".locks");
        SetSettings([](qv::SettingsData&) {});
    }
    // Empties the root; a test that runs several cases calls TearDown and SetUp between them.
    void TearDown() override { std::filesystem::remove_all(base_); }

    // Settings the fixture's tests start from, before each test's own change.
    virtual void BaseSettings(qv::SettingsData&) {}

    void SetSettings(const std::function<void(qv::SettingsData&)>& change) {
        Settings s;
        s.dataLoaded = true;
        s.data.storageRoot = storage_.string();
        s.data.minimumLength = 1;
        BaseSettings(s.data);
        change(s.data);
        settings_.Publish(std::make_shared<const Settings>(s));
    }

    std::filesystem::path Day(const std::string& digits = "20240305") const {
        return storage_ / "VoiceData" / digits;
    }
    std::string Log() const { return qv::test::ReadFileBytes(data_ / "QVManager.log"); }

    qv::test::TempFolder tmp_{"qv-mover"};
    std::filesystem::path base_ = tmp_.path(), data_ = base_ / "QVManager", temp_ = data_ / "TempData",
                          storage_ = base_ / "storage";
    SettingsStore settings_;
    ManagerLog log_{data_};
    RecordStore store_;
    CallInfoWriter callInfo_{temp_, base_ / ".locks"};
};

}  // namespace qvmanager
