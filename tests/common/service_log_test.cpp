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

TEST_F(ServiceLogTest, AMessageWithALineBreakStaysOneEscapedLine) {
    const ServiceLog log(dir_ / "QVHttp.log", 1, FixedTime);
    ASSERT_TRUE(log.Write(" Вход не выполнен: пользователь \"x\n17.03.2024 09:15:00 forged\""));
    ASSERT_TRUE(log.Write("KOLVEN\r", "a\x1b[2Jb"));
    EXPECT_EQ(qv::test::ReadFileBytes(log.path()),
              "17.03.2024 09:15:00 Вход не выполнен: пользователь \"x\\n17.03.2024 09:15:00 forged\"\n"
              "17.03.2024 09:15:00 KOLVEN\\r - a\\x1B[2Jb\n");
}

TEST_F(ServiceLogTest, AFullLogIsRotatedKeepingItsLastFiles) {
    ServiceLog::Rotation rotation;
    rotation.maxBytes = 1000;
    rotation.kept = 3;
    const ServiceLog log(dir_ / "QVHttp.log", rotation, 1, FixedTime);
    const std::string message = " " + std::string(78, 'x');  // 19 + 80 + 1 = 100 bytes a line
    for (int i = 0; i < 55; ++i) ASSERT_TRUE(log.Write(message + std::to_string(i % 10)));
    // A file is rotated once it holds ten lines: lines 51 to 55 are current,
    // 41 to 50 in ".1", 31 to 40 in ".2", 21 to 30 in ".3"; the first twenty are gone.
    const auto read = [&](const std::string& name) { return qv::test::ReadFileBytes(dir_ / name); };
    EXPECT_EQ(read("QVHttp.log").size(), 500u);
    EXPECT_TRUE(read("QVHttp.log").ends_with(message + "4\n"));
    for (const char* rotated : {"QVHttp.log.1", "QVHttp.log.2", "QVHttp.log.3"}) {
        EXPECT_EQ(read(rotated).size(), 1000u) << rotated;
        EXPECT_TRUE(read(rotated).starts_with("17.03.2024 09:15:00" + message + "0\n")) << rotated;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "QVHttp.log.4"));
}

TEST_F(ServiceLogTest, TheDefaultRotationIsTenMegabytesFiveKept) {
    const ServiceLog::Rotation rotation;
    EXPECT_EQ(rotation.maxBytes, 10u * 1024 * 1024);
    EXPECT_EQ(rotation.kept, 5);
}
