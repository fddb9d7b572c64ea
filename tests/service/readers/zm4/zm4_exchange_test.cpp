// The ZM4 reader's exchange with a device that answers as a script says:
// the DeviceAnswerFile and offset.txt from a complete answer, the parameter
// write with FF and this reader's own offset (not what offset.txt holds by
// then), no write before the device's offset is known, mode 2 registration
// and the loss of a device in network mode.
#include <gtest/gtest.h>

#include <deque>

#include "tests/service/readers/zm4/zm4_fixture.h"

namespace qvservice::readers::test {
namespace {

class Zm4Device final : public ftdi::FtdiDevice {
public:
    std::deque<std::uint8_t> rx;
    std::vector<Bytes> writes;
    std::function<void(const Bytes&)> onWrite;
    std::function<void()> onEmptyRead;  // before an empty read returns
    ftdi::FtStatus endStatus = ftdi::FtStatus::Ok;
    bool closed = false;

    ftdi::FtStatus SetBaudRate(std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetDataCharacteristics(ftdi::WordLength, ftdi::StopBits, ftdi::Parity) override {
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetUsbParameters(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::ReadResult Read(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), rx.size());
        std::copy_n(rx.begin(), n, buffer.begin());
        rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(n));
        if (n > 0) return {ftdi::FtStatus::Ok, n, 0};
        if (onEmptyRead) onEmptyRead();
        return {endStatus, 0, 0};
    }
    ftdi::WriteResult Write(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        if (onWrite) onWrite(writes.back());
        return {ftdi::FtStatus::Ok, bytes.size()};
    }
    ftdi::FtStatus ResetDevice() override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Purge(bool, bool) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Close() override {
        closed = true;
        return ftdi::FtStatus::Ok;
    }
    const std::string& serial() const override { return serial_; }

private:
    std::string serial_ = "KOLVEN_ZM400001";
};

class FakeRegistry final : public LineDeviceRegistry {
public:
    int sniffers = 0;
    std::vector<std::string> added, watched;
    void StartSniffer() override { ++sniffers; }
    void AddLineDevice(const std::string& id, std::array<std::uint8_t, 4> ip) override {
        added.push_back(id + "@" + qv::Ipv4Text(ip));
    }
    void WatchLineDevice(const std::string& id, std::array<std::uint8_t, 4> ip) override {
        watched.push_back(id + "@" + qv::Ipv4Text(ip));
    }
};

const Bytes kQuery{0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 'Q', 'U', 'E'};

Bytes Answer(std::uint8_t mode, const Zm4Offset& offset) {
    Bytes a(32, 0);
    for (std::size_t i = 0; i < 6; ++i) a[i] = static_cast<std::uint8_t>(0x10 + i);
    a[6] = 192, a[7] = 168, a[8] = 0, a[9] = 30;
    a[26] = mode;
    std::copy(offset.begin(), offset.end(), a.begin() + 28);
    return a;
}

class Zm4ExchangeTest : public Zm4Test {
protected:
    void Answers(Zm4Device& d, const Bytes& answer) {
        d.rx.insert(d.rx.end(), {'A', 'N', 'S'});
        d.rx.insert(d.rx.end(), answer.begin(), answer.end());
    }
    static UsbSettingsBlock Block() {
        UsbSettingsBlock b{};
        const Bytes head{0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 'P', 'R', 'O'};
        std::copy(head.begin(), head.end(), b.begin());
        for (std::size_t i = 9; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
        return b;
    }
    std::string AnswerFile() { return qv::test::ReadFileBytes(DataFolder() / kZm4Id); }
    std::string OffsetFile() { return qv::test::ReadFileBytes(DataFolder() / "offset.txt"); }
};

TEST_F(Zm4ExchangeTest, ACompleteAnswerIsKeptWithItsOffset) {
    auto device = std::make_unique<Zm4Device>();
    Zm4Device& d = *device;
    const Bytes answer = Answer(1, {0x01, 0xA0, 0x00, 0xFF});
    d.onWrite = [&](const Bytes& w) {
        if (w == kQuery) Answers(d, answer);
    };
    d.endStatus = ftdi::FtStatus::IoError;
    GetZM4Thread reader(context_, std::move(device), nullptr);
    reader.Execute(std::stop_token{});
    EXPECT_EQ(AnswerFile(), std::string(answer.begin(), answer.end()));
    EXPECT_EQ(OffsetFile(), "01A000FF");
    EXPECT_EQ(reader.offset(), (Zm4Offset{0x01, 0xA0, 0x00, 0xFF}));
    EXPECT_EQ(reader.mode(), 1);
    // Lost: presence '-', closed.
    EXPECT_TRUE(d.closed);
    auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Read);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ReadByte(0, qv::SlotField::Presence).value_or(0), '-');
    EXPECT_NE(Log().find("Ошибка передачи данных."), std::string::npos);
}

TEST_F(Zm4ExchangeTest, AParameterWriteCarriesThisReadersOwnOffset) {
    auto device = std::make_unique<Zm4Device>();
    Zm4Device& d = *device;
    GetZM4Thread reader(context_, std::move(device), nullptr);
    int queries = 0;
    d.onWrite = [&](const Bytes& w) {
        if (w != kQuery) return;
        ++queries;
        Answers(d, Answer(1, {0x01, 0xA0, 0x00, 0xFF}));
        if (queries == 2) d.endStatus = ftdi::FtStatus::IoError;
    };
    bool asked = false;
    d.onEmptyRead = [&] {
        if (asked) return;
        asked = true;
        // Another ZM4 answered meanwhile: offset.txt holds its offset now.
        qv::test::WriteFileBytes(DataFolder() / "offset.txt", "0BADF00D");
        reader.RequestWrite(Block());
    };
    reader.Execute(std::stop_token{});
    ASSERT_EQ(queries, 2);
    ASSERT_EQ(d.writes.size(), 3u);
    UsbSettingsBlock expected = Block();
    expected[36] = 0xFF;
    expected[37] = 0x01, expected[38] = 0xA0, expected[39] = 0x00, expected[40] = 0xFF;
    EXPECT_EQ(d.writes[1], Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(d.writes[2], kQuery);
    EXPECT_EQ(OffsetFile(), "01A000FF");  // rewritten from this device's answer
}

TEST_F(Zm4ExchangeTest, NoWriteBeforeTheDevicesOffsetIsKnown) {
    auto device = std::make_unique<Zm4Device>();
    Zm4Device& d = *device;
    d.endStatus = ftdi::FtStatus::IoError;  // never answers
    GetZM4Thread reader(context_, std::move(device), nullptr);
    reader.RequestWrite(Block());
    reader.Execute(std::stop_token{});
    ASSERT_EQ(d.writes.size(), 1u);
    EXPECT_EQ(d.writes[0], kQuery);
    EXPECT_FALSE(fs::exists(DataFolder() / kZm4Id));
    EXPECT_FALSE(fs::exists(DataFolder() / "offset.txt"));
    EXPECT_NE(Log().find("Параметры не записаны в устройство"), std::string::npos) << Log();
}

TEST_F(Zm4ExchangeTest, NetworkModeRegistersAndALostDeviceIsWatched) {
    auto device = std::make_unique<Zm4Device>();
    Zm4Device& d = *device;
    d.onWrite = [&](const Bytes& w) {
        if (w == kQuery) Answers(d, Answer(2, {0, 0, 0, 1}));
    };
    int empty = 0;
    d.onEmptyRead = [&] {
        if (++empty == 2) d.endStatus = ftdi::FtStatus::IoError;
    };
    FakeRegistry registry;
    GetZM4Thread reader(context_, std::move(device), &registry);
    reader.Execute(std::stop_token{});
    EXPECT_EQ(reader.mode(), 2);
    EXPECT_EQ(registry.sniffers, 1);
    EXPECT_EQ(registry.added, std::vector<std::string>{std::string(kZm4Id) + "@192.168.0.30"});
    EXPECT_EQ(registry.watched, std::vector<std::string>{std::string(kZm4Id) + "@192.168.0.30"});
    // An empty read in network mode costs its wait without a log line or a reset.
    EXPECT_EQ(Log().find("0 байт получено"), std::string::npos);
}

}  // namespace
}  // namespace qvservice::readers::test
