// The ZM reader's line life on hand-made frames: activation by the hold
// counter, line names read every 300 markers, the sync quality per reader, a
// lost once-a-second write, a pick-up right after a call, damaged streams,
// and the read loop's empty reads and device loss.
#include <gtest/gtest.h>

#include <thread>

#include "tests/service/readers/zm/zm_fixture.h"

namespace qvservice::readers::test {
namespace {

// Frames in which the given lines (1-based) carry `value`-based audio: the
// sample of period p is value + p % 16.
Bytes Frames(int count, std::initializer_list<int> lines, std::uint8_t value = 100) {
    Bytes out;
    for (int f = 0; f < count; ++f) {
        std::vector<std::vector<std::uint8_t>> samples(4);
        for (int line : lines)
            for (int p = 0; p < qvsim::kZmFrameSamples; ++p)
                samples[static_cast<std::size_t>(line - 1)].push_back(static_cast<std::uint8_t>(value + p % 16));
        qvsim::AppendZmFrame(samples, out);
    }
    return out;
}

TEST_F(ZmTest, ALineBecomesBusyAtTheThirdStatusByteInARow) {
    NameLines({1, 2});
    auto reader = MakeReader(1);
    reader->ProcessBytes(Frames(2, {1}));
    EXPECT_FALSE(reader->LineActive(0));
    EXPECT_EQ(reader->HoldCounter(0), 2);
    reader->ProcessBytes(Frames(2, {}));  // idle again: the count falls back
    EXPECT_EQ(reader->HoldCounter(0), 0);
    reader->ProcessBytes(Frames(2, {1}));
    EXPECT_FALSE(reader->LineActive(0));
    reader->ProcessBytes(Frames(1, {1}));
    EXPECT_TRUE(reader->LineActive(0));
    EXPECT_FALSE(reader->LineActive(1));
    // Busy from its first sample after the third status byte: one frame.
    reader->ProcessBytes(Frames(3, {}));
    EXPECT_FALSE(reader->LineActive(0));
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].line, 1);
    EXPECT_EQ(recordings[0].audio.size(), 256u);
    EXPECT_EQ(LineEndFiles(0), 1u);
}

TEST_F(ZmTest, ANameGivenWhileTheLineIsBusyCountsFromTheNextReadingOfTheNames) {
    auto reader = MakeReader(1);
    reader->ProcessBytes(Frames(10, {2}));
    EXPECT_FALSE(reader->LineActive(1));
    NameLines({2});
    reader->ProcessBytes(Frames(290, {2}));  // markers 11..300
    EXPECT_FALSE(reader->LineActive(1));
    reader->ProcessBytes(Frames(1, {2}));  // the 301st marker reads the names again
    EXPECT_TRUE(reader->LineActive(1));
}

TEST_F(ZmTest, QualityIsWrittenWhenItChangesAndEachReaderKeepsItsOwnLastValue) {
    NameLines({1});
    SetQuality(0, 0);
    SetQuality(0, 1);
    context_.numberSource = 1;
    TGetZMThread first(context_, nullptr);
    ReaderContext second = MakeContext("KOLVEN_ZM000002", 1);
    second.numberSource = 1;
    TGetZMThread other(second, nullptr);

    first.ProcessBytes(Frames(301, {1}));
    EXPECT_EQ(Quality(0), 100);
    // The other reader reaches the same value: it still writes its own record.
    other.ProcessBytes(Frames(301, {2, 3}));
    EXPECT_EQ(Quality(1), 100);

    // Unchanged: not rewritten.
    SetQuality(7, 0);
    first.ProcessBytes(Frames(300, {1}));
    EXPECT_EQ(Quality(0), 7);
    // One frame with a sample too many: 99.
    Bytes damaged = Frames(1, {1});
    damaged.push_back(100);
    first.ProcessBytes(damaged);
    first.ProcessBytes(Frames(299, {1}));
    EXPECT_EQ(Quality(0), 99);
}

TEST_F(ZmTest, ALostOnceASecondWriteLeavesAHeaderThatMatchesTheFile) {
    NameLines({1});
    auto reader = MakeReader(1);
    reader->ProcessBytes(Frames(3 + 20, {1}));  // busy from the third frame: 21 frames recorded
    const fs::path file = reader->recorder().FilePath(1);
    ASSERT_TRUE(fs::exists(file));
    const fs::path away = file.string() + ".away";
    fs::rename(file, away);
    reader->ProcessBytes(Frames(20, {1}));  // the 8000th sample: the write fails
    EXPECT_NE(Log().find("Ошибка записи файла"), std::string::npos);
    fs::rename(away, file);
    reader->ProcessBytes(Frames(40, {1}));  // the next second is written
    reader->ProcessBytes(Frames(3, {}));
    const auto recordings = Recordings();  // checks every header against its file
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].audio.size(), 81u * 256 - 8000);
}

struct ReleaseCase {
    const char* name;
    const char* scenario;
    int holdSet;  // the hold counter set at the answer or at the ring burst
    std::size_t recordings;
};

class IncomingRelease : public ZmTest, public ::testing::WithParamInterface<ReleaseCase> {};

// An incoming line, answered or only ringing, is released with its line-end
// file on the 161st idle status byte that finds its hold counter at 0 (the
// one that ended the call is the first).
TEST_P(IncomingRelease, TheLineEndFileComes160IdleStatusBytesAfterTheCallEnds) {
    NameLines({1});
    auto reader = MakeReader(0);
    PlayText(*reader, GetParam().scenario, 10.0);
    ASSERT_EQ(reader->analysis().Type(0), analogue::CallType::Incoming);
    // Counting down since the line fell idle.
    const int hold = reader->HoldCounter(0);
    ASSERT_GT(hold, 0);
    ASSERT_LT(hold, GetParam().holdSet);
    const Bytes idle = Frames(1, {});
    for (int i = 0; i < hold - 1; ++i) reader->ProcessBytes(idle);
    EXPECT_TRUE(reader->recorder().IsRecording(1) || GetParam().recordings == 0);
    reader->ProcessBytes(idle);
    EXPECT_FALSE(reader->recorder().IsRecording(1));  // the call is over and handed over
    EXPECT_EQ(Recordings().size(), GetParam().recordings);
    for (int i = 0; i < 159; ++i) reader->ProcessBytes(idle);
    EXPECT_EQ(LineEndFiles(0), 0u);
    EXPECT_TRUE(reader->LineActive(0));
    reader->ProcessBytes(idle);
    EXPECT_EQ(LineEndFiles(0), 1u);
    EXPECT_FALSE(reader->LineActive(0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IncomingRelease,
    ::testing::Values(ReleaseCase{"answered",
                                  "device KOLVEN_ZM000001 ZM\nat 0.5 ring 1\nat 1.5 ringoff 1\n"
                                  "at 2.0 call 1 tone 440 -12\nat 9.0 hangup 1\n",
                                  50, 1},
                      ReleaseCase{"unanswered", "device KOLVEN_ZM000001 ZM\nat 0.5 ring 1\nat 1.5 hangup 1\n",
                                  12000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZmTest, AReaderWithoutASlotRecordsNothingAndWritesNoQuality) {
    context_.slot.reset();
    WriteSlot([](qv::DeviceSlotFile& f) { ASSERT_TRUE(f.WriteText(0, qv::SlotField::DeviceId, 0, "KOLVEN_ZM000009")); });
    NameLines({1});
    SetQuality(0);
    auto reader = MakeReader(1);
    reader->ProcessBytes(Frames(301, {1}));
    EXPECT_FALSE(reader->LineActive(0));
    EXPECT_EQ(Quality(0), 0);
    EXPECT_NE(Log().find("Устройство не найдено в файле ZM"), std::string::npos);
    reader->ProcessBytes(Frames(3, {}));
    EXPECT_TRUE(Recordings().empty());
}

// A user picks the handset up again right after an incoming call: the old
// call is released (line-end file) and the new one becomes an outgoing call,
// not a second answer of the old caller.
TEST_F(ZmTest, APickUpWithinTheReleaseWaitStartsAFreshOutgoingCall) {
    NameLines({1});
    auto reader = MakeReader(0);
    PlayText(*reader,
             "device KOLVEN_ZM000001 ZM\n"
             "at 0.5 ring 1\n"
             "at 1.5 ringoff 1\n"
             "at 2.0 call 1 tone 440 -12\n"
             "at 9.0 hangup 1\n"
             "at 11.0 call 1 tone 500 -12\n"
             "at 16.0 hangup 1\n",
             24.0);
    EXPECT_EQ(NumberTexts(1, HttpFolder()), (std::vector<std::string>{"i", "o"}));
    EXPECT_EQ(LineEndFiles(0), 2u);
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 2u);
    // The second call's recording holds only its own audio from its 28000th sample.
    EXPECT_NEAR(static_cast<double>(recordings[1].audio.size()), (16.0 - 11.0) * 8000 - 28000, 600);
}

TEST_F(ZmTest, DamagedStreamsCostOnlyTheFramesConcernedAndShowInTheQuality) {
    NameLines({1, 2});
    SetQuality(0, 0);
    auto reader = MakeReader(1);
    Bytes stream = Frames(3, {1});
    // Garbage with no marker, a frame that lost its marker, a status byte
    // listing lines that send nothing, then good frames again.
    for (int i = 0; i < 50; ++i) stream.push_back(static_cast<std::uint8_t>(i * 5 % 250));
    Bytes lost = Frames(1, {1});
    lost.erase(lost.begin());
    stream.insert(stream.end(), lost.begin(), lost.end());
    stream.push_back(0xFE);
    stream.push_back(0x0F);
    for (int i = 0; i < 256; ++i) stream.push_back(100);
    const Bytes good = Frames(310, {1});
    stream.insert(stream.end(), good.begin(), good.end());
    for (std::size_t at = 0; at < stream.size(); at += 7)
        reader->ProcessBytes(std::span<const std::uint8_t>(stream.data() + at, std::min<std::size_t>(7, stream.size() - at)));
    EXPECT_GE(Quality(0), 97);
    EXPECT_LE(Quality(0), 99);
    reader->ProcessBytes(Frames(3, {}));
    const auto recordings = Recordings();
    ASSERT_GE(recordings.size(), 1u);
    // The good frames at the end are recorded exactly.
    const Bytes& audio = recordings[0].audio;
    ASSERT_GE(audio.size(), 310u * 256);
    for (std::size_t n = 0; n < 310u * 256; ++n)
        ASSERT_EQ(audio[audio.size() - 310 * 256 + n], 100 + n % 256 % 16) << n;
}

// Reads as a device gives them: the queued bytes, then (when asked) one
// empty read, then the device is gone.
class EmptyThenLostDevice final : public ftdi::FtdiDevice {
public:
    Bytes rx;
    bool emptyBeforeLoss = true;
    int resets = 0;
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
        if (emptyBeforeLoss) {
            emptyBeforeLoss = false;
            return {ftdi::FtStatus::Ok, 0, 0};
        }
        return {ftdi::FtStatus::IoError, 0, 0};
    }
    ftdi::WriteResult Write(std::span<const std::uint8_t> bytes) override { return {ftdi::FtStatus::Ok, bytes.size()}; }
    ftdi::FtStatus ResetDevice() override {
        ++resets;
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus Purge(bool, bool) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Close() override {
        closed = true;
        return ftdi::FtStatus::Ok;
    }
    const std::string& serial() const override { return serial_; }

private:
    std::string serial_ = kZmId;
};

// A service in which the lost device is still listed and its port may be restarted.
class ListedHost final : public recording::DeviceHost {
public:
    std::vector<int> portStates;
    bool IsAttached(std::string_view) override { return true; }
    bool NewerReaderRuns(std::string_view, std::uint64_t) override { return false; }
    bool TakeRestartTicket(std::string_view) override { return true; }
    void SetUsbPortState(std::string_view, int state) override { portStates.push_back(state); }
};

class DeviceLoss : public ZmTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeviceLoss, HandsTheRecordingsOverAndRestartsThePortUnlessTheReadBeforeWasEmpty) {
    const bool emptyFirst = GetParam();
    NameLines({1});
    WriteSlot([](qv::DeviceSlotFile& f) { ASSERT_TRUE(f.WriteByte(0, qv::SlotField::Presence, 0, '+')); });
    ListedHost host;
    context_.host = &host;
    auto device = std::make_unique<EmptyThenLostDevice>();
    EmptyThenLostDevice* raw = device.get();
    raw->rx = Frames(3 + 40, {1});
    raw->emptyBeforeLoss = emptyFirst;
    context_.numberSource = 1;
    // The heartbeat is due (the last one of any ZM reader lies 10 s back).
    recording::HeartbeatClockFor(qv::DeviceKind::ZM).lastTick = 0;
    clock_.Advance(10000);
    const std::int64_t start = clock_.NowMs();
    {
        TGetZMThread reader(context_, std::move(device));
        reader.Execute(std::stop_source().get_token());
        EXPECT_EQ(raw->resets, emptyFirst ? 1 : 0);
        EXPECT_TRUE(raw->closed);
        EXPECT_FALSE(reader.recorder().IsRecording(1));
    }
    const std::string log = Log();
    EXPECT_EQ(log.find("Ошибка.0 байт получено.Перезапуск usb...") != std::string::npos, emptyFirst) << log;
    if (emptyFirst) {
        EXPECT_GE(clock_.NowMs() - start, kZmNoDataPauseMs);
    }
    EXPECT_NE(log.find("Ошибка передачи данных."), std::string::npos) << log;
    EXPECT_EQ(host.portStates, emptyFirst ? std::vector<int>{} : (std::vector<int>{0, 1}));
    auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Read);
    EXPECT_EQ(f->ReadByte(0, qv::SlotField::Presence).value_or(0), '-');
    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].audio.size(), 41u * 256);
    EXPECT_TRUE(fs::exists(DataFolder() / (std::string("mon") + kZmId)));
}

INSTANTIATE_TEST_SUITE_P(EmptyReadFirst, DeviceLoss, ::testing::Bool());

}  // namespace
}  // namespace qvservice::readers::test
