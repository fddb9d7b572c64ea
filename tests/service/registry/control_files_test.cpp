// The device control files: which names are taken, what each request sets
// on the readers listed in the ReaderSet and on the Z1W entries, what a short, vanished or unknown
// file does, and the 15-second search, which leaves every device exchange
// free to run.
#include "service/capture/registry/control_files.h"

#include <gtest/gtest.h>

#include <thread>

#include "service/capture/readers/zsx/zsx_reader.h"
#include "service/capture/scan/reader_set.h"
#include "tests/service/readers/e1_fixture.h"
#include "tests/service/registry/registry_fixture.h"

namespace qvservice::registry::test {
namespace {

using namespace std::chrono_literals;

const std::string kZsx = "KOLVEN_ZS0X0001";
const std::string kZkx = "KOLVEN_ZK0X0003";
const std::string kZwn = "KOLVEN_ZW000300";
const std::string kZ1w = "KOLVEN_Z1W00001";

// A reader of one DeviceId that keeps the requests it is given.
class FakeReader final : public ParameterRequests {
public:
    explicit FakeReader(std::string id) : id_(std::move(id)) {}
    std::vector<std::pair<std::string, Bytes>> writes;
    std::vector<std::string> reads;
    void RequestWrite(std::span<const std::uint8_t> block) override {
        writes.emplace_back(id_, Bytes(block.begin(), block.end()));
    }
    void RequestRead() override { reads.push_back(id_); }

private:
    std::string id_;
};

Bytes Block(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ControlFilesTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        targets_.Register('S', ReaderSetTarget(readers_, qv::DeviceKind::ZSX));
        targets_.Register('K', ReaderSetTarget(readers_, qv::DeviceKind::ZKX));  // no ZKX reader runs
        targets_.Register('W', ReaderSetTarget(readers_, qv::DeviceKind::ZWN, kZwnBlockBytes));
        form_.Network.Registry.AppendZwnDevice(kZ1w);
    }
    fs::path Put(const std::string& name, const Bytes& content) {
        const fs::path p = ServiceFolder() / name;
        qv::test::WriteFileBytes(p, Text(content));
        return p;
    }

    ReaderSet readers_;
    FakeReader zsx_{kZsx}, zkx_{kZkx}, zwn_{kZwn};
    ReaderSet::Listing zsxListed_{&readers_, qv::DeviceKind::ZSX, kZsx, zsx_};
    ReaderSet::Listing zwnListed_{&readers_, qv::DeviceKind::ZWN, kZwn, zwn_};
    ControlFileTargets targets_;
    qv::platform::ManualClock sleeper_{qv::platform::ManualClock::SleepMode::Blocks, 0, 1710666900};
};

TEST_F(ControlFilesTest, AWholeBlockRaisesTheWriteRequestOfThatReaderAndTheFileIsDeleted) {
    ControlFileHandler handler(form_, targets_, &sleeper_);
    const Bytes block = Block(49, 1);
    const fs::path file = Put("stoprec" + kZsx, block);
    handler.HandleControlFile(file.filename().string());
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(zsx_.writes.size(), 1u);
    EXPECT_EQ(zsx_.writes[0].first, kZsx);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), zsx_.writes[0].second.begin()));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), form_.ParamBlock.begin()));
    EXPECT_TRUE(zsx_.reads.empty());

    // A longer file: its first 49 bytes.
    const Bytes longer = Block(80, 9);
    handler.HandleControlFile(Put("stoprec" + kZsx, longer).filename().string());
    ASSERT_EQ(zsx_.writes.size(), 2u);
    EXPECT_TRUE(std::equal(longer.begin(), longer.begin() + 49, zsx_.writes[1].second.begin()));
}

TEST_F(ControlFilesTest, AReadRequestLeavesTheParameterBlockAsItWas) {
    ControlFileHandler handler(form_, targets_, &sleeper_);
    handler.HandleControlFile(Put("stoprec" + kZsx, Block(49, 3)).filename().string());
    const auto before = form_.ParamBlock;
    const fs::path file = Put("stoprer" + kZsx, Bytes(15, 'x'));
    handler.HandleControlFile(file.filename().string());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(zsx_.reads, std::vector<std::string>{kZsx});
    EXPECT_EQ(form_.ParamBlock, before);
}

struct NoEffectCase {
    std::string name;
    std::size_t bytes;
    bool kept;        // the file is still there afterwards
    std::string log;  // a text the log then holds; empty: no line
    bool blockKept = true;  // ParamBlock unchanged (a whole write block is kept there even without a reader)
};

class ControlFileNoEffectTest : public ControlFilesTest, public ::testing::WithParamInterface<NoEffectCase> {};

TEST_P(ControlFileNoEffectTest, SetsNoRequest) {
    const NoEffectCase& c = GetParam();
    ControlFileHandler handler(form_, targets_, &sleeper_);
    const auto before = form_.ParamBlock;
    const fs::path file = Put(c.name, Block(c.bytes, 5));
    handler.HandleControlFile(c.name);
    EXPECT_EQ(fs::exists(file), c.kept) << c.name;
    EXPECT_TRUE(zsx_.writes.empty() && zsx_.reads.empty() && zkx_.writes.empty() && zkx_.reads.empty() &&
                zwn_.writes.empty() && zwn_.reads.empty());
    if (c.blockKept) {
        EXPECT_EQ(form_.ParamBlock, before);
    }
    zwnlinfo* z1w = form_.Network.Registry.FindZwnDevice(kZ1w);
    EXPECT_EQ(z1w->writeRequest, 0);
    if (c.log.empty()) {
        EXPECT_EQ(Log(), "");
    } else {
        EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ControlFileNoEffectTest,
    ::testing::Values(
        NoEffectCase{"stoprec" + kZsx.substr(0, 14), 49, true, ""},      // 21 characters
        NoEffectCase{"stoprec" + kZsx + "1", 49, true, ""},              // 23 characters
        NoEffectCase{"cal" + kZsx + "0000", 49, true, ""},               // another program's file of 22
        NoEffectCase{"xtoprec" + kZsx, 49, true, ""},
        NoEffectCase{"stoprec" + kZsx, 48, false, "короче блока параметров (48 байт из 49)"},
        NoEffectCase{"stoprec" + kZwn, 252, false, "короче блока параметров (252 байт из 253)"},
        NoEffectCase{"stoprec" + kZ1w, 51, false, "короче блока параметров (51 байт из 52)"},
        NoEffectCase{"stoprer" + kZkx, 15, false, "программа чтения устройства не работает"},
        NoEffectCase{"stoprec" + kZkx, 49, false, "программа чтения устройства не работает", false},
        NoEffectCase{"stoprec" + std::string("KOLVEN_ZS0X0999"), 49, false, "программа чтения устройства не работает",
                     false},
        NoEffectCase{"stoprec" + std::string("KOLVEN_ZM400002"), 49, false, "в эту сборку не входит", false},
        NoEffectCase{"stoprex" + kZsx, 49, false, "неизвестный запрос 'x'"},
        NoEffectCase{"stoprec" + std::string("KOLVEN_ZQ000001"), 49, false, "неизвестный тип устройства"},
        NoEffectCase{"stoprec" + std::string("KOLVEN_Z1W00077"), 52, false, "устройство Z1W не известно"}));

TEST_F(ControlFilesTest, AFileGoneBeforeItIsReadSetsNothingAndIsLogged) {
    ControlFileHandler handler(form_, targets_, &sleeper_);
    handler.HandleControlFile("stoprec" + kZsx);
    handler.HandleControlFile("stoprer" + kZsx);
    EXPECT_TRUE(zsx_.writes.empty());
    EXPECT_TRUE(zsx_.reads.empty());
    EXPECT_EQ(Count(Log(), "исчез до чтения"), 2u) << Log();
}

TEST_F(ControlFilesTest, ZwnAndZ1wRequestsReachTheirReaderAndEntry) {
    ControlFileHandler handler(form_, targets_, &sleeper_);
    const Bytes zwnBlock = Block(253, 11);
    handler.HandleControlFile(Put("stoprec" + kZwn, zwnBlock).filename().string());
    ASSERT_EQ(zwn_.writes.size(), 1u);
    EXPECT_TRUE(std::equal(zwnBlock.begin(), zwnBlock.end(), zwn_.writes[0].second.begin()));
    EXPECT_TRUE(std::equal(zwnBlock.begin(), zwnBlock.end(), form_.ParamBlock.begin()));

    zwnlinfo* z1w = form_.Network.Registry.FindZwnDevice(kZ1w);
    z1w->readRequest = 0;
    const Bytes settings = Block(52, 40);
    handler.HandleControlFile(Put("stoprec" + kZ1w, settings).filename().string());
    EXPECT_EQ(z1w->writeRequest, 1);
    EXPECT_EQ(z1w->readRequest, 0);
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), z1w->settings.begin()));
    handler.HandleControlFile(Put("stoprer" + kZ1w, Bytes(15, 0)).filename().string());
    EXPECT_EQ(z1w->readRequest, 1);
    EXPECT_TRUE(fs::is_empty(ServiceFolder()));
}

// The search on a fake sleeper, while a real ZSX reader runs its exchanges.
TEST_F(ControlFilesTest, TheSearchKeepsSearchActiveFor15SecondsWhileAZsxExchangeCompletes) {
    std::atomic<int> sniffers{0};
    NetworkThreads threads;
    threads.StartSniffer = [&](const NetworkFolders&) { ++sniffers; };
    form_.Network.Registry.SetNetworkThreads(threads);
    ReaderSet running;
    ControlFileTargets real;
    real.Register('S', ReaderSetTarget(running, qv::DeviceKind::ZSX));

    // The recorder: answers each query with its current answer; a
    // parameter block becomes its answer.
    auto device = std::make_unique<readers::test::ScriptedDevice>();
    device->endStatus = qv::platform::ftdi::FtStatus::Ok;  // a quiet stream
    Bytes answer = Block(27, 100);
    answer[26] = 1;
    device->onWrite = [answer](readers::test::ScriptedDevice& d, const Bytes& w) mutable {
        if (w.size() == 49 && w[6] == 'P') answer.assign(w.begin() + 9, w.begin() + 36);
        if (w == Bytes(qv::kDeviceQuery.begin(), qv::kDeviceQuery.end())) {
            d.Queue({'A', 'N', 'S'});
            d.Queue(answer);
        }
    };
    // The reader sleeps on its own clock after each quiet read; the test moves it on.
    qv::platform::ManualClock readerClock{qv::platform::ManualClock::SleepMode::Blocks, 0, 1710666900};
    readers::test::NoHost host;
    ReaderContext context;
    context.deviceId = kZsx;
    context.kind = qv::DeviceKind::ZSX;
    context.dataFolder = DataFolder();
    context.serviceFolder = ServiceFolder();
    context.clock = &readerClock;
    context.handOver = &form_.RenFile;
    context.host = &host;
    context.readers = &running;
    auto reader = std::make_unique<readers::GetZSXThread>(context, std::move(device), nullptr);
    std::atomic<bool> readerEnded{false};
    std::jthread readerThread([&](std::stop_token stop) {
        reader->Execute(stop);
        readerEnded = true;
    });
    const fs::path answerFile = DataFolder() / kZsx;
    ASSERT_TRUE(qv::test::WaitUntil([&] { return fs::exists(answerFile); }, 20s));  // its first pass

    ControlFileHandler handler(form_, real, &sleeper_);
    const fs::path search = Put("stopreaKOLVEN_Z1W00000", Bytes{1});
    handler.HandleControlFile(search.filename().string());
    ASSERT_TRUE(sleeper_.WaitForSleepers(1, 20s));
    EXPECT_TRUE(form_.Network.SearchActive.load());
    EXPECT_EQ(sniffers.load(), 1);
    EXPECT_TRUE(fs::exists(search));

    // Meanwhile a parameter write is handled and the reader carries it out.
    Bytes block = Block(49, 0);
    std::copy_n(qv::kDeviceQuery.begin(), 6, block.begin());
    block[6] = 'P', block[7] = 'R', block[8] = 'O';
    block[35] = 1;
    handler.HandleControlFile(Put("stoprec" + kZsx, block).filename().string());
    Bytes expected(block.begin() + 9, block.begin() + 36);
    expected.resize(32, 0);
    EXPECT_TRUE(qv::test::WaitUntil(
        [&] {
            readerClock.Advance(100);  // the reader's next pass
            return qv::test::ReadFileBytes(answerFile) == Text(expected);
        },
        20s));
    EXPECT_TRUE(form_.Network.SearchActive.load());
    EXPECT_TRUE(handler.SearchRuns());

    sleeper_.Advance(14999);
    ASSERT_TRUE(sleeper_.WaitForSleepers(1, 20s));
    EXPECT_TRUE(form_.Network.SearchActive.load());
    sleeper_.Advance(1);
    EXPECT_TRUE(qv::test::WaitUntil([&] { return !form_.Network.SearchActive.load() && !fs::exists(search); }, 20s));
    EXPECT_FALSE(handler.SearchRuns());
    EXPECT_TRUE(form_.Network.SnifferStarted.load());
    EXPECT_EQ(sniffers.load(), 1);

    readerThread.request_stop();
    ASSERT_TRUE(qv::test::WaitUntil(
        [&] {
            readerClock.Advance(100);
            return readerEnded.load();
        },
        20s));
    readerThread.join();
    reader.reset();
}

TEST_F(ControlFilesTest, ARepeatedSearchRequestCountsThe15SecondsAgain) {
    ControlFileHandler handler(form_, targets_, &sleeper_);
    handler.HandleControlFile(Put("stopreaKOLVEN_Z1W00000", Bytes{1}).filename().string());
    ASSERT_TRUE(sleeper_.WaitForSleepers(1, 20s));
    sleeper_.Advance(10000);
    handler.HandleControlFile(Put("stopreaKOLVEN_Z1W00000", Bytes{1}).filename().string());
    sleeper_.Advance(10000);  // 20 s after the first, 10 s after the second
    ASSERT_TRUE(sleeper_.WaitForSleepers(1, 20s));
    EXPECT_TRUE(form_.Network.SearchActive.load());
    sleeper_.Advance(5000);
    EXPECT_TRUE(qv::test::WaitUntil([&] { return !form_.Network.SearchActive.load(); }, 20s));
    EXPECT_TRUE(qv::test::WaitUntil([&] { return fs::is_empty(ServiceFolder()); }, 20s));
}

}  // namespace
}  // namespace qvservice::registry::test
