// The ZWN USB reader against a scripted recorder: the answer file, a call
// over USB recorded under the reader's DeviceId and handed over at unplug,
// mode 2 (USB data dropped, the network side registered), the write that is
// not confirmed, and a stray "ANS" in the stream.
#include <gtest/gtest.h>

#include <deque>

#include "common/device_slot_file.h"
#include "platform/fs/file_ops.h"
#include "service/network/zwn_reader.h"
#include "tests/service/network/network_fixture.h"

namespace qvservice::network::test {
namespace {

namespace ftdi = qv::platform::ftdi;

const Bytes kQuery{0, 1, 2, 3, 4, 5, 6, 7, 'Q', 'U', 'E', 'R', 'Y'};
const Bytes kSep{0x0A, 0xFF, 0x0A, 0xFF, 0x0A};

Bytes Answer(std::uint8_t mode, std::uint8_t fill) {
    Bytes a(kZwnAnswerBytes, fill);
    const Bytes mac{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};
    std::copy(mac.begin(), mac.end(), a.begin());
    a[20] = mode;
    return a;
}

// A recorder on USB whose reads come from a script. A query is answered
// with `answer` (none when empty) in the next read.
class ScriptedZwn final : public ftdi::FtdiDevice {
public:
    std::deque<Bytes> reads;     // one entry per read; empty deque: unplugged
    Bytes answer;                // "ANS" + answer after a query
    Bytes noise;                 // sent before the answer
    std::vector<Bytes> writes;
    std::function<void(int)> onRead;  // read number (from 0)
    int resets = 0;

    ftdi::ReadResult Read(std::span<std::uint8_t> buffer) override {
        if (onRead) onRead(readCount_);
        ++readCount_;
        if (reads.empty()) return {ftdi::FtStatus::IoError, 0, 0};
        Bytes next = std::move(reads.front());
        reads.pop_front();
        const std::size_t n = std::min(next.size(), buffer.size());
        std::copy_n(next.begin(), n, buffer.begin());
        if (n < next.size()) reads.push_front(Bytes(next.begin() + static_cast<std::ptrdiff_t>(n), next.end()));
        return {ftdi::FtStatus::Ok, n, 0};
    }
    ftdi::WriteResult Write(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        if (writes.back() == kQuery) {
            Bytes reply = noise;
            if (!answer.empty()) {
                reply.insert(reply.end(), {'A', 'N', 'S'});
                reply.insert(reply.end(), answer.begin(), answer.end());
            }
            reads.push_front(reply);
        }
        return {ftdi::FtStatus::Ok, bytes.size()};
    }
    ftdi::FtStatus SetBaudRate(std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetDataCharacteristics(ftdi::WordLength, ftdi::StopBits, ftdi::Parity) override { return ftdi::FtStatus::Ok; }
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
    std::string serial_ = kZwnId;
    int readCount_ = 0;
};

// One compact packet of the USB stream: RTP A-law from port `from` to `to`.
Bytes UsbRtp(std::uint16_t from, std::uint16_t to, std::uint8_t fill, std::size_t audio = 160) {
    Bytes p(10, 0);
    p[2] = from >> 8;
    p[3] = from & 0xFF;
    p[4] = to >> 8;
    p[5] = to & 0xFF;
    const std::size_t length = 8 + 12 + audio;
    p[6] = static_cast<std::uint8_t>(length >> 8);
    p[7] = static_cast<std::uint8_t>(length & 0xFF);
    p.push_back(0x80);
    p.push_back(8);
    p.resize(22, 0);
    p.resize(22 + audio, fill);
    const Bytes trailer{10, 0, 0, 1, 10, 0, 0, 2};
    p.insert(p.end(), trailer.begin(), trailer.end());
    return p;
}

// A two-way call of `seconds` seconds as USB reads (a separator before each packet).
Bytes CatBytes(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::deque<Bytes> UsbCall(int seconds, std::size_t audio = 160) {
    std::deque<Bytes> reads;
    reads.push_back(CatBytes({kSep, Bytes(40, 0x99)}));  // cut by the start of the reading
    for (int n = 0; n < seconds * 8000 / static_cast<int>(audio); ++n) {
        reads.push_back(CatBytes({kSep, UsbRtp(8000, 8002, 0x11, audio)}));
        reads.push_back(CatBytes({kSep, UsbRtp(8002, 8000, 0x22, audio)}));
    }
    reads.push_back(kSep);
    return reads;
}

class ZwnReaderTest : public NetworkTest {
protected:
    static Bytes Cat(std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    void SetUp() override {
        NetworkTest::SetUp();
        ASSERT_TRUE(qv::platform::WriteFileAtomically(DataFolder() / "ZWN", qv::NewSlotFileContent(qv::SlotFileKind::ZWN)));
        auto slots = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZWN, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(slots);
        ASSERT_TRUE(slots->WriteText(2, qv::SlotField::DeviceId, 0, kZwnId));
        ASSERT_TRUE(slots->WriteByte(2, qv::SlotField::Presence, 0, '+'));
        context_.deviceId = kZwnId;
        context_.kind = qv::DeviceKind::ZWN;
        context_.dataFolder = DataFolder();
        context_.clock = &clock_;
        context_.handOver = &form_.RenFile;
        context_.form = &form_;
        auto device = std::make_unique<ScriptedZwn>();
        device_ = device.get();
        reader_ = std::make_unique<GetZWNThread>(context_, std::move(device), *capture_, &form_.Network.Registry);
    }
    void TearDown() override {
        reader_.reset();
        NetworkTest::TearDown();
    }
    void Run() { reader_->Execute(std::stop_token{}); }
    fs::path AnswerFile() const { return DataFolder() / kZwnId; }
    std::string AnswerText() const { return qv::test::ReadFileBytes(AnswerFile()); }
    static std::string Head(const Bytes& a, std::size_t n) { return std::string(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n)); }
    char Presence() {
        auto slots = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZWN, qv::DeviceSlotFile::Access::Read);
        auto b = slots->ReadByte(2, qv::SlotField::Presence);
        return b ? static_cast<char>(*b) : '?';
    }

    ReaderContext context_;
    ScriptedZwn* device_ = nullptr;
    std::unique_ptr<GetZWNThread> reader_;
};

TEST_F(ZwnReaderTest, ACallOverUsbIsRecordedUnderTheReadersDeviceIdAndHandedOverAtUnplug) {
    device_->answer = Answer(1, 0x31);
    device_->reads = UsbCall(2);
    Run();
    ASSERT_GE(device_->writes.size(), 1u);
    EXPECT_EQ(device_->writes[0], kQuery);
    EXPECT_EQ(AnswerText(), Head(Answer(1, 0x31), kZwnAnswerFileBytes));
    EXPECT_EQ(reader_->mode(), 1);
    const auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    const std::string name = files[0].filename().string();
    EXPECT_NE(name.find(" KOLVEN_ZWN00300 - 1.wav"), std::string::npos) << name;
    EXPECT_EQ(Channel(files[0], 0), Bytes(16000, 0x11));
    EXPECT_EQ(Channel(files[0], 1), Bytes(16000, 0x22));
    EXPECT_EQ(Streams(), 0u);
    EXPECT_NE(Log().find("KOLVEN_ZWN00300 - Ошибка передачи данных."), std::string::npos) << Log();
    EXPECT_EQ(Presence(), '-');
}

TEST_F(ZwnReaderTest, PayloadsOf320BytesAreRecordedWhole) {
    device_->answer = Answer(1, 0x31);
    device_->reads = UsbCall(1, 320);
    Run();
    const auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    EXPECT_EQ(Channel(files[0], 0), Bytes(8000, 0x11));
    EXPECT_EQ(Channel(files[0], 1), Bytes(8000, 0x22));
}

TEST_F(ZwnReaderTest, Mode2DropsUsbDataAndRegistersTheNetworkSide) {
    device_->answer = Answer(2, 0x31);
    device_->reads = UsbCall(1);
    Run();
    EXPECT_EQ(reader_->mode(), 2);
    EXPECT_TRUE(Files('0').empty());
    EXPECT_TRUE(Files('3').empty());
    const auto known = form_.Network.Registry.AddressListCopy();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].DeviceId, kZwnId);
    EXPECT_EQ(known[0].hardware, (registry::HardwareAddress{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C}));
    // The USB link gone, the presence supervisor takes the recorder over.
    const auto watched = form_.Network.Registry.OnlineListCopy();
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].DeviceId, kZwnId);
}

TEST_F(ZwnReaderTest, AWriteIsKeptOnlyWhenTheAnswerConfirmsIt) {
    ZwnParamBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i < 8 ? i : 0x40 + i);
    // The written parameters keep the recorder's device number and mode 1,
    // so an answer carrying them back counts as the recorder's.
    Bytes confirming = Answer(1, 0);
    block[8 + 4] = 0x01;
    block[8 + 5] = 0x2C;
    block[8 + 20] = 1;
    std::copy(block.begin() + 8, block.begin() + 8 + 41, confirming.begin());
    struct Case {
        const char* name;
        Bytes answer;
        bool kept;
    };
    Bytes differing = confirming;
    differing[40] ^= 0xFF;
    const Case cases[] = {{"answer differs in byte 40", differing, false}, {"answer confirms", confirming, true}};
    for (const Case& c : cases) {
        reader_.reset();
        auto device = std::make_unique<ScriptedZwn>();
        device_ = device.get();
        reader_ = std::make_unique<GetZWNThread>(context_, std::move(device), *capture_, &form_.Network.Registry);
        device_->answer = Answer(1, 0x31);
        device_->reads = {Bytes{}, Bytes{}};
        device_->onRead = [&](int n) {
            if (n == 1) {
                reader_->RequestWrite(block);
                device_->answer = c.answer;
            }
        };
        Run();
        ASSERT_GE(device_->writes.size(), 3u) << c.name;
        EXPECT_EQ(device_->writes[1], Bytes(block.begin(), block.begin() + 53)) << c.name;
        EXPECT_EQ(device_->writes[2], kQuery) << c.name;
        EXPECT_EQ(AnswerText(), c.kept ? Head(c.answer, kZwnAnswerFileBytes) : Head(Answer(1, 0x31), kZwnAnswerFileBytes))
            << c.name;
    }
}

TEST_F(ZwnReaderTest, AStrayAnsInTheStreamIsNoAnswerAndGoesToTheStream) {
    ASSERT_TRUE(qv::platform::WriteFileAtomically(AnswerFile(), "old"));
    // The first "ANS" carries mode 7 and another device number: stream.
    Bytes stray = Answer(7, 0x55);
    stray[5] = 0x2D;
    device_->noise = Cat({{'A', 'N', 'S'}, stray});
    device_->answer = {};
    Run();
    EXPECT_FALSE(fs::exists(AnswerFile()));  // no answer: the file goes
    EXPECT_EQ(reader_->mode(), 0);

    // With a real answer behind it, the answer is found.
    reader_.reset();
    auto device = std::make_unique<ScriptedZwn>();
    device_ = device.get();
    reader_ = std::make_unique<GetZWNThread>(context_, std::move(device), *capture_, &form_.Network.Registry);
    device_->noise = Cat({{'A', 'N', 'S'}, stray});
    device_->answer = Answer(1, 0x31);
    Run();
    EXPECT_EQ(AnswerText(), Head(Answer(1, 0x31), kZwnAnswerFileBytes));
    EXPECT_EQ(reader_->mode(), 1);
}

TEST_F(ZwnReaderTest, AnEmptyReadInMode1ResetsTheDevice) {
    device_->answer = Answer(1, 0x31);
    device_->reads = {Bytes{}};
    Run();
    EXPECT_EQ(device_->resets, 1);
    EXPECT_NE(Log().find("Ошибка.0 байт получено.Перезапуск usb..."), std::string::npos) << Log();
}

}  // namespace
}  // namespace qvservice::network::test
