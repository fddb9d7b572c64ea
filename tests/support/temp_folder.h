// A fresh folder per test under the system's temporary folder, named after the
// running test and removed when the test ends (kept when QV_KEEP_TEST_ROOT is set).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv::test {

// A path under the temporary folder no other test (nor another test process)
// uses: prefix, process id, test suite and test name. Nothing is created.
inline std::filesystem::path UniqueTestPath(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    for (char& c : name)
        if (c == '/') c = '_';
    return std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
}

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "qvtest") : path_(UniqueTestPath(prefix)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        if (std::getenv("QV_KEEP_TEST_ROOT")) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace qv::test
