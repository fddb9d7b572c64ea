// Announcements through the whole installation: a console asks the installed
// qvhttp (started by qvservice) to play a WAV file into line 2 of a ZM4 that
// qvsim serves; the next call on line 2 carries the message as announcement
// frames to the recorder. Deleting and replacing with eight empty paths then
// leave no announcement file.

#include "common/device_slot_file.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "platform/process/process.h"
#include "tests/e2e/console_service_fixture.h"

namespace qv::test {
namespace {

using namespace std::string_literals;

const std::string kZm4 = "KOLVEN_ZM400001";

std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }

class AnnouncementServiceTest : public ConsoleServiceTest {
protected:
    void SetUp() override {
        ConsoleServiceTest::SetUp();
        auto zm = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZM, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(zm) << zm.error().message;
        ASSERT_TRUE(zm->WriteText(0, SlotField::DeviceId, 0, kZm4));
        for (std::uint32_t line = 0; line < 4; ++line)
            ASSERT_TRUE(zm->WriteText(0, SlotField::LineName, line, "Z" + std::to_string(line + 1)));
    }

    // Line 2 rings once at 6 s and is answered at 8 s: time enough for the
    // console to log in and leave the announcement first.
    void Start() {
        const fs::path scenario = root_.root() / "zm4-line2.scn";
        WriteFileBytes(scenario, "device " + kZm4 + " ZM4\nanswer 1 192.168.0.30 01A000FF\n"
                                 "at 6.0 ring 2\nat 7.0 ringoff 2\nat 8.0 call 2 tone 600 -12\n"
                                 "at 12.0 hangup 2\nat 14.0 end\n");
        StartSim({"--host-bytes", (root_.root() / "host.bin").string(), bus_.string(), scenario.string()});
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_) && !fs::is_empty(bus_); }, kPatience));
        StartServiceAndServer();
        LogInAsAdmin();
    }
    std::string Request(const std::string& bytes) { return ConsoleServiceTest::Request(bytes, 20s); }
    fs::path Announcement(int n) const { return root_.DataFolder() / (kZm4 + "Line" + std::to_string(n)); }
};

TEST_F(AnnouncementServiceTest, AMessageForLine2IsPlayedIntoItsNextCallAndCanBeRemoved) {
    // The message: 100 bytes of audio after a 44-byte header.
    std::string wav(44, 'H');
    for (int n = 0; n < 100; ++n) wav += static_cast<char>(0x30 + n);
    const fs::path message = root_.root() / "message.wav";
    WriteFileBytes(message, wav);

    Start();
    EXPECT_EQ(Request(Command('1') + FieldBytes(kZm4, 30) + FieldBytes("2", 2) + FieldBytes("0", 2) +
                      FieldBytes(message.string(), 500)),
              "");
    ASSERT_TRUE(fs::exists(Announcement(2))) << HttpLog();
    EXPECT_EQ(sim_.Wait(kPatience), 0) << SimLog();

    // Frames for line 2 only (mask 2), carrying the message's audio in
    // line 2's place of each four-byte group.
    const std::string host = ReadFileBytes(root_.root() / "host.bin");
    const std::string head("\x06\x05\x04\x03\x02\x01\x56", 7);
    std::vector<std::string> frames;
    for (auto at = host.find(head); at != std::string::npos; at = host.find(head, at + 169))
        frames.push_back(host.substr(at, 169));
    ASSERT_FALSE(frames.empty()) << SimLog() << Log();
    ASSERT_EQ(frames[0].size(), 169u);
    for (const std::string& f : frames) EXPECT_EQ(static_cast<std::uint8_t>(f[8]), 0x02);
    for (std::size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(frames[0][9 + 4 * i + 1]), 0x30 + i) << i;
        EXPECT_EQ(frames[0][9 + 4 * i], '\0');
    }
    EXPECT_NE(SimLog().find("announcement counter 0 mask 2"), std::string::npos) << SimLog();
    EXPECT_EQ(SimLog().find("mask 1\n"), std::string::npos) << SimLog();

    // Deleting the message removes its file.
    EXPECT_EQ(Request(Command('2') + FieldBytes(kZm4, 30) + FieldBytes("2", 2)), "");
    EXPECT_FALSE(fs::exists(Announcement(2)));
    // Eight entries, then eight empty paths: all eight files come and go.
    std::string all = Command('4') + FieldBytes(kZm4, 30), none = all;
    for (int n = 1; n <= 8; ++n) {
        all += FieldBytes(std::to_string(n), 2) + FieldBytes(message.string(), 500);
        none += FieldBytes("0", 2) + FieldBytes("", 500);
    }
    EXPECT_EQ(Request(all), "");
    for (int n = 1; n <= 8; ++n) EXPECT_TRUE(fs::exists(Announcement(n))) << n;
    EXPECT_EQ(Request(none), "");
    for (int n = 1; n <= 8; ++n) EXPECT_FALSE(fs::exists(Announcement(n))) << n;
}

}  // namespace
}  // namespace qv::test
