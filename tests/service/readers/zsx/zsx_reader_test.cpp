// The ZSX reader's exchange with its recorder under pjunh947237 and its read
// loop, against a scripted device that answers the DeviceQuery.
#include "service/capture/readers/zsx/zsx_reader.h"

#include <gtest/gtest.h>

#include "sim/framing/zsx_framer.h"
#include "tests/service/readers/e1_fixture.h"

namespace qvservice::readers::test {
namespace {

class RecordingRegistry final : public LineDeviceRegistry {
public:
    std::vector<std::string> calls;
    void StartSniffer() override { calls.push_back("StartSniffer"); }
    void AddLineDevice(const std::string& id, std::array<std::uint8_t, 4> ip) override {
        calls.push_back("AddLineDevice " + id + " " + std::to_string(ip[0]) + "." + std::to_string(ip[3]));
    }
    void WatchLineDevice(const std::string& id, std::array<std::uint8_t, 4> ip) override {
        calls.push_back("WatchLineDevice " + id + " " + std::to_string(ip[0]) + "." + std::to_string(ip[3]));
    }
};

Bytes Answer(std::uint8_t mode, std::uint8_t lastIpByte = 20) {
    Bytes a{0x00, 0x4B, 0x4F, 0x4C, 0x56, 0x01, 192, 168, 0, lastIpByte, 0x00, 0x4B, 0x4F, 0x4C,
            0x56, 0x02, 192, 168, 0, 10, 0x12, 0x34, 0x13, 0x88, 0x13, 0x89, mode};
    return a;
}

Bytes IdleFrames(int n) {
    std::array<qvsim::ZsLinePair, qvsim::kZsLines> pairs;
    for (auto& p : pairs) p = {0x54, 0x54};
    Bytes s;
    for (int i = 0; i < n; ++i) {
        auto f = qvsim::BuildZsxFrame(pairs, 0x7E, 0x7E);
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

class ZsxReaderTest : public E1Test {
protected:
    ZsxReaderTest() : E1Test("KOLVEN_ZS0X0001") {}

    // A device that answers each query with `reply` (appended to its stream).
    std::unique_ptr<ScriptedDevice> Device(std::function<Bytes(const Bytes& written)> reply) {
        auto d = std::make_unique<ScriptedDevice>();
        d->onWrite = [reply](ScriptedDevice& dev, const Bytes& written) {
            if (written == Bytes(qv::kDeviceQuery.begin(), qv::kDeviceQuery.end())) {
                Bytes r = reply(written);
                dev.rx.insert(dev.rx.begin(), r.begin(), r.end());
            }
        };
        return d;
    }
    Bytes AnswerFile() {
        const std::string s = qv::test::ReadFileBytes(DeviceAnswerFilePath(DataFolder(), deviceId_));
        return Bytes(s.begin(), s.end());
    }
    static Bytes Ans(const Bytes& answer) {
        Bytes r{'A', 'N', 'S'};
        r.insert(r.end(), answer.begin(), answer.end());
        return r;
    }
    static Bytes FileOf(const Bytes& answer) {
        Bytes f(answer.begin(), answer.begin() + 27);
        f.resize(32, 0);
        return f;
    }

    RecordingRegistry registry_;
};

TEST_F(ZsxReaderTest, TheFirstPassQueriesAndKeepsTheAnswerInTheDeviceAnswerFile) {
    auto device = Device([](const Bytes&) { return Ans(Answer(1)); });
    ScriptedDevice& d = *device;
    {
        GetZSXThread reader(context_, std::move(device), &registry_);
        reader.Execute(std::stop_token{});
        EXPECT_EQ(reader.mode(), 1);
        ASSERT_EQ(d.writes.size(), 1u);
        EXPECT_EQ(d.writes[0], Bytes(qv::kDeviceQuery.begin(), qv::kDeviceQuery.end()));
        EXPECT_EQ(d.readSizes[0], kAnswerBufferBytes);
        EXPECT_EQ(d.readSizes[1], kZsxReadBytes);
        EXPECT_TRUE(d.closed);
    }
    EXPECT_EQ(AnswerFile(), FileOf(Answer(1)));
    EXPECT_TRUE(registry_.calls.empty());
    EXPECT_EQ(Count(Log(), "Ошибка передачи данных."), 1u);
}

TEST_F(ZsxReaderTest, ExchangeTable) {
    struct Case {
        const char* name;
        Bytes reply;
        bool file;
        Bytes fileBytes;
    } cases[] = {
        {"complete", Ans(Answer(1)), true, FileOf(Answer(1))},
        {"ANS twice: the first one counts", [] { Bytes a = Answer(1); a[0] = 'A'; a[1] = 'N'; a[2] = 'S'; return Ans(a); }(),
         true, [] { Bytes a = Answer(1); a[0] = 'A'; a[1] = 'N'; a[2] = 'S'; return FileOf(a); }()},
        {"no ANS", Bytes{1, 2, 3}, false, {}},
        {"short answer", [] { Bytes a = Ans(Answer(1)); a.resize(20); return a; }(), false, {}},
        {"answer behind stream bytes", [] { Bytes s = IdleFrames(3); Bytes a = Ans(Answer(1)); s.insert(s.end(), a.begin(), a.end()); return s; }(),
         true, FileOf(Answer(1))},
        {"answer behind more than one buffer of stream",
         [] { Bytes s = IdleFrames(6000); Bytes a = Ans(Answer(1)); s.insert(s.end(), a.begin(), a.end()); return s; }(),
         true, FileOf(Answer(1))},
        {"answer cut by the end of a full read",
         [] { Bytes s = IdleFrames(3750); s.resize(s.size() - 10); Bytes a = Ans(Answer(1)); s.insert(s.end(), a.begin(), a.end()); return s; }(),
         true, FileOf(Answer(1))},
    };
    for (const auto& c : cases) {
        fs::remove(DeviceAnswerFilePath(DataFolder(), deviceId_));
        auto device = Device([&](const Bytes&) { return c.reply; });
        GetZSXThread reader(context_, std::move(device), &registry_);
        reader.Execute(std::stop_token{});
        EXPECT_EQ(fs::exists(DeviceAnswerFilePath(DataFolder(), deviceId_)), c.file) << c.name;
        if (c.file) {
            EXPECT_EQ(AnswerFile(), c.fileBytes) << c.name;
        }
    }
    EXPECT_EQ(Count(Log(), "Устройство не ответило на запрос параметров"), 2u);
}

TEST_F(ZsxReaderTest, Mode2RegistersTheRecorderAndHandsItToThePresenceWatchWhenUsbFails) {
    auto device = Device([](const Bytes&) { return Ans(Answer(2, 77)); });
    GetZSXThread reader(context_, std::move(device), &registry_);
    reader.Execute(std::stop_token{});
    EXPECT_EQ(reader.mode(), 2);
    EXPECT_EQ(registry_.calls, (std::vector<std::string>{"StartSniffer", "AddLineDevice KOLVEN_ZS0X0001 192.77",
                                                         "WatchLineDevice KOLVEN_ZS0X0001 192.77"}));
}

TEST_F(ZsxReaderTest, AWriteIsSentThenQueriedAndTheFileHoldsOnlyWhatTheDeviceAnswered) {
    UsbSettingsBlock block{6, 5, 4, 3, 2, 1, 'P', 'R', 'O'};
    for (std::size_t i = 9; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    block[35] = 1;
    for (bool answers : {true, false}) {
        fs::remove(DeviceAnswerFilePath(DataFolder(), deviceId_));
        auto device = std::make_unique<ScriptedDevice>();
        ScriptedDevice& d = *device;
        d.onWrite = [&](ScriptedDevice& dev, const Bytes& written) {
            // The device takes the written parameters and answers with them.
            if (written.size() == 49) return;
            if (answers) {
                Bytes a(block.begin() + 9, block.begin() + 36);
                Bytes r = Ans(a);
                dev.rx.insert(dev.rx.begin(), r.begin(), r.end());
            }
        };
        GetZSXThread reader(context_, std::move(device), &registry_);
        reader.RequestWrite(block);  // together with the first pass's read request
        const std::int64_t before = clock_.NowMs();
        reader.Execute(std::stop_token{});
        ASSERT_GE(d.writes.size(), 2u);
        EXPECT_EQ(d.writes[0], Bytes(block.begin(), block.end()));
        EXPECT_EQ(d.writes[1], Bytes(qv::kDeviceQuery.begin(), qv::kDeviceQuery.end()));
        EXPECT_GE(clock_.NowMs() - before, kAfterWritePauseMs);
        if (answers) {
            Bytes expected(block.begin() + 9, block.begin() + 36);
            expected.resize(32, 0);
            EXPECT_EQ(AnswerFile(), expected);
        } else {
            EXPECT_FALSE(fs::exists(DeviceAnswerFilePath(DataFolder(), deviceId_)));
        }
    }
}

TEST_F(ZsxReaderTest, StreamBytesAroundTheAnswerAndShortReadsAreRecorded) {
    Configure({1});
    std::array<qvsim::ZsLinePair, qvsim::kZsLines> active;
    for (auto& p : active) p = {0x54, 0x54};
    active[0] = {0x70, 0x20};
    Bytes stream;
    for (int i = 0; i < 24000; ++i) {
        auto f = qvsim::BuildZsxFrame(active, 0x7E, 0x7E);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    auto device = Device([](const Bytes&) { return Ans(Answer(1)); });
    ScriptedDevice& d = *device;
    d.Queue(stream);
    d.Queue({0xFF, 0xFF, 1, 2, 3});  // the stream stops mid-frame: a short read
    {
        GetZSXThread reader(context_, std::move(device), &registry_);
        reader.Execute(std::stop_token{});
    }
    auto recordings = Recordings();
    ASSERT_EQ(recordings[1].size(), 1u);
    // Every whole frame but the 32 before the call was detected (the answer
    // sits before the first marker, so no frame is lost to it).
    EXPECT_EQ(recordings[1][0].size(), 2u * (24000 - 32));
}

TEST_F(ZsxReaderTest, TheControlFileHandlerReachesTheReaderByKindAndDeviceIdWhileItExists) {
    ReaderSet readers;
    context_.readers = &readers;
    {
        auto device = Device([](const Bytes&) { return Ans(Answer(1)); });
        GetZSXThread reader(context_, std::move(device), &registry_);
        EXPECT_TRUE(readers.RequestRead(qv::DeviceKind::ZSX, deviceId_));
        EXPECT_FALSE(readers.RequestRead(qv::DeviceKind::ZSX, "KOLVEN_ZS9X9999"));
        EXPECT_FALSE(readers.RequestRead(qv::DeviceKind::ZKX, deviceId_));
    }
    EXPECT_FALSE(readers.RequestRead(qv::DeviceKind::ZSX, deviceId_));
}

}  // namespace
}  // namespace qvservice::readers::test
