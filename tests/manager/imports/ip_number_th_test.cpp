// The device number files import on a real folder: files renamed into place
// as the capture service writes them, read once, deleted, and kept as
// pending entries; files that are not its own are left alone.
#include "manager/imports/ip_number_th.h"

#include <gtest/gtest.h>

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
    Put(number, std::string("\x05i1234", 6));
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().zmNumbers.size() == 1 && !fs::exists(service_ / number); }, 10s));
    EXPECT_EQ(Snapshot().zmNumbers[0].deviceId, kZm);
    EXPECT_EQ(Snapshot().zmNumbers[0].line, "3");
    EXPECT_EQ(Snapshot().zmNumbers[0].number, "1234");
    EXPECT_EQ(Snapshot().zmNumbers[0].incoming, 1);
    Put(qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 3, 6), qv::NumberFileContent("987", false));
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().zmNumbers.at(0).number == "987"; }, 10s));
    EXPECT_EQ(Snapshot().zmNumbers.size(), 1u);
    EXPECT_EQ(Snapshot().zmNumbers[0].incoming, 0);

    // An outgoing call recognised before its first digit: the letter alone
    // replaces the line's earlier number, so no older number is left for it.
    const std::string noDigits = qv::NumberEventFileName(qv::NumberEventKind::Number, kZm, 3, 7);
    Put(noDigits, qv::NumberFileContent("", false));
    ASSERT_TRUE(WaitUntil([&] { return Snapshot().zmNumbers.at(0).number.empty(); }, 10s));
    EXPECT_EQ(Snapshot().zmNumbers.size(), 1u);
    EXPECT_EQ(Snapshot().zmNumbers[0].incoming, 0);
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
