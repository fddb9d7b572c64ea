// The ZS reader on scripted streams: calls on lines 1, 5 and 30 become
// handed-over recordings holding exactly the lines' bytes; learning, sync
// quality, line signal, settings changes, damaged framing and device loss.
#include "service/capture/readers/zs/zs_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "service/capture/readers/zs/zs_slot.h"
#include "sim/framing/zs_framer.h"
#include "tests/service/readers/e1_fixture.h"

namespace qvservice::readers::test {
namespace {

// Which frames a line's call covers: [from, to).
struct CallSpan {
    int line;  // 1-based
    int from, to;
};

// Line audio without a short period, never the idle byte 0x54 nor 0xFF.
std::uint32_t Mix(int frame, int line) {
    std::uint32_t x = static_cast<std::uint32_t>(frame) * 2654435761u ^ static_cast<std::uint32_t>(line) * 40503u;
    return x ^ (x >> 15);
}
std::uint8_t Ch1(int frame, int line) { return static_cast<std::uint8_t>(0x60 + Mix(frame, line) % 0x90); }
std::uint8_t Ch2(int frame, int line) { return static_cast<std::uint8_t>(0x10 + (Mix(frame, line) >> 8) % 0x40); }

// Frame `n` of a trunk with idle pattern 54 54 and the given calls.
qvsim::ZsFrame FrameAt(int n, const std::vector<CallSpan>& calls) {
    std::array<qvsim::ZsLinePair, qvsim::kZsLines> pairs;
    for (auto& p : pairs) p = {0x54, 0x54};
    for (const auto& c : calls)
        if (n >= c.from && n < c.to) pairs[static_cast<std::size_t>(c.line - 1)] = {Ch1(n, c.line), Ch2(n, c.line)};
    return qvsim::BuildZsFrame(pairs);
}

Bytes Stream(int frames, const std::vector<CallSpan>& calls, std::size_t phase = 0) {
    Bytes s;
    for (int n = 0; n < frames; ++n) {
        auto f = FrameAt(n, calls);
        s.insert(s.end(), f.begin(), f.end());
    }
    return Bytes(s.begin() + static_cast<std::ptrdiff_t>(phase), s.end());
}

// The audio a call must give: from its 319th active frame to the frame
// before its 1639th idle one.
Bytes ExpectedAudio(const CallSpan& c) {
    Bytes audio;
    for (int n = c.from + 318; n < c.to + 1638; ++n) {
        const bool active = n < c.to;
        audio.push_back(active ? Ch1(n, c.line) : 0x54);
        audio.push_back(active ? Ch2(n, c.line) : 0x54);
    }
    return audio;
}

class ZsReaderTest : public E1Test {
protected:
    void Feed(TGetZSThread& reader, const Bytes& stream) {
        for (std::size_t at = 0; at + kZsBlockBytes <= stream.size(); at += kZsBlockBytes)
            reader.ProcessBlock(std::span<const std::uint8_t, kZsBlockBytes>(stream.data() + at, kZsBlockBytes));
    }
};

TEST_F(ZsReaderTest, CallsOnLines1And5And30GiveRecordingsOfExactlyTheirBytes) {
    Configure({1, 5, 30, 12});
    const std::vector<CallSpan> calls{{1, 8000, 32000}, {5, 16000, 44000}, {30, 48000, 64000}};
    {
        TGetZSThread reader(context_, nullptr);
        Feed(reader, Stream(72000, calls));
        EXPECT_FALSE(reader.recorder().IsRecording(1));
        EXPECT_FALSE(reader.recorder().IsRecording(30));
    }
    auto recordings = Recordings();
    EXPECT_EQ(recordings.size(), 3u);  // line 12 is named but idle: no file
    for (const auto& c : calls) {
        ASSERT_EQ(recordings[c.line].size(), 1u) << "line " << c.line;
        EXPECT_TRUE(recordings[c.line][0] == ExpectedAudio(c)) << "line " << c.line;
    }
}

TEST_F(ZsReaderTest, ReadsNotAlignedToTheMarkerKeepEachChannelContinuous) {
    Configure({1, 30});
    const std::vector<CallSpan> calls{{1, 1000, 20000}, {30, 1000, 20000}};
    {
        TGetZSThread reader(context_, nullptr);
        Feed(reader, Stream(24000, calls, 23));  // every read starts 23 bytes into a frame
    }
    auto recordings = Recordings();
    for (int line : {1, 30}) {
        ASSERT_EQ(recordings[line].size(), 1u) << line;
        const Bytes& audio = recordings[line][0];
        // Channel by channel the samples follow each other without a gap.
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<std::uint8_t> samples;
            for (std::size_t i = static_cast<std::size_t>(ch); i < audio.size(); i += 2) samples.push_back(audio[i]);
            int first = -1;
            for (int n = 1000; n < 2000 && first < 0; ++n)
                if ((ch == 0 ? Ch1(n, line) : Ch2(n, line)) == samples[0] &&
                    (ch == 0 ? Ch1(n + 1, line) : Ch2(n + 1, line)) == samples[1] &&
                    (ch == 0 ? Ch1(n + 2, line) : Ch2(n + 2, line)) == samples[2])
                    first = n;
            ASSERT_GE(first, 0) << "line " << line << " channel " << ch;
            for (int k = 0; first + k < 20000 - 1; ++k)
                ASSERT_EQ(samples[static_cast<std::size_t>(k)], ch == 0 ? Ch1(first + k, line) : Ch2(first + k, line))
                    << "line " << line << " channel " << ch << " sample " << k;
        }
    }
}

TEST_F(ZsReaderTest, LearningWritesTheIdlePatternFileAndClearsTheRequestWithoutDetecting) {
    Configure({1, 2, 3}, 0, 0);
    WriteSlot([](qv::DeviceSlotFile& f) { ASSERT_TRUE(f.WriteByte(0, qv::SlotField::LearnRequest, 0, '+')); });
    TGetZSThread reader(context_, nullptr);
    // Line 1 carries a call meanwhile: 2 of 3 lines show the idle pair.
    Feed(reader, Stream(8000, {{1, 0, 100000}}));
    EXPECT_TRUE(reader.learning());
    EXPECT_FALSE(fs::exists(IdlePatternFilePath(DataFolder(), deviceId_)));
    Feed(reader, Stream(1, {}));  // the 8001st block ends the pass
    EXPECT_FALSE(reader.learning());
    EXPECT_EQ(qv::test::ReadFileBytes(IdlePatternFilePath(DataFolder(), deviceId_)), "\x54\x54");
    EXPECT_EQ(SlotByte(qv::SlotField::LearnRequest), '-');
    EXPECT_FALSE(reader.recorder().IsRecording(1));
}

TEST_F(ZsReaderTest, SyncQualityAndLineSignalFollowTheStream) {
    Configure({1});
    TGetZSThread reader(context_, nullptr);
    Feed(reader, Stream(1, {}));
    EXPECT_EQ(SlotByte(qv::SlotField::LineSignal), '+');
    // Ten seconds of steady framing: quality 100.
    Feed(reader, Stream(79999, {}));
    EXPECT_EQ(SlotByte(qv::SlotField::SyncQuality), 100);
    // Then 64 slips of one byte, each moving the marker (one block not good
    // each; 64 bytes in all, so the stream ends block-aligned), then a second
    // of silence (no markers: no good frames).
    Bytes damaged = Stream(72001, {});
    for (int k = 63; k >= 0; --k) damaged.erase(damaged.begin() + 64 * (1000 + 1100 * k) + 30);
    Feed(reader, damaged);
    EXPECT_EQ(SlotByte(qv::SlotField::LineSignal), '+');
    EXPECT_EQ(SlotByte(qv::SlotField::SyncQuality), 100);  // the second window is not over
    Feed(reader, Bytes(64 * 8000, 0));
    EXPECT_EQ(SlotByte(qv::SlotField::LineSignal), '-');
    EXPECT_EQ(SlotByte(qv::SlotField::SyncQuality), (72000 - 64) * 100 / 80000);
    Feed(reader, Stream(1, {}));
    EXPECT_EQ(SlotByte(qv::SlotField::LineSignal), '+');
    EXPECT_EQ(Count(Log(), "Сбой кадровой синхронизации"), 64u);  // once per slip
}

TEST_F(ZsReaderTest, BothIdleBytesZeroDetectNothing) {
    Configure({1}, 0, 0);
    {
        TGetZSThread reader(context_, nullptr);
        Feed(reader, Stream(20000, {{1, 100, 10000}}));
    }
    EXPECT_TRUE(Recordings().empty());
}

TEST_F(ZsReaderTest, LossOfSignalStartsNoCallAndARecordingCallGoesOn) {
    Configure({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
               29, 30});
    const Bytes silence(kZsBlockBytes * 8000, 0);  // one second of all-zero frames
    {
        TGetZSThread reader(context_, nullptr);
        Feed(reader, Stream(4000, {{7, 0, 100000}}));
        ASSERT_TRUE(reader.recorder().IsRecording(7));
        Feed(reader, silence);
        for (int line = 1; line <= 30; ++line)
            EXPECT_EQ(reader.recorder().IsRecording(line), line == 7) << "line " << line;
        // The signal comes back on an idle trunk: still nothing starts.
        Feed(reader, Stream(4000, {{7, 0, 100000}}));
        for (int line = 1; line <= 30; ++line)
            EXPECT_EQ(reader.recorder().IsRecording(line), line == 7) << "line " << line;
    }
    auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    ASSERT_EQ(recordings[7].size(), 1u);
    // Every frame from the start of the recording on, the zero bytes included.
    EXPECT_EQ(recordings[7][0].size(), 2u * (4000 - 318 + 8000 + 4000));
}

TEST_F(ZsReaderTest, ACallOnALineWithoutANameIsLoggedOncePerLineAndNotRecorded) {
    Configure({1});
    {
        TGetZSThread reader(context_, nullptr);
        Feed(reader, Stream(12000, {{1, 0, 5000}, {4, 0, 3000}, {4, 6000, 9000}, {9, 1000, 5000}}));
        EXPECT_FALSE(reader.recorder().IsRecording(4));
    }
    auto recordings = Recordings();
    EXPECT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[1].size(), 1u);
    EXPECT_EQ(Count(Log(), "Вызов на линии 4, у которой нет имени: линия не записывается"), 1u) << Log();
    EXPECT_EQ(Count(Log(), "Вызов на линии 9, у которой нет имени"), 1u) << Log();
    EXPECT_EQ(Count(Log(), "Вызов на линии 1,"), 0u);
}

TEST_F(ZsReaderTest, ALineWhoseNameIsClearedWhileRecordingIsFinishedAtTheNextRefresh) {
    Configure({1});
    TGetZSThread reader(context_, nullptr);
    Feed(reader, Stream(30000, {{1, 0, 200000}}));
    ASSERT_TRUE(reader.recorder().IsRecording(1));
    WriteSlot([](qv::DeviceSlotFile& f) { ASSERT_TRUE(f.WriteText(0, qv::SlotField::LineName, 0, "")); });
    Feed(reader, Stream(10001, {{1, 0, 200000}}));  // the refresh at block 40000
    EXPECT_FALSE(reader.recorder().IsRecording(1));
    auto recordings = Recordings();
    ASSERT_EQ(recordings[1].size(), 1u);
    EXPECT_EQ(recordings[1][0].size(), 2u * (40000 - 318));
}

TEST_F(ZsReaderTest, AStreamThatStopsMidFrameThenFailsEndsTheCallAndHandsItOver) {
    Configure({5});
    auto device = std::make_unique<ScriptedDevice>();
    ScriptedDevice& d = *device;
    Bytes s = Stream(12000, {{5, 0, 100000}});
    s.resize(s.size() - 20);  // the last frame is cut short
    d.Queue(s);
    d.endStatus = ftdi::FtStatus::IoError;
    {
        TGetZSThread reader(context_, std::move(device));
        reader.Execute(std::stop_token{});
        EXPECT_TRUE(d.closed);
    }
    auto recordings = Recordings();
    ASSERT_EQ(recordings[5].size(), 1u);
    EXPECT_EQ(recordings[5][0].size(), 2u * (11999 - 318));  // every whole block, nothing more
    EXPECT_EQ(SlotByte(qv::SlotField::LineSignal), '-');
    EXPECT_EQ(SlotByte(qv::SlotField::Presence), '-');
    EXPECT_EQ(Count(Log(), "Ошибка передачи данных."), 1u);
    EXPECT_EQ(Count(Log(), "Устройство отключено"), 1u);
}

TEST_F(ZsReaderTest, AnEmptyReadRestartsLearningAndResetsTheDevice) {
    Configure({1});
    auto device = std::make_unique<ScriptedDevice>();
    ScriptedDevice& d = *device;
    d.endStatus = ftdi::FtStatus::Ok;  // empty reads
    std::stop_source stop;
    TGetZSThread reader(context_, std::move(device));
    d.onWrite = nullptr;
    // Stop after the first empty read's pause.
    std::jthread stopper([&] {
        qv::test::WaitUntil([&] { return d.resets > 0; }, std::chrono::seconds(30));
        stop.request_stop();
    });
    reader.Execute(stop.get_token());
    EXPECT_GE(d.resets, 1);
    EXPECT_TRUE(reader.learning());
    EXPECT_GE(Count(Log(), "Ошибка.0 байт получено.Перезапуск usb..."), 1u);
}

}  // namespace
}  // namespace qvservice::readers::test
