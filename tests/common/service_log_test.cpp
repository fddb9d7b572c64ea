#include "common/service_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

using namespace qv;

namespace {

// 17.03.2024 09:15:00 local time.
std::time_t FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 17;
    t.tm_hour = 9;
    t.tm_min = 15;
    t.tm_sec = 0;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class ServiceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qv::test::UniqueTestPath("qv-log");
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

}  // namespace

TEST_F(ServiceLogTest, LinesOfTheThreeForms) {
    const ServiceLog log(dir_ / "QVService.log", 1, FixedTime);
    ASSERT_TRUE(log.Write("KOLVEN_ZS000123", "Устройство отключено"));
    ASSERT_TRUE(log.Write(" Ошибка конвертера zm-1 код 5"));
    ASSERT_TRUE(log.WriteRaw("201                 7                   5123                "));
    EXPECT_EQ(qv::test::ReadFileBytes(log.path()),
              "17.03.2024 09:15:00 KOLVEN_ZS000123 - Устройство отключено\n"
              "17.03.2024 09:15:00 Ошибка конвертера zm-1 код 5\n"
              "201                 7                   5123                \n");
}

TEST_F(ServiceLogTest, ConcurrentWritersNeverInterleaveLines) {
    const ServiceLog log(dir_ / "QVManager.log");
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string message = "поток " + std::to_string(t) + " " + std::string(300, 'a' + t);
            for (int i = 0; i < kLines; ++i) EXPECT_TRUE(log.Write("KOLVEN_ZM400012", message));
        });
    }
    for (auto& t : threads) t.join();

    std::istringstream in(qv::test::ReadFileBytes(log.path()));
    const std::regex line(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d KOLVEN_ZM400012 - поток (\d) ([a-h])\2{299})");
    int count = 0;
    for (std::string l; std::getline(in, l); ++count) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 80);
        EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(ServiceLogTest, AnUnwritableLogIsReported) {
    const ServiceLog missingFolder(dir_ / "no such folder" / "QVService.log", 3, FixedTime);
    EXPECT_FALSE(missingFolder.Write("KOLVEN_ZS000123", "x"));

    std::filesystem::create_directory(dir_ / "QVService.log");  // a folder where the file should be
    const ServiceLog folder(dir_ / "QVService.log", 1, FixedTime);
    EXPECT_FALSE(folder.Write("x"));
}

TEST(ServiceLogLine, Format) {
    EXPECT_EQ(FormatLogLine(FixedTime(), "KOLVEN_ZS000123", "Ошибка."),
              "17.03.2024 09:15:00 KOLVEN_ZS000123 - Ошибка.\n");
    EXPECT_EQ(FormatLogLine(FixedTime(), " Нет новой записи"), "17.03.2024 09:15:00 Нет новой записи\n");
}
