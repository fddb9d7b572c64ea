// Forwarded RTP calls become network recordings: the first seconds, the
// header of each codec, streams told apart by their ports or (equal ports)
// their trailers, one-way audio, the 40-line limit, the idle limit and what
// a close writes. The clock is the test's; frames go straight to the
// dispatcher.
#include <gtest/gtest.h>

extern "C" {
#include <bcg729/encoder.h>
}

#include <cmath>
#include <set>

#include "common/raw_recording_name.h"

#include "common/audio/g729_decoder.h"
#include "common/audio/g729_silence.h"
#include "tests/service/network/network_fixture.h"

namespace qvservice::network::test {
namespace {

const qvsim::net::Ipv4 kPhoneA{192, 168, 1, 10}, kPhoneB{192, 168, 1, 20};

TEST_F(NetworkTest, TheFirstSecondCreatesTheFileWith16038AndTheSecondGives32038) {
    KnowZwn();
    CallPlan call = Call(10000, 20000, kPhoneA, kPhoneB, 100);
    auto frames = qvsim::net::CallFrames(call);
    // One second of both directions: 50 packets each.
    Feed({frames.begin(), frames.begin() + 100});
    auto growing = Files('3');
    ASSERT_EQ(growing.size(), 1u) << Log();
    auto name = qv::ParseRawRecordingName(growing[0].filename().string());
    ASSERT_TRUE(name) << growing[0];
    EXPECT_EQ(name->state, '3');
    EXPECT_EQ(name->deviceId, kZwnId);
    EXPECT_EQ(name->line, "1");
    EXPECT_EQ(Header(growing[0]).riffSize, 16038u);
    EXPECT_EQ(Header(growing[0]).dataSize, 16000u);
    EXPECT_EQ(Header(growing[0]).format.formatTag, qv::audio::kTagAlaw);

    Feed({frames.begin() + 100, frames.end()});
    EXPECT_EQ(Header(growing[0]).riffSize, 32038u);
    EXPECT_EQ(Channel(growing[0], 0), Sent(call, 0));
    EXPECT_EQ(Channel(growing[0], 1), Sent(call, 1));
}

struct CodecCase {
    std::uint8_t payloadType;
    std::uint16_t tag;
    std::uint32_t bytesPerSecond;
    std::uint16_t blockAlign;
    std::uint16_t bits;
    int bytesPerPacket;
};

class CodecTest : public NetworkTest, public ::testing::WithParamInterface<CodecCase> {};

// G.729A frames of a 440 Hz tone (direction 0) and a 1000 Hz one (direction 1).
Bytes G729Tone(double hz, int frames) {
    bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
    Bytes out;
    for (int f = 0; f < frames; ++f) {
        std::int16_t pcm[80];
        for (int i = 0; i < 80; ++i)
            pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hz * (f * 80 + i) / 8000.0));
        std::uint8_t bits[10];
        std::uint8_t length = 0;
        bcg729Encoder(encoder, pcm, bits, &length);
        out.insert(out.end(), bits, bits + 10);
    }
    closeBcg729EncoderChannel(encoder);
    return out;
}

std::vector<std::int16_t> DecodeMono(const Bytes& g729) {
    auto decoder = qv::audio::G729Decoder::Create(1);
    std::vector<std::int16_t> pcm(g729.size() / 10 * 80);
    decoder->Decode(g729, pcm);
    return pcm;
}

TEST_P(CodecTest, HeaderAndAudioOfTheCodec) {
    const CodecCase c = GetParam();
    KnowZwn();
    CallPlan call = Call(10000, 20000, kPhoneA, kPhoneB, 100);
    call.payloadType = c.payloadType;
    call.bytesPerPacket = c.bytesPerPacket;
    Bytes tones[2];
    if (c.payloadType == 18) {
        tones[0] = G729Tone(440, 200);
        tones[1] = G729Tone(1000, 200);
        call.audio = [&tones](int d, int n, int i) { return tones[d][static_cast<std::size_t>(n * 20 + i)]; };
    }
    Feed(qvsim::net::CallFrames(call));
    Pass();  // not yet idle: nothing closes
    clock_.Advance(3001);
    Pass();
    auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    const qv::WavHeaderInfo h = Header(files[0]);
    EXPECT_EQ(h.format.formatTag, c.tag);
    EXPECT_EQ(h.format.channels, 2);
    EXPECT_EQ(h.format.samplesPerSec, 8000u);
    EXPECT_EQ(h.format.avgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(h.format.blockAlign, c.blockAlign);
    EXPECT_EQ(h.format.bitsPerSample, c.bits);
    EXPECT_EQ(h.dataSize, 2 * c.bytesPerSecond);  // two seconds
    EXPECT_EQ(h.riffSize, h.dataSize + 38);
    EXPECT_EQ(Channel(files[0], 0), Sent(call, 0));
    EXPECT_EQ(Channel(files[0], 1), Sent(call, 1));
    if (c.payloadType == 18) {
        // bcg729 decodes each channel as it decodes the frames that were sent.
        EXPECT_EQ(DecodeMono(Channel(files[0], 0)), DecodeMono(Sent(call, 0)));
        EXPECT_EQ(DecodeMono(Channel(files[0], 1)), DecodeMono(Sent(call, 1)));
        double energy = 0;
        for (std::int16_t s : DecodeMono(Channel(files[0], 0))) energy += double(s) * s;
        EXPECT_GT(energy / (2 * 8000), 1e5);  // a tone, not silence
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecTest,
                         ::testing::Values(CodecCase{8, qv::audio::kTagAlaw, 16000, 2, 8, 160},
                                           CodecCase{0, qv::audio::kTagMulaw, 16000, 2, 8, 160},
                                           CodecCase{18, qv::audio::kTagG729a, 2000, 0, 1, 20}));

class EqualPortsTest : public NetworkTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(EqualPortsTest, TwoCallsBetweenEqualPortsAreToldApartByTheirTrailers) {
    const std::uint16_t port = GetParam();
    KnowZwn();
    CallPlan first = Call(port, port, kPhoneA, kPhoneB, 100, 1);
    CallPlan second = Call(port, port, {192, 168, 1, 30}, {192, 168, 1, 40}, 100, 2);
    auto frames = qvsim::net::CallFrames(first);
    for (auto& f : qvsim::net::CallFrames(second)) {
        f.atUs += 5000;
        frames.push_back(std::move(f));
    }
    Feed(frames);
    auto files = Files('3');
    ASSERT_EQ(files.size(), 2u) << Log();
    EXPECT_NE(files[0].filename().string().find(" - 1.wav"), std::string::npos) << files[0];
    EXPECT_NE(files[1].filename().string().find(" - 2.wav"), std::string::npos) << files[1];
    EXPECT_EQ(Channel(files[0], 0), Sent(first, 0));
    EXPECT_EQ(Channel(files[0], 1), Sent(first, 1));
    EXPECT_EQ(Channel(files[1], 0), Sent(second, 0));
    EXPECT_EQ(Channel(files[1], 1), Sent(second, 1));
}

INSTANTIATE_TEST_SUITE_P(Ports, EqualPortsTest, ::testing::Values(8000, 6000));

TEST_F(NetworkTest, TenSecondsOfOneWayAudioMakeOneRecordingPaddedWithSilence) {
    KnowZwn();
    CallPlan call = Call(10000, 20000, kPhoneA, kPhoneB, 500);
    call.oneWay = true;
    Feed(qvsim::net::CallFrames(call));
    Pass();
    EXPECT_EQ(Streams(), 1u);
    clock_.Advance(3001);
    Pass();
    EXPECT_EQ(Streams(), 0u);
    auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    EXPECT_TRUE(Files('3').empty());
    EXPECT_EQ(Header(files[0]).dataSize, 160000u);
    EXPECT_EQ(Channel(files[0], 0), Sent(call, 0));
    EXPECT_EQ(Channel(files[0], 1), Bytes(80000, 0xD5));
}

// Each direction in turn runs up to 0.96 s ahead of the other and falls
// back: the leading side's seconds wait in its queue, the pair goes out when
// the other side completes it, and both channels hold exactly what was sent.
TEST_F(NetworkTest, DirectionsLeadingInTurnKeepEachChannelByteForByte) {
    KnowZwn();
    CallPlan call = Call(10000, 20000, kPhoneA, kPhoneB, 600);
    // The lag of packet n of the trailing side: up 10 ms a packet from
    // `from` to 960 ms, held, then down again (each side's packets keep their order).
    auto lagMs = [](int n, int from) {
        const int k = n - from;
        if (k <= 0) return 0;
        if (k <= 96) return 10 * k;
        if (k <= 150) return 960;
        return std::max(0, 960 - 10 * (k - 150));
    };
    auto frames = qvsim::net::CallFrames(call);
    for (auto& f : frames) {
        const int n = static_cast<int>(f.atUs / 20000);
        f.atUs += 1000LL * (f.direction == 1 ? lagMs(n, 0) : lagMs(n, 300));
    }
    Feed(frames);
    EXPECT_EQ(Files('3').size(), 1u);
    clock_.Advance(3001);
    Pass();
    auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    EXPECT_EQ(Header(files[0]).dataSize, 2u * 600 * 160);
    EXPECT_EQ(Channel(files[0], 0), Sent(call, 0));
    EXPECT_EQ(Channel(files[0], 1), Sent(call, 1));
}

TEST_F(NetworkTest, UnevenDirectionsArePaddedPerCodec) {
    // Direction 1 sends only the first 12 packets of every second.
    for (std::uint8_t pt : {std::uint8_t{8}, std::uint8_t{0}, std::uint8_t{18}}) {
        SCOPED_TRACE(int(pt));
        if (pt == 8) KnowZwn();
        CallPlan call = Call(static_cast<std::uint16_t>(10000 + pt), 20000, kPhoneA, kPhoneB, 200);
        call.payloadType = pt;
        call.bytesPerPacket = pt == 18 ? 20 : 160;
        std::vector<TimedFrame> kept;
        Bytes sent1;
        for (auto& f : qvsim::net::CallFrames(call)) {
            const int n = static_cast<int>(f.atUs / 20000);
            if (f.direction == 1 && n % 50 >= 12) continue;
            if (f.direction == 1)
                for (int i = 0; i < call.bytesPerPacket; ++i) sent1.push_back(call.audio(1, n, i));
            kept.push_back(std::move(f));
        }
        Feed(kept);
        clock_.Advance(3001);
        Pass();
        ASSERT_EQ(Files('0').size(), 1u) << Log();
        const fs::path file = Files('0')[0];
        EXPECT_EQ(Channel(file, 0), Sent(call, 0));
        const Bytes one = Channel(file, 1);
        const std::size_t rate = pt == 18 ? 1000 : 8000;
        ASSERT_EQ(one.size(), 4 * rate);
        // Each second: what direction 1 sent meanwhile, then silence.
        std::size_t used = 0;
        for (std::size_t second = 0; second < 4; ++second) {
            std::size_t k = 0;
            while (k < rate && used < sent1.size() && one[second * rate + k] == sent1[used]) ++k, ++used;
            for (; k < rate; ++k) {
                const std::uint8_t silence = pt == 8 ? 0xD5 : pt == 0 ? 0xFF : qv::audio::G729SilentFrame()[k % 10];
                ASSERT_EQ(one[second * rate + k], silence) << second << " " << k;
            }
        }
        EXPECT_EQ(used, sent1.size());
        fs::remove(file);
    }
}

TEST_F(NetworkTest, AFortyFirstCallIsRefusedWithOneLogLine) {
    KnowZwn();
    std::vector<TimedFrame> frames;
    for (int c = 0; c < 41; ++c) {
        CallPlan call = Call(static_cast<std::uint16_t>(10000 + 2 * c), static_cast<std::uint16_t>(30000 + 2 * c),
                             kPhoneA, kPhoneB, 50, static_cast<std::uint8_t>(c));
        for (auto& f : qvsim::net::CallFrames(call)) {
            f.atUs += c * 100;
            frames.push_back(std::move(f));
        }
    }
    Feed(frames);
    EXPECT_EQ(Files('3').size(), 40u);
    EXPECT_EQ(Count(Log(), "линий записи сетевых разговоров заняты"), 1u) << Log();
    clock_.Advance(3001);
    Pass();
    EXPECT_EQ(Files('0').size(), 40u);
    std::set<int> lines;
    for (const auto& f : Files('0')) lines.insert(qv::ParseRawRecordingName(f.filename().string())->LineNumber());
    EXPECT_EQ(lines.size(), 40u);
    EXPECT_EQ(*lines.begin(), 1);
    EXPECT_EQ(*lines.rbegin(), 40);
}

TEST_F(NetworkTest, AStreamExactly3000MsOldStaysAnd3001MsOldCloses) {
    KnowZwn();
    CallPlan call = Call(10000, 20000, kPhoneA, kPhoneB, 50);
    Feed(qvsim::net::CallFrames(call));  // the second is written with the last packet
    ASSERT_EQ(Files('3').size(), 1u);
    clock_.Advance(3000);
    Pass();
    EXPECT_EQ(Streams(), 1u);
    EXPECT_EQ(Files('3').size(), 1u);
    clock_.Advance(1);
    Pass();
    EXPECT_EQ(Streams(), 0u);
    EXPECT_EQ(Files('0').size(), 1u);
}

// A pass reads its time before it takes the locks, so a second written
// while it waits carries a later tick than the pass's own: that stream is
// young, not 49 days old, and the call goes on in the same recording. The
// same holds where the tick counter wraps between the two.
struct StalePassCase {
    std::int64_t writtenAtMs;  // the clock when the first second is written
    std::uint32_t passLagMs;   // how long before that the pass read its time
};

void PrintTo(const StalePassCase& c, std::ostream* os) {
    *os << "second written at " << c.writtenAtMs << " ms, pass timed " << c.passLagMs << " ms before";
}

class StalePassTest : public NetworkTest, public ::testing::WithParamInterface<StalePassCase> {};

TEST_P(StalePassTest, APassTimedBeforeTheLastSecondWrittenKeepsTheCallInOneRecording) {
    const StalePassCase c = GetParam();
    KnowZwn();
    CallPlan call = Call(10000, 20000, kPhoneA, kPhoneB, 100);
    std::vector<TimedFrame> firstSecond, rest;
    for (auto& f : qvsim::net::CallFrames(call)) (f.atUs < 1000000 ? firstSecond : rest).push_back(std::move(f));
    std::int64_t lastMs = 0;
    for (const auto& f : firstSecond) lastMs = std::max(lastMs, f.atUs / 1000);
    clock_.Advance(c.writtenAtMs - lastMs - clock_.NowMs());
    Feed(firstSecond);
    ASSERT_EQ(clock_.NowMs(), c.writtenAtMs);
    ASSERT_EQ(Files('3').size(), 1u);

    capture_->Closer().Pass(static_cast<std::uint32_t>(c.writtenAtMs) - c.passLagMs);
    EXPECT_EQ(Streams(), 1u);
    EXPECT_TRUE(Files('0').empty());

    for (auto& f : rest) f.atUs -= 1000000;
    Feed(rest);
    clock_.Advance(3001);
    Pass();
    const auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    EXPECT_EQ(Channel(files[0], 0), Sent(call, 0));
    EXPECT_EQ(Channel(files[0], 1), Sent(call, 1));
}

constexpr std::int64_t kTickWrapMs = std::int64_t{1} << 32;

INSTANTIATE_TEST_SUITE_P(Lags, StalePassTest,
                         ::testing::Values(StalePassCase{200000, 1}, StalePassCase{200000, 2999},
                                           StalePassCase{kTickWrapMs + 5, 10}, StalePassCase{kTickWrapMs - 5, 10}));

// Ages are told across the wrap of the tick counter too.
TEST_F(NetworkTest, AStreamIdleAcrossTheTickWrapClosesAfter3000Ms) {
    KnowZwn();
    clock_.Advance(kTickWrapMs - 1000 - clock_.NowMs());
    Feed(qvsim::net::CallFrames(Call(10000, 20000, kPhoneA, kPhoneB, 50)));
    ASSERT_EQ(Files('3').size(), 1u);
    clock_.Advance(3000);
    Pass();
    EXPECT_EQ(Streams(), 1u);
    clock_.Advance(1);
    Pass();
    EXPECT_EQ(Streams(), 0u);
    EXPECT_EQ(Files('0').size(), 1u);
}

TEST_F(NetworkTest, ACallFromAnUnknownRecorderWritesNothing) {
    CallPlan call = Call(10000, 20000, kPhoneA, kPhoneB, 100);
    Feed(qvsim::net::CallFrames(call));
    EXPECT_EQ(Streams(), 1u);
    clock_.Advance(3001);
    Pass();
    EXPECT_EQ(Streams(), 0u);
    EXPECT_TRUE(fs::is_empty(DataFolder() / "TempData"));
}

TEST_F(NetworkTest, ACloseWritesTheWaitingAudioAndTheLastPartOfASecond) {
    KnowZwn();
    CallPlan call = Call(10000, 20000, kPhoneA, kPhoneB, 75);  // 1.5 s
    auto frames = qvsim::net::CallFrames(call);
    // Direction 0 ends with a whole second queued and half a second staged.
    std::vector<TimedFrame> kept;
    for (auto& f : frames)
        if (f.direction == 0 || f.atUs < 500000) kept.push_back(std::move(f));
    Feed(kept);
    ASSERT_TRUE(Files('3').empty());  // nothing complete on both sides yet
    clock_.Advance(3001);
    Pass();
    auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    EXPECT_EQ(Channel(files[0], 0), Sent(call, 0));
    Bytes one = Sent(call, 1);
    one.resize(4000);
    one.resize(12000, 0xD5);
    EXPECT_EQ(Channel(files[0], 1), one);
    EXPECT_EQ(Header(files[0]).dataSize, 24000u);
}

}  // namespace
}  // namespace qvservice::network::test
