// The ZK and ZKX USB readers against the simulator's device model and a
// scripted device: reads, the no-data rule of the USB restart, the
// DeviceQuery exchange and the DeviceAnswerFile, network mode, and the
// close-out at device loss.
#include "service/capture/readers/zk/zk_reader.h"

#include <gtest/gtest.h>

#include "service/capture/readers/zkx/zkx_reader.h"
#include "tests/service/readers/zk/zk_fixture.h"

namespace qvservice::readers::test {
namespace {

// Each read returns the next scripted result; after the script, I/O error.
class ChunkDevice final : public ftdi::FtdiDevice {
public:
    struct Reply {
        Bytes bytes;
        ftdi::FtStatus status = ftdi::FtStatus::Ok;
    };
    std::deque<Reply> replies;
    std::vector<Bytes> writes;
    std::function<void(ChunkDevice&, const Bytes&)> onWrite;
    int resets = 0;

    ftdi::ReadResult Read(std::span<std::uint8_t> buffer) override {
        if (replies.empty()) return {ftdi::FtStatus::IoError, 0, 0};
        Reply r = std::move(replies.front());
        replies.pop_front();
        const std::size_t n = std::min(buffer.size(), r.bytes.size());
        std::copy_n(r.bytes.begin(), n, buffer.begin());
        return {r.status, n, 0};
    }
    ftdi::WriteResult Write(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        if (onWrite) onWrite(*this, writes.back());
        return {ftdi::FtStatus::Ok, bytes.size()};
    }
    ftdi::FtStatus SetBaudRate(std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetDataCharacteristics(ftdi::WordLength, ftdi::StopBits, ftdi::Parity) override {
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetUsbParameters(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus ResetDevice() override {
        ++resets;
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus Purge(bool, bool) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Close() override { return ftdi::FtStatus::Ok; }
    const std::string& serial() const override { return serial_; }

private:
    std::string serial_ = "chunks";
};

// A device host that still lists the device and allows a port restart.
class ListingHost final : public recording::DeviceHost {
public:
    std::vector<std::string> switches;
    bool IsAttached(std::string_view) override { return true; }
    bool NewerReaderRuns(std::string_view, std::uint64_t) override { return false; }
    bool TakeRestartTicket(std::string_view) override { return true; }
    void SetUsbPortState(std::string_view instance, int state) override {
        switches.push_back(std::string(instance) + " " + std::to_string(state));
    }
};

class RecordingRegistry final : public LineDeviceRegistry {
public:
    std::vector<std::string> calls;
    void StartSniffer() override { calls.push_back("StartSniffer"); }
    void AddLineDevice(const std::string& id, std::array<std::uint8_t, 4> ip) override {
        calls.push_back("AddLineDevice " + id + " " + qv::Ipv4Text(ip));
    }
    void WatchLineDevice(const std::string& id, std::array<std::uint8_t, 4> ip) override {
        calls.push_back("WatchLineDevice " + id + " " + qv::Ipv4Text(ip));
    }
};

std::vector<ChunkDevice::Reply> Blocks(const Bytes& stream) {
    std::vector<ChunkDevice::Reply> out;
    for (std::size_t at = 0; at + kZkReadBytes <= stream.size(); at += kZkReadBytes)
        out.push_back({Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                             stream.begin() + static_cast<std::ptrdiff_t>(at + kZkReadBytes))});
    return out;
}

class ZkReaderTest : public ZkTest {
protected:
    ZkReaderTest() : ZkTest("KOLVEN_ZK000001") {}
};

TEST_F(ZkReaderTest, RecordsEveryPairWithACallAndClosesOutItsRecordingsAtUnplugging) {
    const auto scenario = Parse(
        "device KOLVEN_ZK000001 ZK\n"
        "at 0.5 call 2 tone 440 -10 tone 620 -12\n"
        "at 1.0 call 6 tone 300 -10 tone 900 -12\n"
        "at 2.0 hangup 6\n"
        "at 5.0 end\n");
    {
        GetZKThread reader(context_, Device(scenario));
        reader.Execute(std::stop_token{});
    }
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 2u);
    ExpectCallAudio(recordings.at(32).at(0), CallsOf(scenario).at(1));
    // Line 2 (port 1, pair 2) was still in its call at the unplugging: its
    // file is finished with all audio up to the loss.
    ASSERT_EQ(recordings.at(12).size(), 1u);
    EXPECT_GT(recordings.at(12)[0].size(), 2u * 8000 * 4);
    EXPECT_EQ(ZkPresence(), '-');
    EXPECT_EQ(Count(Log(), "Устройство отключено"), 1u);
}

TEST_F(ZkReaderTest, ShortReadsAreDroppedWholeAndTheFramingGoesOn) {
    const Bytes stream = StreamOf(Parse("device KOLVEN_ZK000001 ZK\nat 0.1 call 1 tone 440 tone 620\nat 1 hangup 1\nat 3.5 end\n"));
    // 639 bytes of frames whose line-1 bytes would show in the recording.
    Bytes stray;
    while (stray.size() < 639) {
        std::array<qvsim::ZkLineBytes, qvsim::kZkLines> lines{};
        lines[0] = {0x11, 0x11};
        const auto f = qvsim::BuildZkFrame(lines);
        stray.insert(stray.end(), f.begin(), f.end());
    }
    stray.resize(639);

    auto run = [&](bool withStray) {
        for (const auto& e : fs::directory_iterator(TempData())) fs::remove(e.path());
        auto device = std::make_unique<ChunkDevice>();
        int n = 0;
        for (auto& block : Blocks(stream)) {
            device->replies.push_back(block);
            if (withStray && ++n % 7 == 0) device->replies.push_back({stray});
        }
        GetZKThread reader(context_, std::move(device));
        reader.Execute(std::stop_token{});
        return Recordings();
    };
    const auto clean = run(false);
    ASSERT_EQ(clean.size(), 1u);
    ASSERT_EQ(clean.count(11), 1u);
    EXPECT_EQ(run(true), clean);
}

TEST_F(ZkReaderTest, ThePortIsRestartedOnlyWhenNoEmptyReadCameSinceTheLastFullBlock) {
    const Bytes block(kZkReadBytes, 0xD5);
    struct Case {
        const char* name;
        std::vector<ChunkDevice::Reply> reads;
        bool restart;
    } cases[] = {
        {"loss after a full block", {{block}}, true},
        {"loss after an empty read", {{block}, {{}}}, false},
        {"an empty read, then a full block, then the loss", {{{}}, {block}}, true},
    };
    for (const auto& c : cases) {
        ListingHost host;
        context_.host = &host;
        auto device = std::make_unique<ChunkDevice>();
        device->replies.assign(c.reads.begin(), c.reads.end());
        ChunkDevice& d = *device;
        const std::size_t before = Count(Log(), "Ошибка.0 байт получено.Перезапуск usb...");
        const std::int64_t start = clock_.NowMs();
        GetZKThread reader(context_, std::move(device));
        reader.Execute(std::stop_token{});
        const bool empty = c.reads.size() > 1 || c.reads[0].bytes.empty();
        EXPECT_EQ(d.resets, empty ? 1 : 0) << c.name;
        EXPECT_EQ(Count(Log(), "Ошибка.0 байт получено.Перезапуск usb...") - before, empty ? 1u : 0u) << c.name;
        if (empty) {
            EXPECT_GE(clock_.NowMs() - start, kZkNoDataPauseMs) << c.name;
        }
        if (c.restart) {
            EXPECT_EQ(host.switches, (std::vector<std::string>{"USB\\VID_0403&PID_6001\\" + deviceId_ + " 0",
                                                               "USB\\VID_0403&PID_6001\\" + deviceId_ + " 1"}))
                << c.name;
        } else {
            EXPECT_TRUE(host.switches.empty()) << c.name;
        }
    }
    context_.host = &host_;
}

class ZkxReaderTest : public ZkTest {
protected:
    ZkxReaderTest() : ZkTest("KOLVEN_ZK0X0001") {}

    Bytes AnswerFile() {
        const std::string s = qv::test::ReadFileBytes(DeviceAnswerFilePath(DataFolder(), deviceId_));
        return Bytes(s.begin(), s.end());
    }
    static Bytes FileOf(const std::array<std::uint8_t, 27>& answer) {
        Bytes f(answer.begin(), answer.end());
        f.resize(32, 0);
        return f;
    }
    ZkxSettings NetworkSettings() {
        return ZkxSettings{deviceId_, DataFolder(), &handOver_, &clock_, qv::DeviceKind::ZKX};
    }

    RecordingRegistry registry_;
};

TEST_F(ZkxReaderTest, FirstPassKeepsTheAnswerAndTheStreamIsRecordedFromTheFirstSample) {
    // The call starts with the stream: its first samples arrive in the
    // exchange's read, around the answer, and must still be recorded.
    const auto scenario = Parse(
        "device KOLVEN_ZK0X0001 ZKX\n"
        "answer 1 192.168.0.30\n"
        "at 0 call 2 tone 440 -10 tone 620 -12\n"
        "at 1.0 call 7 tone 800 -10 tone 300 -10\n"
        "at 1.5 hangup 2\n"
        "at 2.5 hangup 7\n"
        "at 5.0 end\n");
    auto device = Device(scenario);
    SimDevice& d = *device;
    {
        GetZKXThread reader(context_, std::move(device), &registry_);
        reader.Execute(std::stop_token{});
        EXPECT_EQ(reader.mode(), 1);
        ASSERT_EQ(d.writes.size(), 1u);
        EXPECT_EQ(d.writes[0], Bytes(qv::kDeviceQuery.begin(), qv::kDeviceQuery.end()));
        EXPECT_EQ(d.readSizes[0], kZkxAnswerReadBytes);
        EXPECT_EQ(d.readSizes[1], kZkReadBytes);
        EXPECT_TRUE(d.closed);
    }
    EXPECT_EQ(AnswerFile(), FileOf(scenario.devices[0].answer.bytes));
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 2u);
    const auto calls = CallsOf(scenario);
    ExpectCallAudio(recordings.at(12).at(0), calls[0]);
    ExpectCallAudio(recordings.at(41).at(0), calls[1]);
    EXPECT_TRUE(registry_.calls.empty());
    EXPECT_EQ(ZkPresence(), '-');
}

TEST_F(ZkxReaderTest, NoAnswerOrAnIncompleteOneWritesNoAnswerFile) {
    {
        auto device = Device(Parse("device KOLVEN_ZK0X0001 ZKX\nanswer none\nat 1 end\n"));
        GetZKXThread reader(context_, std::move(device), &registry_);
        reader.Execute(std::stop_token{});
    }
    EXPECT_FALSE(fs::exists(DeviceAnswerFilePath(DataFolder(), deviceId_)));
    {
        auto device = std::make_unique<ChunkDevice>();
        device->onWrite = [](ChunkDevice& dev, const Bytes&) {
            Bytes reply{'A', 'N', 'S'};
            reply.resize(3 + 20, 0x01);
            dev.replies.push_front({reply});
        };
        GetZKXThread reader(context_, std::move(device), &registry_);
        reader.Execute(std::stop_token{});
        EXPECT_EQ(reader.mode(), 1);
    }
    EXPECT_FALSE(fs::exists(DeviceAnswerFilePath(DataFolder(), deviceId_)));
    EXPECT_EQ(Count(Log(), "Устройство не ответило на запрос параметров: файл ответа не записан"), 2u);
    EXPECT_TRUE(registry_.calls.empty());
}

TEST_F(ZkxReaderTest, NetworkModeRegistersOnceAndLossLeavesTheNetworkProcessorsFilesAlone) {
    // The network processor of the same recorder records a call of its own.
    ZKX network(NetworkSettings());
    const Bytes netStream =
        StreamOf(Parse("device KOLVEN_ZK0X0001 ZKX\nat 0 call 3 tone 440 tone 620\nat 3 end\n"));
    network.ProcessBlock(std::span<const std::uint8_t>(netStream.data(), netStream.size() / 2));
    ASSERT_TRUE(network.recorder().IsRecording(21));
    const fs::path networkFile = network.recorder().FilePath(21);

    auto device = Device(Parse("device KOLVEN_ZK0X0001 ZKX\nanswer 2 10.1.2.3\nat 4 end\n"));
    SimDevice& d = *device;
    {
        GetZKXThread reader(context_, std::move(device), &registry_);
        reader.Execute(std::stop_token{});
        EXPECT_EQ(reader.mode(), 2);
        EXPECT_EQ(d.resets, 0);
    }
    EXPECT_EQ(registry_.calls, (std::vector<std::string>{"StartSniffer", "AddLineDevice " + deviceId_ + " 10.1.2.3",
                                                         "WatchLineDevice " + deviceId_ + " 10.1.2.3"}));
    EXPECT_EQ(Count(Log(), "Ошибка.0 байт получено"), 0u);
    EXPECT_EQ(ZkPresence(), '-');

    // The network processor's file is still its own, growing under it.
    ASSERT_TRUE(fs::exists(networkFile));
    const auto before = fs::file_size(networkFile);
    network.ProcessBlock(std::span<const std::uint8_t>(netStream.data() + netStream.size() / 2, netStream.size() / 2));
    EXPECT_GT(fs::file_size(networkFile), before);
    EXPECT_TRUE(network.recorder().IsRecording(21));
}

UsbSettingsBlock SettingsBlock(std::uint8_t mode, qv::Ipv4 ip) {
    UsbSettingsBlock b{6, 5, 4, 3, 2, 1, 'P', 'R', 'O'};
    for (std::size_t i = 9; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
    std::copy(ip.begin(), ip.end(), b.begin() + 15);
    b[35] = mode;
    return b;
}

TEST_F(ZkxReaderTest, ASwitchToNetworkModeFinishesTheUsbRecordingsAtOnce) {
    const auto scenario = Parse(
        "device KOLVEN_ZK0X0001 ZKX\n"
        "at 0.5 call 5 tone 440 -10 tone 620 -12\n"
        "at 6 end\n");
    const UsbSettingsBlock block = SettingsBlock(2, {10, 9, 8, 7});
    auto device = Device(scenario);
    SimDevice& d = *device;
    bool asked = false;
    std::optional<bool> finishedAfterSwitch;
    ReaderSet readers;
    context_.readers = &readers;
    d.onRead = [&](double t) {
        if (t >= 2.0 && !asked) {
            // A write and a read together, as the control-file handler may ask.
            EXPECT_TRUE(readers.RequestWrite(qv::DeviceKind::ZKX, deviceId_, block));
            EXPECT_TRUE(readers.RequestRead(qv::DeviceKind::ZKX, deviceId_));
            asked = true;
        } else if (asked && !finishedAfterSwitch && t >= 2.5) {
            bool handedOver = false;
            EXPECT_TRUE(handOver_.Drain(std::chrono::seconds(5)));
            for (const auto& e : fs::directory_iterator(TempData()))
                handedOver = handedOver || e.path().filename().string()[0] == '0';
            finishedAfterSwitch = handedOver;
        }
    };
    {
        GetZKXThread reader(context_, std::move(device), &registry_);
        reader.Execute(std::stop_token{});
        // First pass: the query; on request: the block, then the query.
        ASSERT_EQ(d.writes.size(), 3u);
        EXPECT_EQ(d.writes[1], Bytes(block.begin(), block.end()));
        EXPECT_EQ(d.writes[2], Bytes(qv::kDeviceQuery.begin(), qv::kDeviceQuery.end()));
    }
    EXPECT_FALSE(readers.RequestRead(qv::DeviceKind::ZKX, deviceId_));
    ASSERT_TRUE(finishedAfterSwitch.has_value());
    EXPECT_TRUE(*finishedAfterSwitch);
    // The recorder answered with its new settings: block bytes 9..35.
    Bytes expected(block.begin() + 9, block.begin() + 36);
    expected.resize(32, 0);
    EXPECT_EQ(AnswerFile(), expected);
    EXPECT_EQ(registry_.calls, (std::vector<std::string>{"StartSniffer", "AddLineDevice " + deviceId_ + " 10.9.8.7",
                                                         "WatchLineDevice " + deviceId_ + " 10.9.8.7"}));
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings.count(31), 1u);
}

}  // namespace
}  // namespace qvservice::readers::test
