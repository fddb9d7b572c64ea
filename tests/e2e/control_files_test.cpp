// Device control files end to end: qvservice reading two ZSX recorders that
// qvsim serves, and the files QVHttp would write into the service's folder.
// A parameter write reaches the simulated recorder as exactly the written
// block, followed by a query; the DeviceAnswerFile then holds the recorder's
// new answer and the control file is gone. A read request refreshes the
// answer file. Two files written at once are both served; names that are
// not control files stay untouched.
#include <cstdio>

#include "platform/fs/file_ops.h"
#include "tests/e2e/e1_fixture.h"

namespace qv::test {
namespace {

const std::string kFirst = "KOLVEN_ZS0X0001";
const std::string kSecond = "KOLVEN_ZS0X0002";

std::string Hex(const Bytes& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char h[4];
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", bytes[i]);
        text += h;
    }
    return text;
}

// A UsbDeviceSettings block: the head, "PRO", then the recorder's settings
// with its IPv4 address and mode 1 (it keeps streaming over USB).
Bytes SettingsBlock(std::uint8_t lastIpByte) {
    Bytes b{6, 5, 4, 3, 2, 1, 'P', 'R', 'O'};
    for (int i = 0; i < 40; ++i) b.push_back(static_cast<std::uint8_t>(0x20 + i));
    b[15] = 10, b[16] = 1, b[17] = 2, b[18] = lastIpByte;
    b[35] = 1;
    return b;
}
// What the recorder then answers, as the DeviceAnswerFile holds it.
std::string AnswerFileOf(const Bytes& block) {
    std::string file(block.begin() + 9, block.begin() + 36);
    file.resize(32, '\0');
    return file;
}

class ControlFilesTest : public E1ServiceTest {
protected:
    void Start() {
        const fs::path scenario = root_.root() / "two-zsx.scn";
        WriteFileBytes(scenario, "device " + kFirst + " ZSX\nanswer 1 192.168.0.20\n"
                                 "device " + kSecond + " ZSX\nanswer 1 192.168.0.21\nat 300 end\n");
        platform::SpawnOptions options;
        options.args = {"--log", (root_.root() / "sim.log").string(), bus_.string(), scenario.string()};
        options.stdoutPath = (root_.root() / "sim.out").string();
        options.stderrPath = (root_.root() / "sim.err").string();
        auto pid = platform::SpawnProcess(BuiltProgram("qvsim").string(), options);
        ASSERT_TRUE(pid);
        sim_ = ChildProcess(*pid);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_) && std::distance(fs::directory_iterator(bus_), {}) >= 2; },
                              kPatience));
        StartService({{"QV_FTDI_SIM", bus_.string()}});
        // The first pass of each reader queries its recorder.
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(Answer(kFirst)) && fs::exists(Answer(kSecond)); }, kPatience))
            << Log() << SimLog();
    }
    fs::path Answer(const std::string& id) const { return root_.DataFolder() / id; }
    fs::path Control(const std::string& name) const { return root_.ServiceFolder() / name; }
    // As QVHttp writes a shared file: a temporary name, then renamed into place.
    void WriteRenamed(const std::string& name, const Bytes& content) {
        ASSERT_TRUE(platform::WriteFileAtomically(Control(name), std::string(content.begin(), content.end())));
    }
    // Log lines of one recorder that hold `text`, by position in the log.
    std::vector<std::size_t> SimLines(const std::string& serial, const std::string& text) const {
        const std::string log = SimLog();
        std::vector<std::size_t> at;
        for (auto p = log.find(serial + ": " + text); p != std::string::npos; p = log.find(serial + ": " + text, p + 1))
            at.push_back(p);
        return at;
    }
    std::vector<std::size_t> Queries(const std::string& serial) const {
        return SimLines(serial, "host wrote 9 byte(s): 06 05 04 03 02 01 51 55 45");
    }
};

TEST_F(ControlFilesTest, WritesAndReadsReachTheRecordersAndRefreshTheirAnswerFiles) {
    Start();
    const std::vector<std::string> foreign{"cal" + kFirst + "0000", "stoprec" + kFirst.substr(0, 14),
                                           "stoprec" + kFirst + "1"};
    for (const auto& name : foreign) WriteRenamed(name, SettingsBlock(99));

    // Two parameter writes at once: one renamed into place, one written directly.
    const Bytes first = SettingsBlock(3), second = SettingsBlock(4);
    WriteRenamed("stoprec" + kFirst, first);
    WriteFileBytes(Control("stoprec" + kSecond), std::string(second.begin(), second.end()));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadFileBytes(Answer(kFirst)) == AnswerFileOf(first) &&
                   ReadFileBytes(Answer(kSecond)) == AnswerFileOf(second);
        },
        kPatience))
        << Log() << SimLog();
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(Control("stoprec" + kFirst)) && !fs::exists(Control("stoprec" + kSecond)); },
                          kPatience));
    for (const auto& [serial, block] : {std::pair{kFirst, first}, std::pair{kSecond, second}}) {
        const auto writes = SimLines(serial, "host wrote 49 byte(s): " + Hex(block));
        ASSERT_EQ(writes.size(), 1u) << serial << "\n" << SimLog();
        const auto queries = Queries(serial);
        EXPECT_TRUE(std::any_of(queries.begin(), queries.end(), [&](std::size_t q) { return q > writes[0]; }))
            << serial << ": no query after the write\n" << SimLog();
    }

    // A read request alone: the reader queries again and writes the file anew.
    const std::size_t queriesBefore = Queries(kFirst).size();
    fs::remove(Answer(kFirst));
    WriteFileBytes(Control("stoprer" + kFirst), std::string(15, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(Answer(kFirst)) == AnswerFileOf(first); }, kPatience))
        << Log() << SimLog();
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(Control("stoprer" + kFirst)); }, kPatience));
    EXPECT_GT(Queries(kFirst).size(), queriesBefore);
    EXPECT_EQ(SimLines(kFirst, "host wrote 49 byte(s)").size(), 1u) << "a read request sent a block";

    // Names that are not control files were neither read nor deleted.
    for (const auto& name : foreign) EXPECT_TRUE(fs::exists(Control(name))) << name;
    EXPECT_EQ(SimLines(kFirst, "host wrote 49 byte(s)").size() + SimLines(kSecond, "host wrote 49 byte(s)").size(), 2u);
}

}  // namespace
}  // namespace qv::test
