// The device number files import on a real folder: files renamed into place
// as the capture service writes them, read once, deleted, and kept as
// pending entries; files that are not its own are left alone.
#include "manager/numbers/ip_number_th.h"

#include <gtest/gtest.h>

#include "tests/manager/fixtures.h"

#include <ctime>

#include "common/ip_call_data_file.h"
#include "common/number_event_file.h"
#include "platform/fs/file_ops.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvmanager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::test::ReadFileBytes;
using qv::test::WaitUntil;

constexpr const char* kZm = "KOLVEN_ZM000045";
constexpr const char* kZwn = "KOLVEN_ZW000002";

class DeviceNumberImport : public ::testing::Test {
protected:
    void Put(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(qv::platform::WriteFileAtomically(service_ / name, bytes));
    }
    std::string NetworkCall(const std::string& a, const std::string& b, bool incoming, int line = 3) {
        auto bytes = qv::BuildIpCallDataFile({"05.03.2024 09 15 00", kZwn, line, a, b, incoming});
        EXPECT_TRUE(bytes);
        return bytes.value_or("");
    }
    SharedNumberLists::Groups Snapshot() {
        SharedNumberLists::Groups copy;
        lists_.Locked([&](SharedNumberLists::Groups& g) { copy = g; });
        return copy;
    }
    void StartImport() {
        import_ = std::make_unique<IpNumberTh>(service_, lists_, log_, 50ms);
        ASSERT_TRUE(WaitUntil([&] { return import_->watching(); }, 10s));
    }
    std::string Log() const { return ReadFileBytes(log_.path()); }

    qv::test::TempFolder folder_{"qvipnum"};
    fs::path service_ = folder_.path() / "QVService";
    SharedNumberLists lists_;
    ManagerLog log_{folder_.path()};
    std::unique_ptr<IpNumberTh> import_;
};

TEST_F(DeviceNumberImport, NetworkCallsAndLineNumbersArePutAndTheFilesDeleted) {
    fs::create_directories(service_);
    StartImport();
    Put("ipcalldatas1", NetworkCall("201", "34567", true));
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().ipCalls.size() == 1 && !fs::exists(service_ / "ipcalldatas1"); }, 10s));
    IpCallEntry call = Snapshot().ipCalls[0];
    EXPECT_EQ(call.startText, "05.03.2024 09 15 00");
    EXPECT_EQ(call.deviceId, kZwn);
    EXPECT_EQ(call.line, "03");
    EXPECT_EQ(call.numberA, "201");
    EXPECT_EQ(call.numberB, "34567");
    EXPECT_EQ(call.direction, "1");

    Put("ipcalldatas2", NetworkCall("202", "777", false));
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(service_ / "ipcalldatas2"); }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().ipCalls.at(0).numberA == "202"; }, 10s));
    ASSERT_EQ(Snapshot().ipCalls.size(), 1u);
    EXPECT_EQ(Snapshot().ipCalls[0].numberB, "777");
    EXPECT_EQ(Snapshot().ipCalls[0].direction, "0");

    const std::string number = qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 3, 5);
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
    Put(number, std::string("\x05i1234", 6));
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().zmNumbers.size() == 1 && !fs::exists(service_ / number); }, 10s));
    EXPECT_EQ(Snapshot().zmNumbers[0].deviceId, kZm);
    EXPECT_EQ(Snapshot().zmNumbers[0].line, "3");
    EXPECT_EQ(Snapshot().zmNumbers[0].number, "1234");
    EXPECT_EQ(Snapshot().zmNumbers[0].incoming, 1);
    // Each number keeps the time its file was written: the recordings of the
    // line are matched to them by it, so a later file of the same line waits
    // beside the earlier one instead of replacing it.
    EXPECT_GE(Snapshot().zmNumbers[0].writtenMs, before - 1000);
    EXPECT_LE(Snapshot().zmNumbers[0].writtenMs, static_cast<std::int64_t>(std::time(nullptr)) * 1000 + 1000);
    const std::string later = qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 3, 6);
    ASSERT_TRUE(qv::platform::WriteFileAtomically(service_ / (later + ".tmp"), qv::NumberFileContent("987", false)));
    fs::last_write_time(service_ / (later + ".tmp"), fs::file_time_type::clock::now() + 5s);
    fs::rename(service_ / (later + ".tmp"), service_ / later);
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().zmNumbers.size() == 2; }, 10s));
    EXPECT_EQ(Snapshot().zmNumbers[1].number, "987");
    EXPECT_EQ(Snapshot().zmNumbers[1].incoming, 0);
    EXPECT_GE(Snapshot().zmNumbers[1].writtenMs - Snapshot().zmNumbers[0].writtenMs, 4000);
    EXPECT_EQ(Snapshot().zmNumbers[0].number, "1234");

    // An outgoing call recognised before its first digit: the letter alone is
    // a number of its own (no digits yet), taken like any other.
    const std::string noDigits = qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 3, 7);
    Put(noDigits, qv::NumberFileContent("", false));
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(service_ / noDigits); }, 10s));
    ASSERT_TRUE(WaitUntil([&] {
        for (const ZmNumberEntry& e : Snapshot().zmNumbers)
            if (e.number.empty() && e.incoming == 0) return true;
        return false;
    }, 10s));
    EXPECT_EQ(Log().find(" Файл " + noDigits + " не принят"), std::string::npos) << Log();
}

TEST_F(DeviceNumberImport, OtherNamesStayAndIncompleteFilesAreDroppedWithALogLine) {
    fs::create_directories(service_);
    StartImport();
    const std::vector<std::string> others = {"ipx1", "ip1", qv::NumberEventFileName(qv::NumberEventKind::Ring, kZm, 2, 1),
                                             qv::NumberEventFileName(qv::NumberEventKind::LineEnd, kZm, 2, 1),
                                             "ipcalldatas100", "dchKOLVEN_ZS0001231"};
    for (const std::string& name : others) Put(name, NetworkCall("1", "2", false));
    std::string shortCall = NetworkCall("203", "888", false, 4);
    shortCall.pop_back();  // 106 bytes
    Put("ipcalldatas7", shortCall);
    const std::string letterOnly = qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 1, 9);
    Put(letterOnly, std::string("\x01\0", 2));  // its length byte, no direction letter
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(service_ / "ipcalldatas7") && !fs::exists(service_ / letterOnly); },
                          10s));
    ASSERT_TRUE(WaitUntil([&] { return Log().find(" Файл " + letterOnly + " не принят") != std::string::npos; }, 10s))
        << Log();
    EXPECT_NE(Log().find(" Файл ipcalldatas7 не принят: network call data file of 106 bytes"), std::string::npos) << Log();
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(service_ / name)) << name;
    EXPECT_TRUE(Snapshot().ipCalls.empty());
    EXPECT_TRUE(Snapshot().zmNumbers.empty());
}

TEST(SweepOrder, FilesOfOneTimeGoByTheirCounterInItsWrappingSequence) {
    using Time = fs::file_time_type;
    const Time t0 = Time::clock::now();
    const Time t1 = t0 + 1s;
    auto zm = [](int line, int counter) { return qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, line, counter); };
    auto zm4 = [](int counter) {
        return qv::NumberEventFileName(qv::NumberEventKind::Number, "KOLVEN_ZM400045", 1, counter);
    };
    struct Case {
        const char* what;
        std::vector<SweptFile> files;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"times first", {{t1, zm(2, 1)}, {t0, zm(2, 2)}}, {zm(2, 2), zm(2, 1)}},
        {"99 before 0 at the wrap", {{t0, zm(2, 0)}, {t0, zm(2, 99)}}, {zm(2, 99), zm(2, 0)}},
        {"98, 99, 0, 1", {{t0, zm(2, 1)}, {t0, zm(2, 0)}, {t0, zm(2, 99)}, {t0, zm(2, 98)}},
         {zm(2, 98), zm(2, 99), zm(2, 0), zm(2, 1)}},
        {"no wrap: 9 before 10", {{t0, zm(1, 10)}, {t0, zm(1, 9)}}, {zm(1, 9), zm(1, 10)}},
        {"each family its own sequence",
         {{t0, zm(1, 0)}, {t0, zm4(50)}, {t0, zm(1, 99)}, {t0, zm4(49)}},
         {zm(1, 99), zm(1, 0), zm4(49), zm4(50)}},
        {"network calls too", {{t0, "ipcalldatas0"}, {t0, "ipcalldatas97"}}, {"ipcalldatas97", "ipcalldatas0"}},
    };
    for (const Case& c : cases) {
        std::vector<SweptFile> files = c.files;
        OrderAsWritten(files);
        std::vector<std::string> names;
        for (const SweptFile& f : files) names.push_back(f.name);
        EXPECT_EQ(names, c.order) << c.what;
    }
}

TEST_F(DeviceNumberImport, AtTheWrapTheSweepKeepsTheWholeDialledNumber) {
    // Eleven digits dialled while the manager was away, one file per digit,
    // the counter passing 99 -> 0, every file of the same clock tick.
    fs::create_directories(service_);
    const std::string number = "84957776655";
    const auto tick = fs::file_time_type::clock::now() - 10s;
    for (std::size_t n = 1; n <= number.size(); ++n) {
        const int counter = static_cast<int>((95 + n) % 100);
        const std::string name = qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 2, counter);
        Put(name, qv::NumberFileContent(number.substr(0, n), false));
        fs::last_write_time(service_ / name, tick);
    }
    StartImport();
    ASSERT_TRUE(WaitUntil([&] { return fs::is_empty(service_); }, 10s));
    const auto numbers = Snapshot().zmNumbers;
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].number, number);
}

TEST_F(DeviceNumberImport, AGarbageNumberFileIsDroppedAndLogged) {
    fs::create_directories(service_);
    StartImport();
    const std::string random = qvtest::PseudoRandomBytes(300, 12345);
    struct Case {
        const char* what;
        std::string bytes;
        std::string why;
    };
    const Case cases[] = {
        {"300 random bytes", random, "number file of 300 bytes"},
        {"binary in the digits", std::string("\x05i12\x01\xff", 6), "not a digit"},
        {"no direction letter", std::string("\x04x123", 5), "not a direction letter"},
        {"letters", std::string("\x04oabc", 5), "not a digit"},
    };
    int counter = 20;
    for (const Case& c : cases) {
        const std::string name = qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 1, counter++);
        Put(name, c.bytes);
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(service_ / name); }, 10s)) << c.what;
        ASSERT_TRUE(WaitUntil([&] { return Log().find(" Файл " + name + " не принят: ") != std::string::npos; }, 10s))
            << c.what << Log();
        EXPECT_NE(Log().find(c.why), std::string::npos) << c.what << Log();
    }
    EXPECT_TRUE(Snapshot().zmNumbers.empty());
    // The recorder's own characters are taken.
    const std::string good = qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 1, 30);
    Put(good, qv::NumberFileContent("*12#ab9", false));
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().zmNumbers.size() == 1; }, 10s));
    EXPECT_EQ(Snapshot().zmNumbers[0].number, "*12#ab9");
}

TEST_F(DeviceNumberImport, FilesFromBeforeTheStartAndAFolderThatAppearsLater) {
    import_ = std::make_unique<IpNumberTh>(service_, lists_, log_, 50ms);  // no folder yet: logged, tried again
    ASSERT_TRUE(WaitUntil([&] { return Log().find("не отслеживается") != std::string::npos; }, 10s));
    EXPECT_FALSE(import_->watching());
    fs::create_directories(service_);
    ASSERT_TRUE(WaitUntil([&] { return import_->watching(); }, 10s));
    import_.reset();

    Put("ipcalldatas0", NetworkCall("201", "5", false));
    StartImport();
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().ipCalls.size() == 1; }, 10s));
    EXPECT_FALSE(fs::exists(service_ / "ipcalldatas0"));
}

}  // namespace
}  // namespace qvmanager
