// The device page's recorder requests through the whole installation: the
// installed qvservice (which starts qvmanager and qvhttp) reading recorders
// that qvsim serves. A parameter write reaches the simulated ZSX as exactly
// the console's block, followed by a query, and is answered 01 00; a ZSX that
// never answers gives 00 00 after the wait even with an old answer file; a
// parameter read returns the recorder's answer at the console's offsets; and
// learning the idle values of the ZS trunk of zs-learn.scn answers its pair
// 2A D5.

#include <cstdio>
#include <future>

#include "common/device_slot_file.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "platform/process/process.h"
#include "tests/e2e/console_service_fixture.h"

namespace qv::test {
namespace {

using namespace std::string_literals;

const std::string kAnswering = "KOLVEN_ZS0X0001";
const std::string kSilent = "KOLVEN_ZS0X0002";
const std::string kTrunk = "KOLVEN_ZS000004";  // the recorder of zs-learn.scn

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }

std::string Hex(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char h[4];
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", static_cast<unsigned char>(bytes[i]));
        text += h;
    }
    return text;
}

// A UsbDeviceSettings block: the head, "PRO", then settings with mode 1 at
// byte 35 (the recorder keeps streaming over USB).
std::string SettingsBlock(std::uint8_t lastIpByte) {
    std::string b = "\x06\x05\x04\x03\x02\x01PRO";
    for (int i = 0; i < 40; ++i) b += static_cast<char>(0x20 + i);
    b[15] = 10, b[16] = 1, b[17] = 2, b[18] = static_cast<char>(lastIpByte);
    b[35] = 1;
    return b;
}

class DeviceServiceTest : public ConsoleServiceTest {
protected:
    void SetUp() override {
        ConsoleServiceTest::SetUp();
        // The trunk's record, with named lines, as the installation step leaves it.
        auto zs = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zs) << zs.error().message;
        ASSERT_TRUE(zs->WriteText(0, SlotField::DeviceId, 0, kTrunk));
        ASSERT_TRUE(zs->WriteText(0, SlotField::LineName, 0, "L1"));
    }

    void Start() {
        const fs::path scenario = root_.root() / "two-zsx.scn";
        WriteFileBytes(scenario, "device " + kAnswering + " ZSX\nanswer 1 192.168.0.20\n"
                                 "device " + kSilent + " ZSX\nanswer none\nat 120 end\n");
        StartSim({bus_.string(), SourcePath("sim/scenarios/zs-learn.scn").string(), scenario.string()});
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_) && std::distance(fs::directory_iterator(bus_), {}) >= 3; },
                              kPatience));
        StartServiceAndServer();
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_.DataFolder() / kAnswering); }, kPatience)) << Log() << SimLog();
        LogInAsAdmin();
    }
    // Positions in the simulator's log of one recorder's lines holding `text`.
    std::vector<std::size_t> SimLines(const std::string& serial, const std::string& text) const {
        const std::string log = SimLog();
        std::vector<std::size_t> at;
        for (auto p = log.find(serial + ": " + text); p != std::string::npos; p = log.find(serial + ": " + text, p + 1))
            at.push_back(p);
        return at;
    }
};

TEST_F(DeviceServiceTest, ParameterRequestsAndLearningGoThroughTheServiceToTheRecorders) {
    Start();
    // Learning runs while the trunk is idle: asked for first.
    auto learned = std::async(std::launch::async, [this] { return Request(Command('p') + FieldBytes(kTrunk, 30)); });

    // The service serves one recorder exchange at a time, and one with a
    // recorder that never answers holds the others up for seconds: the
    // silent recorder's first query is over before the answering recorder's
    // turn, and its write comes last.
    ASSERT_TRUE(WaitUntil([&] { return Count(kSilent + " - Устройство не ответило на запрос параметров") > 0; }, kPatience))
        << Log();
    const std::string block = SettingsBlock(7);
    EXPECT_EQ(Hex(Request(Command('y') + FieldBytes(kAnswering, 30) + block)), Hex("\x01\x00"s)) << Log();
    const auto writes = SimLines(kAnswering, "host wrote 49 byte(s): " + Hex(block));
    ASSERT_EQ(writes.size(), 1u) << SimLog();
    const auto queries = SimLines(kAnswering, "host wrote 9 byte(s): 06 05 04 03 02 01 51 55 45");
    EXPECT_TRUE(std::any_of(queries.begin(), queries.end(), [&](std::size_t q) { return q > writes[0]; }))
        << "no query after the block\n" << SimLog();

    // The read: 01, then bytes 6..31 of the recorder's answer, which is bytes
    // 9..35 of the block it took.
    std::string answer = block.substr(9, 27);
    answer.resize(32, '\0');
    std::string expected(45, '\0');
    expected[0] = 1;
    for (std::size_t i = 1; i <= 26; ++i) expected[i] = answer[i + 5];
    fs::last_write_time(root_.DataFolder() / kAnswering, fs::file_time_type::clock::now() - 1h);
    EXPECT_EQ(Hex(Request(Command('x') + FieldBytes(kAnswering, 30))), Hex(expected)) << Log() << SimLog();

    // A ZSX that never answers, with an answer file left from long ago.
    const fs::path oldAnswer = root_.DataFolder() / kSilent;
    WriteFileBytes(oldAnswer, std::string(32, '\x77'));
    fs::last_write_time(oldAnswer, fs::file_time_type::clock::now() - 1h);
    const std::string silentBlock = SettingsBlock(8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Hex(Request(Command('y') + FieldBytes(kSilent, 30) + silentBlock)), Hex("\x00\x00"s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(WaitUntil([&] { return !SimLines(kSilent, "host wrote 49 byte(s): " + Hex(silentBlock)).empty(); }, 10s))
        << SimLog();
    EXPECT_EQ(Hex(Request(Command('x') + FieldBytes(kSilent, 30))), Hex(std::string(45, '\0')));
    EXPECT_EQ(ReadFileBytes(oldAnswer), std::string(32, '\x77'));

    EXPECT_EQ(learned.get(), FieldBytes("42", 3) + FieldBytes("213", 3)) << Log();
}

}  // namespace
}  // namespace qv::test
