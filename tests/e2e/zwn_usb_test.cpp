// qvservice reading a ZWN recorder on USB served by qvsim: the answer file
// is the simulated answer, the forwarded SIP call is recorded under the
// recorder's DeviceId with its numbers in an IpCallDataFile for the record
// manager and one for the console server, and handed over when the recorder
// is unplugged, which is logged and marks its slot absent.
#include "tests/e2e/e1_fixture.h"

#include "common/ip_call_data_file.h"
#include "common/wav_header.h"
#include "platform/fs/file_ops.h"

#include <cstdio>

namespace qv::test {
namespace {

using ZwnUsbTest = E1ServiceTest;

TEST_F(ZwnUsbTest, TheForwardedCallIsRecordedAndHandedOverAtUnplug) {
    const std::string id = "KOLVEN_ZWN00300";
    {
        auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZWN, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, SlotField::DeviceId, 0, id));
        ASSERT_TRUE(f->WriteByte(0, SlotField::Presence, 0, '+'));
    }
    StartWithScenario("sim/scenarios/zwn-usb-call.scn");
    auto handedOver = [&] {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(root_.TempData()))
            if (e.path().filename().string()[0] == '0') files.push_back(e.path());
        return files;
    };
    ASSERT_TRUE(WaitUntil([&] { return !handedOver().empty(); }, std::chrono::seconds(60))) << Log() << SimLog();
    EXPECT_EQ(sim_.Wait(kPatience), 0);

    const auto files = handedOver();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_NE(name.find(" KOLVEN_ZWN00300 - 1.wav"), std::string::npos) << name;
    ExpectSipCallAudio(ReadFileBytes(files[0]));

    // The call's numbers, 201 calling 305, for the recording's start and line:
    // the SIP call's INVITE has no media address, so the console server's
    // copy is written at once as well.
    for (const fs::path& folder : {root_.ServiceFolder(), root_.HttpFolder()}) {
        SCOPED_TRACE(folder.string());
        std::vector<IpCallData> calls;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (!IsIpCallDataFileName(e.path().filename().string())) continue;
            auto call = ParseIpCallDataFile(ReadFileBytes(e.path()));
            ASSERT_TRUE(call) << e.path() << ": " << call.error().message;
            calls.push_back(*call);
        }
        // Each direction's stream may report it (the INVITE's and the
        // answer's media ports are two call entries); the numbers are the same.
        ASSERT_FALSE(calls.empty()) << "no IpCallDataFile";
        EXPECT_LE(calls.size(), 2u);
        for (const IpCallData& call : calls) {
            EXPECT_EQ(call.startText, name.substr(1, 19));
            EXPECT_EQ(call.deviceId, id);
            EXPECT_EQ(call.line, 1);
            EXPECT_EQ(call.numberA, "201");
            EXPECT_EQ(call.numberB, "305");
            EXPECT_FALSE(call.incoming);
        }
    }

    const auto answer = qvsim::DefaultZwnAnswer(id);
    std::string expected(answer.begin(), answer.begin() + 206);
    expected[6] = static_cast<char>(192);
    expected[7] = static_cast<char>(168);
    expected[8] = 0;
    expected[9] = 30;
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / id), expected);
    EXPECT_NE(SimLog().find("host wrote 13 byte(s): 00 01 02 03 04 05 06 07 51 55 45 52 59"), std::string::npos)
        << SimLog();

    ASSERT_TRUE(WaitUntil([&] { return Log().find(id + " - Ошибка передачи данных.") != std::string::npos; }, kPatience))
        << Log();
    auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZWN, DeviceSlotFile::Access::Read);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ReadByte(0, SlotField::Presence).value_or(0), '-');
}

// A parameter write ordered by a control file goes to the recorder as
// 00..07 and block bytes 0..44, the QUERY follows, and the recorder's
// answer, carrying the written parameters back, becomes the answer file.
TEST_F(ZwnUsbTest, AControlFileWriteReachesTheRecorderAndItsAnswerIsKept) {
    const std::string id = "KOLVEN_ZWN00300";
    {
        auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZWN, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, SlotField::DeviceId, 0, id));
    }
    StartWithScenario("sim/scenarios/zwn-usb-call.scn");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_.DataFolder() / id); }, kPatience)) << Log() << SimLog();

    // As QVHttp writes it: 00..07, then the 245-byte parameter block, which
    // keeps the recorder's hardware address and mode 1.
    std::string request("\x00\x01\x02\x03\x04\x05\x06\x07", 8);
    std::string block(245, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(0x30 + i % 64);
    const std::string mac("\x00\x4B\x4F\x49\x01\x2C", 6);
    block.replace(0, 6, mac);
    block[20] = 1;
    request += block;
    ASSERT_TRUE(platform::WriteFileAtomically(root_.ServiceFolder() / ("stoprec" + id), request));

    std::string written = "host wrote 53 byte(s): 00 01 02 03 04 05 06 07";
    for (std::size_t i = 0; i < 45; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(block[i]));
        written += hex;
    }
    ASSERT_TRUE(WaitUntil([&] { return SimLog().find(written) != std::string::npos; }, std::chrono::seconds(20))) << SimLog();
    // The QUERY follows the write (500 ms later).
    EXPECT_TRUE(WaitUntil([&] {
        const std::string log = SimLog();
        return log.find("host wrote 13 byte(s): 00 01 02 03 04 05 06 07 51 55 45 52 59", log.find(written)) != std::string::npos;
    }, kPatience)) << SimLog();
    // The answer now holds the written parameters in bytes 0..40.
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(root_.DataFolder() / id).substr(0, 41) == block.substr(0, 41); },
                          kPatience))
        << Log();
    EXPECT_EQ(ReadFileBytes(root_.DataFolder() / id).size(), 206u);
    EXPECT_FALSE(fs::exists(root_.ServiceFolder() / ("stoprec" + id)));
    EXPECT_EQ(sim_.Wait(kPatience), 0);
}

}  // namespace
}  // namespace qv::test
