#include "server/console/live_listening.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/audio/g711.h"
#include "common/wav_header.h"
#include "tests/server/live_events_fixture.h"

namespace qvhttp::test {
namespace {

constexpr const char* kZs = "KOLVEN_ZS000001";
constexpr const char* kZm = "KOLVEN_ZM000001";
constexpr const char* kZwn = "KOLVEN_ZW000001";

std::string Bytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i * 7 % 101));
    return s;
}

std::string AlawHeader() {
    auto h = qv::AlawWavHeader(0);
    return std::string(h.begin(), h.end());
}
std::string PcmHeader() {
    auto h = qv::PcmWavHeader(0);
    return std::string(h.begin(), h.end());
}
// An A-law header whose format tag is `tag`.
std::string HeaderWithTag(std::uint16_t tag) {
    std::string h = AlawHeader();
    h[20] = static_cast<char>(tag & 0xFF);
    h[21] = static_cast<char>(tag >> 8);
    return h;
}

// Equal bytes, or where they differ (never the whole blocks).
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes, " << want.size() << " wanted, first difference at "
                                         << at;
}

TEST(ListenRulesTest, KeyBlockSizeAndNames) {
    const ListenKey key = SplitListenKey(std::string(kZs) + "5");
    EXPECT_EQ(key.deviceId, kZs);
    EXPECT_EQ(key.linePart, "5");
    EXPECT_EQ(ListenBlockSize(kZs), 16000u);
    EXPECT_EQ(ListenBlockSize(kZm), 8000u);
    EXPECT_EQ(ListenBlockSize("KOLVEN_ZK000001"), 16000u);
    const std::string name = qv::FormatRawRecordingName('3', {5, 3, 2024, 10, 20, 0}, kZs, 5);
    EXPECT_TRUE(MatchesListenKey(name, key));
    EXPECT_FALSE(MatchesListenKey(qv::WithState(name, '1'), key));  // a segment of the record manager
    EXPECT_FALSE(MatchesListenKey(qv::FormatRawRecordingName('3', {5, 3, 2024, 10, 20, 0}, kZs, 15), key));
    EXPECT_FALSE(MatchesListenKey(qv::FormatRawRecordingName('3', {5, 3, 2024, 10, 20, 0}, kZm, 5), key));
    EXPECT_TRUE(MatchesListenKey(qv::FormatRawRecordingName('3', {5, 3, 2024, 10, 20, 0}, kZs, 21),
                                 SplitListenKey(std::string(kZs) + "21")));
}

TEST(ListenRulesTest, BlocksOfTheTailAndOfTheGrowthPaddedWithSilence) {
    namespace audio = qv::audio;
    const audio::WaveFormat alaw = audio::G711Format(audio::kTagAlaw, 2), pcm = audio::PcmFormat(1, 8),
                            pcm16 = audio::PcmFormat(1, 16), mulaw = audio::G711Format(audio::kTagMulaw, 2),
                            g729 = audio::G729aNetworkFormat();
    ListenTailState state;
    const std::string file = Bytes(100000, 1);
    // First block: the last B bytes.
    EXPECT_TRUE(Same(ComposeListenBlock(state, 60000, 16000, alaw, file.substr(0, 60000)).value_or(""), file.substr(44000, 16000)));
    // Growth of 5000: those bytes, then A-law silence.
    EXPECT_EQ(ListenTailWanted(state, 65000, 16000), 5000u);
    EXPECT_TRUE(Same(ComposeListenBlock(state, 65000, 16000, alaw, file.substr(60000, 5000)).value_or(""),
                     file.substr(60000, 5000) + std::string(11000, '\xD5')));
    // An unchanged size sends nothing.
    EXPECT_FALSE(ComposeListenBlock(state, 65000, 16000, alaw, ""));
    // Growth of more than B: the newest B bytes.
    EXPECT_EQ(ListenTailWanted(state, 90000, 16000), 16000u);
    EXPECT_TRUE(Same(ComposeListenBlock(state, 90000, 16000, alaw, file.substr(74000, 16000)).value_or(""), file.substr(74000, 16000)));
    // A new, smaller recording: its last full block.
    EXPECT_EQ(ListenTailWanted(state, 20000, 16000), 16000u);
    EXPECT_TRUE(Same(ComposeListenBlock(state, 20000, 16000, alaw, file.substr(4000, 16000)).value_or(""), file.substr(4000, 16000)));
    // Too short: nothing, but the size is remembered.
    ListenTailState fresh;
    EXPECT_FALSE(ComposeListenBlock(fresh, 16043, 16000, alaw, file.substr(0, 16000)));
    EXPECT_EQ(fresh.sizeSeenLast, 16043u);

    ListenTailState p;
    ASSERT_TRUE(ComposeListenBlock(p, 20000, 8000, pcm, file.substr(0, 8000)));
    EXPECT_TRUE(Same(ComposeListenBlock(p, 23000, 8000, pcm, file.substr(0, 3000)).value_or(""), file.substr(0, 3000) + std::string(5000, '\x80')));
    ListenTailState p16;
    ASSERT_TRUE(ComposeListenBlock(p16, 20000, 16000, pcm16, file.substr(0, 16000)));
    EXPECT_TRUE(Same(ComposeListenBlock(p16, 21000, 16000, pcm16, file.substr(0, 1000)).value_or(""),
                     file.substr(0, 1000) + std::string(15000, '\0')));

    ListenTailState g;
    EXPECT_FALSE(ComposeListenBlock(g, 60000, 16000, g729, file.substr(0, 16000)));
    EXPECT_FALSE(ComposeListenBlock(g, 70000, 16000, g729, file.substr(0, 10000)));

    ListenTailState m;
    const std::string mu = file.substr(0, 16000);
    auto block = ComposeListenBlock(m, 60000, 16000, mulaw, mu);
    ASSERT_TRUE(block);
    for (std::size_t i = 0; i < mu.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>((*block)[i]),
                  qv::audio::LinearToAlaw(qv::audio::MulawToLinear(static_cast<std::uint8_t>(mu[i]))))
            << i;
}

class LiveListeningTest : public LiveEventsTest {
protected:
    void SetUp() override {
        LiveEventsTest::SetUp();
        settings_.users = {{"admin", "", "", "", 1, 1, 1, 1}, {"deaf", "", "", "", 1, 0, 0, 0}};
    }
    // Starts listening from `from` to `id` line `line`; the request connection.
    qv::platform::Connection Listen(const std::string& from, const std::string& id, const std::string& line) {
        return Request(from, 'l', F(id + line, kListenKeyWidth));
    }
    static std::string ReadBlock(qv::platform::Connection& stream, std::size_t size) {
        std::string block(size, '\0');
        if (!stream.ReadExact(block)) return "";
        return block;
    }
    // True when nothing arrives on `stream` within `wait`.
    static bool Quiet(qv::platform::Connection& stream, std::chrono::milliseconds wait) {
        (void)stream.SetTimeouts(wait, wait);
        char c;
        auto got = stream.ReadSome(std::span<char>(&c, 1));
        (void)stream.SetTimeouts(5s, 5s);
        return !got;
    }
    std::string StopListening(const std::string& from) {
        auto c = Request(from, 's');
        return qv::test::ReadUntilClosed(c);
    }
};

TEST_F(LiveListeningTest, AGrowingZsRecordingStreamsItsTailThenItsGrowth) {
    Register({{"127.0.0.2", "admin"}});
    const fs::path rec = TempData() / Name('3', 0, kZs, 5);
    const std::string audio = Bytes(200000, 3);
    WriteFileBytes(rec, AlawHeader() + audio.substr(0, 40000));
    WriteFileBytes(TempData() / Name('3', 0, kZs, 6), AlawHeader() + audio.substr(0, 40000));
    ListeningConsole console("127.0.0.2", pushPort());
    Start();
    auto request = Listen("127.0.0.2", kZs, "5");
    auto stream = console.NextStream();
    ASSERT_TRUE(stream);

    Append(rec, audio.substr(40000, 16000));
    EXPECT_TRUE(Same(ReadBlock(*stream, 16000), audio.substr(40000, 16000))) << "the first block is the file's last 16000 bytes";
    Append(rec, audio.substr(56000, 5000));
    EXPECT_TRUE(Same(ReadBlock(*stream, 16000), audio.substr(56000, 5000) + std::string(11000, '\xD5')));
    Append(rec, "");  // written, size unchanged
    Append(TempData() / Name('3', 0, kZs, 6), audio.substr(0, 16000));  // another line
    EXPECT_TRUE(Quiet(*stream, 1500ms));
    Append(rec, audio.substr(61000, 16000));
    EXPECT_TRUE(Same(ReadBlock(*stream, 16000), audio.substr(61000, 16000)));

    EXPECT_EQ(StopListening("127.0.0.2"), "1");
    EXPECT_EQ(qv::test::ReadUntilClosed(*stream), "") << "the stream ends with StopListening";
    EXPECT_EQ(StopListening("127.0.0.2"), "1") << "also when not listening";
    auto lock = Take(Server().listenersLock);
    EXPECT_TRUE(Server().listeners.empty());
}

TEST_F(LiveListeningTest, ARecordingKeptOpenStreamsEachSecondAsItIsWritten) {
    // The capture service keeps a recording open from one second to the next:
    // its writes, not a close, say that it grew.
    Register({{"127.0.0.2", "admin"}});
    const fs::path rec = TempData() / Name('3', 0, kZs, 5);
    const std::string audio = Bytes(100000, 7);
    std::ofstream open(rec, std::ios::binary);
    open << AlawHeader() << audio.substr(0, 20000);
    open.flush();
    ListeningConsole console("127.0.0.2", pushPort());
    Start();
    auto request = Listen("127.0.0.2", kZs, "5");
    auto stream = console.NextStream();
    ASSERT_TRUE(stream);
    for (std::size_t second = 0; second < 3; ++second) {
        const std::string block = audio.substr(20000 + second * 16000, 16000);
        open << block;
        open.flush();
        EXPECT_TRUE(Same(ReadBlock(*stream, 16000), block)) << "second " << second;
    }
    EXPECT_EQ(StopListening("127.0.0.2"), "1");
    EXPECT_EQ(qv::test::ReadUntilClosed(*stream), "");
}

TEST_F(LiveListeningTest, PcmLinesPadWithTheirSilenceAndG729IsNeverStreamed) {
    Register({{"127.0.0.2", "admin"}, {"127.0.0.3", "admin"}});
    const fs::path pcm = TempData() / Name('3', 0, kZm, 2);
    const fs::path g729 = TempData() / Name('3', 0, kZwn, 3);
    const std::string audio = Bytes(100000, 9);
    WriteFileBytes(pcm, PcmHeader() + audio.substr(0, 20000));
    WriteFileBytes(g729, HeaderWithTag(131) + audio.substr(0, 40000));
    ListeningConsole zm("127.0.0.2", pushPort()), zwn("127.0.0.3", pushPort());
    Start();
    auto r1 = Listen("127.0.0.2", kZm, "2");
    auto r2 = Listen("127.0.0.3", kZwn, "3");
    auto pcmStream = zm.NextStream();
    auto g729Stream = zwn.NextStream();
    ASSERT_TRUE(pcmStream && g729Stream);
    Append(pcm, audio.substr(20000, 8000));
    EXPECT_TRUE(Same(ReadBlock(*pcmStream, 8000), audio.substr(20000, 8000)));
    Append(pcm, audio.substr(28000, 3000));
    EXPECT_TRUE(Same(ReadBlock(*pcmStream, 8000), audio.substr(28000, 3000) + std::string(5000, '\x80')));
    Append(g729, audio.substr(40000, 16000));
    Append(g729, audio.substr(56000, 16000));
    EXPECT_TRUE(Quiet(*g729Stream, 1500ms));
}

TEST_F(LiveListeningTest, OneStreamPerConsoleAndAVanishedConsoleIsServedAgain) {
    Register({{"127.0.0.2", "admin"}, {"127.0.0.3", "deaf"}});
    const fs::path rec = TempData() / Name('3', 0, kZs, 5);
    const std::string audio = Bytes(300000, 5);
    WriteFileBytes(rec, AlawHeader() + audio.substr(0, 20000));
    ListeningConsole console("127.0.0.2", pushPort());
    ListeningConsole deaf("127.0.0.3", pushPort());
    Start();

    // Without the listening right nothing is opened.
    auto refused = Listen("127.0.0.3", kZs, "5");
    EXPECT_EQ(qv::test::ReadUntilClosed(refused), "");
    EXPECT_FALSE(deaf.NextStream(1s));

    auto r1 = Listen("127.0.0.2", kZs, "5");
    auto stream = console.NextStream();
    ASSERT_TRUE(stream);
    auto r2 = Listen("127.0.0.2", kZs, "5");
    auto second = console.NextStream();
    ASSERT_TRUE(second);
    EXPECT_EQ(qv::test::ReadUntilClosed(*second), "") << "a second stream carries only \"e\"";
    std::size_t size = 20000;
    Append(rec, audio.substr(size, 16000));
    size += 16000;
    EXPECT_TRUE(Same(ReadBlock(*stream, 16000), audio.substr(size - 16000, 16000)));

    // The console goes away without StopListening.
    stream->Close();
    ASSERT_TRUE(WaitUntil(
        [&] {
            Append(rec, audio.substr(size, 1000));
            size += 1000;
            auto lock = Take(Server().listenersLock);
            return Server().listeners.empty();
        },
        10s))
        << "the stream did not end";
    auto r3 = Listen("127.0.0.2", kZs, "5");
    auto again = console.NextStream();
    ASSERT_TRUE(again) << "a new StartListening is served";
    const std::size_t before = size;
    Append(rec, audio.substr(size, 16000));
    size += 16000;
    // The new stream opens with the file's tail at the first change it sees.
    // A change notice of the last 1000-byte append above may still be on its
    // way when it subscribes: then its first block is the tail as it stood
    // then, and the next one is the new 16000 bytes.
    std::string first = ReadBlock(*again, 16000);
    if (first == audio.substr(before - 16000, 16000)) first = ReadBlock(*again, 16000);
    EXPECT_TRUE(Same(first, audio.substr(size - 16000, 16000)));
}

}  // namespace
}  // namespace qvhttp::test
