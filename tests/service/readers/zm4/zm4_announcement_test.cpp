// Announcements of the ZM4 line processor on a fake clock: the frames a
// message gives (head, counter, mask, interleave), once per call, after its
// delay, two lines in one frame, and AnnouncementFiles that give no message.
#include <gtest/gtest.h>

#include <functional>

#include "common/announcement_file.h"
#include "tests/service/readers/zm4/zm4_fixture.h"

namespace qvservice::readers::test {
namespace {

class Zm4AnnouncementTest : public Zm4Test {
protected:
    // A WAV of 44 header bytes and `audio` bytes n -> seed + n.
    fs::path Wav(const std::string& name, std::size_t audio, std::uint8_t seed) {
        std::string bytes(44, 'H');
        for (std::size_t n = 0; n < audio; ++n) bytes += static_cast<char>(seed + n);
        const fs::path path = root_.path() / name;
        qv::test::WriteFileBytes(path, bytes);
        return path;
    }
    void Announce(int n, const std::string& path, std::uint8_t delay) {
        auto bytes = qv::BuildAnnouncementFile({path, delay});
        ASSERT_TRUE(bytes);
        WriteRaw(n, *bytes);
    }
    void WriteRaw(int n, const std::string& bytes) {
        qv::test::WriteFileBytes(DataFolder() / (std::string(kZm4Id) + "Line" + std::to_string(n)), bytes);
    }

    // Frames of 40 samples per line; `fn(line, n)` gives line's n-th sample.
    void Feed(ZM4& zm4, long frames, const std::function<std::uint8_t(int, long)>& fn) {
        std::array<std::uint8_t, kZm4FrameBytes> frame{};
        for (long f = 0; f < frames; ++f) {
            for (int i = 0; i < 40; ++i)
                for (int k = 0; k < 4; ++k) frame[static_cast<std::size_t>(4 * i + k)] = fn(k, n_ + i);
            zm4.ProcessFrame(frame);
            zm4.PlayAnnouncements();
            n_ += 40;
            clock_.Advance(5);
        }
    }
    // Busy `lines` (others idle) for `frames` frames.
    void Busy(ZM4& zm4, std::initializer_list<int> lines, long frames) {
        Feed(zm4, frames, [lines](int k, long) {
            for (int l : lines)
                if (l == k) return std::uint8_t{128};
            return std::uint8_t{0};
        });
    }
    // Frames until an outgoing call's recording has begun (3.5 s of signal).
    static constexpr long kUntilRecording = 702;

    static Bytes Expected(std::uint8_t counter, std::uint8_t mask, const std::array<Bytes, 4>& lines) {
        Bytes f(kAnnouncementHead.begin(), kAnnouncementHead.end());
        f.push_back(counter);
        f.push_back(mask);
        for (std::size_t i = 0; i < 40; ++i)
            for (std::size_t k = 0; k < 4; ++k) f.push_back(i < lines[k].size() ? lines[k][i] : 0);
        return f;
    }
    static Bytes Run(std::uint8_t seed, std::size_t from) {
        Bytes b;
        for (std::size_t n = from; n < from + 40; ++n) b.push_back(static_cast<std::uint8_t>(seed + n));
        return b;
    }
    std::size_t LogLines(const std::string& text) {
        const std::string log = Log();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    RecordingPort port_;
    long n_ = 0;
};

TEST_F(Zm4AnnouncementTest, IncomingCallOnLine2PlaysItsMessageOncePerCall) {
    Announce(2, Wav("in.wav", 100, 0x40).string(), 0);
    ZM4 zm4(Settings(), &port_);
    auto ringThenRest = [this](int k, long n) -> std::uint8_t {
        if (k != 1) return 0;
        return n < 8000 ? ((n / 160) % 2 == 0 ? 225 : 30) : 128;
    };
    // 1 s of ring, then the line at rest until 6 s after the quiet: answered.
    Feed(zm4, 200 + 1250, ringThenRest);
    ASSERT_TRUE(zm4.analysis().RecordingStarted(1));
    ASSERT_EQ(port_.sent.size(), 2u);
    const std::uint8_t c = port_.sent[0][7];
    EXPECT_EQ(port_.sent[0], Expected(c, 0x02, {Bytes{}, Run(0x40, 0), Bytes{}, Bytes{}}));
    EXPECT_EQ(port_.sent[1], Expected(static_cast<std::uint8_t>(c + 1), 0x02, {Bytes{}, Run(0x40, 40), Bytes{}, Bytes{}}));
    // The last 20 bytes are never played, and nothing more in this call.
    Feed(zm4, 400, ringThenRest);
    EXPECT_EQ(port_.sent.size(), 2u);
    // The next call plays it again.
    Feed(zm4, 10, [](int, long) { return std::uint8_t{0}; });
    ASSERT_FALSE(zm4.InCall(1));
    n_ = 0;
    Feed(zm4, 200 + 1250, ringThenRest);
    EXPECT_EQ(port_.sent.size(), 4u);
}

TEST_F(Zm4AnnouncementTest, OutgoingMessageWaitsForItsDelayAndIsReadOnce) {
    Announce(5, Wav("out.wav", 400, 0x10).string(), 10);
    ZM4 zm4(Settings(), &port_);
    Busy(zm4, {0}, kUntilRecording);
    ASSERT_TRUE(zm4.analysis().Records(0));
    // The call began with the second frame (its 50th sample), 5 ms after the
    // first: 10 s after it the 2002nd frame comes.
    Busy(zm4, {0}, 2001 - kUntilRecording);
    EXPECT_TRUE(port_.sent.empty());
    Busy(zm4, {0}, 1);
    ASSERT_EQ(port_.sent.size(), 1u);
    EXPECT_EQ(port_.sent[0], Expected(port_.sent[0][7], 0x01, {Run(0x10, 0), Bytes{}, Bytes{}, Bytes{}}));
    // Thousands of passes waited on the file; it was read once.
    EXPECT_EQ(zm4.loader().reads(), 1);
    Busy(zm4, {0}, 20);
    EXPECT_EQ(port_.sent.size(), 10u);  // 400 bytes: ten frames
}

TEST_F(Zm4AnnouncementTest, ALineNotYetDueAdvancesWithAnotherLinesFrame) {
    Announce(5, Wav("a.wav", 200, 0x10).string(), 0);
    Announce(6, Wav("b.wav", 200, 0x80).string(), 100);
    ZM4 zm4(Settings(), &port_);
    Busy(zm4, {0, 1}, kUntilRecording + 1);
    ASSERT_EQ(port_.sent.size(), 2u);
    EXPECT_EQ(port_.sent[1], Expected(port_.sent[1][7], 0x03, {Run(0x10, 40), Run(0x80, 40), Bytes{}, Bytes{}}));
}

TEST_F(Zm4AnnouncementTest, AChangedFileIsReadAgainBeforePlaybackBegins) {
    Announce(5, Wav("one.wav", 80, 0x10).string(), 30);
    ZM4 zm4(Settings(), &port_);
    Busy(zm4, {0}, kUntilRecording + 10);
    EXPECT_EQ(zm4.loader().reads(), 1);
    Announce(5, Wav("two.wav", 80, 0x70).string(), 0);
    Busy(zm4, {0}, 1);
    EXPECT_EQ(zm4.loader().reads(), 2);
    ASSERT_EQ(port_.sent.size(), 1u);
    EXPECT_EQ(port_.sent[0], Expected(port_.sent[0][7], 0x01, {Run(0x70, 0), Bytes{}, Bytes{}, Bytes{}}));
}

struct BadFile {
    const char* what;
    std::function<std::string(const fs::path& wav)> content;
};

class BadAnnouncementFile : public Zm4AnnouncementTest, public ::testing::WithParamInterface<BadFile> {};

std::string Le32(std::int32_t n) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(static_cast<std::uint32_t>(n) >> (8 * i));
    return s;
}

TEST_P(BadAnnouncementFile, GivesNoFrameAndOneLogLine) {
    const fs::path wav = Wav("good.wav", 200, 0x10);
    WriteRaw(5, GetParam().content(wav));
    ZM4 zm4(Settings(), &port_);
    Busy(zm4, {0}, kUntilRecording + 50);
    EXPECT_TRUE(port_.sent.empty());
    EXPECT_EQ(LogLines("Файл объявления"), 1u) << Log();
    EXPECT_EQ(zm4.loader().reads(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadAnnouncementFile,
    ::testing::Values(
        BadFile{"negative length", [](const fs::path&) { return Le32(-1) + "x" + std::string(1, '\0'); }},
        BadFile{"length above 500", [](const fs::path&) { return Le32(501) + std::string(502, '/'); }},
        BadFile{"truncated", [](const fs::path& w) { return Le32(static_cast<std::int32_t>(w.string().size())) + w.string(); }},
        BadFile{"missing wav",
                [](const fs::path& w) { return *qv::BuildAnnouncementFile({w.string() + ".gone", 0}); }},
        BadFile{"relative path", [](const fs::path&) { return *qv::BuildAnnouncementFile({"msg\\hello.wav", 0}); }},
        BadFile{"drive letter", [](const fs::path&) { return *qv::BuildAnnouncementFile({"C:\\msg\\hello.wav", 0}); }}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(Zm4AnnouncementTest, BackslashesArePathSeparators) {
    const fs::path wav = Wav("sep.wav", 80, 0x20);
    std::string windows = wav.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    Announce(5, windows, 0);
    ZM4 zm4(Settings(), &port_);
    Busy(zm4, {0}, kUntilRecording + 5);
    EXPECT_EQ(port_.sent.size(), 2u);
}

TEST_F(Zm4AnnouncementTest, NetworkBlocksOfABurstWaitForTheSender) {
    Announce(5, Wav("net.wav", 400, 0x10).string(), 0);
    ZM4 zm4(Settings(false), &port_);
    Busy(zm4, {0}, kUntilRecording);
    ASSERT_EQ(port_.sent.size(), 1u);  // the first block of a burst goes at once
    EXPECT_EQ(port_.sent[0].size(), kAnnouncementBlockBytes);
    EXPECT_EQ(port_.sent[0][1], 0x01);
    EXPECT_EQ(Bytes(port_.sent[0].begin() + 2, port_.sent[0].begin() + 3), Bytes{0x10});
    port_.idle = false;
    Busy(zm4, {0}, 5);
    EXPECT_EQ(port_.sent.size(), 1u);
    port_.idle = true;
    Busy(zm4, {0}, 1);
    EXPECT_EQ(port_.sent.size(), 2u);
    EXPECT_EQ(port_.sent[1][2], 0x10 + 40);
}

TEST(Zm4AnnouncementCounter, WrapsFrom255To0) {
    std::uint8_t last = NextAnnouncementCounter();
    for (int i = 0; i < 600; ++i) {
        const std::uint8_t next = NextAnnouncementCounter();
        EXPECT_EQ(next, static_cast<std::uint8_t>(last + 1));
        last = next;
    }
}

}  // namespace
}  // namespace qvservice::readers::test
