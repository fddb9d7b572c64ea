// The D-channel decoder on bit streams built here: flag fill, then the
// octets of a call set-up sent low bit first with HDLC's bit stuffing,
// packed into the timeslot bytes high bit first (as an E1 timeslot carries
// them), at every bit phase; and on the simulator's own HDLC encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "service/capture/dchannel/dchannel_decoder.h"
#include "sim/framing/dchannel_encoder.h"

namespace qvservice::dchannel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Q.931 SETUP octets with channel identification, calling and called number
// (each number ended by the next information element).
Bytes SetupMessage(std::uint8_t channelOctet, const std::string& calling, const std::string& called) {
    Bytes m{0x08, 0x02, 0x00, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x03, 0xA9, 0x83, channelOctet};
    m.insert(m.end(), {0x6C, static_cast<std::uint8_t>(calling.size() + 2), 0x21, 0x81});
    m.insert(m.end(), calling.begin(), calling.end());
    m.insert(m.end(), {0x70, static_cast<std::uint8_t>(called.size() + 1), 0xA1});
    m.insert(m.end(), called.begin(), called.end());
    m.push_back(0xA1);  // sending complete
    return m;
}

// Timeslot bytes: `leadFlags` flags, the frames (their octets with a 0
// stuffed after five 1 bits, as every HDLC sender does) with `betweenFlags`
// flags between them, `tailFlags` flags, the stream started `phase` bits
// into a flag.
Bytes TimeslotFrames(const std::vector<Bytes>& frames, int phase, int leadFlags = 40, int betweenFlags = 40,
                     int tailFlags = 40) {
    std::vector<int> bits;
    auto put = [&](std::uint8_t octet) {
        for (int k = 0; k < 8; ++k) bits.push_back(octet >> k & 1);
    };
    for (int i = 0; i < leadFlags; ++i) put(0x7E);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (f > 0)
            for (int i = 0; i < betweenFlags; ++i) put(0x7E);
        int ones = 0;
        for (std::uint8_t o : frames[f]) {
            for (int k = 0; k < 8; ++k) {
                const int bit = o >> k & 1;
                bits.push_back(bit);
                ones = bit ? ones + 1 : 0;
                if (ones == 5) {
                    bits.push_back(0);
                    ones = 0;
                }
            }
        }
    }
    for (int i = 0; i < tailFlags; ++i) put(0x7E);
    Bytes out;
    for (std::size_t at = static_cast<std::size_t>(phase); at + 8 <= bits.size(); at += 8) {
        std::uint8_t byte = 0;
        for (int k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>(byte << 1 | bits[at + static_cast<std::size_t>(k)]);
        out.push_back(byte);
    }
    return out;
}

Bytes Timeslot(const Bytes& octets, int phase, int leadFlags = 40, int tailFlags = 40) {
    return TimeslotFrames({octets}, phase, leadFlags, 0, tailFlags);
}

struct Report {
    int channel;
    std::string called, calling;
    friend bool operator==(const Report&, const Report&) = default;
};

// Feeds `first` and `second` as the two directions; returns every report.
std::vector<Report> Decode(const Bytes& first, const Bytes& second, DChannelState& state) {
    std::vector<Report> reports;
    DChannelHits hits;
    for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        const std::uint8_t a = i < first.size() ? first[i] : 0x7E;
        const std::uint8_t b = i < second.size() ? second[i] : 0x7E;
        const std::size_t n = DecodeDChannel(state, a, b, hits);
        for (std::size_t h = 0; h < n; ++h)
            reports.push_back({hits[h].channel, hits[h].called.Text(), hits[h].calling.Text()});
    }
    return reports;
}
std::vector<Report> Decode(const Bytes& first, const Bytes& second) {
    DChannelState state;
    return Decode(first, second, state);
}

TEST(DChannelDecoder, SetupGivesChannelAndBothNumbersAtPhaseZero) {
    const Bytes stream = Timeslot(SetupMessage(0x81, "5678", "1234"), 0);
    EXPECT_EQ(Decode(stream, Bytes(stream.size(), 0x7E)), (std::vector<Report>{{1, "1234", "5678"}}));
    // The second direction is decoded the same way, on its own state.
    EXPECT_EQ(Decode(Bytes(stream.size(), 0x7E), stream), (std::vector<Report>{{1, "1234", "5678"}}));
}

TEST(DChannelDecoder, EveryBitPhaseOfTheFlagFillAligns) {
    for (int phase = 0; phase < 8; ++phase) {
        const Bytes stream = Timeslot(SetupMessage(0x9E, "4951234567", "800"), phase);
        EXPECT_EQ(Decode(stream, {}), (std::vector<Report>{{30, "800", "4951234567"}})) << "phase " << phase;
    }
}

TEST(DChannelDecoder, ChannelOctetTable) {
    struct Case {
        std::uint8_t octet;
        int channel;  // 0: no report
    } cases[] = {{0x81, 1}, {0x9F, 31}, {0x2F, 30}, {0xAF, 30}, {0xA0, 0}, {0x80, 0}, {0x10, 16}};
    for (const auto& c : cases) {
        std::uint8_t reversed = 0;
        for (int k = 0; k < 8; ++k) reversed = static_cast<std::uint8_t>(reversed | ((c.octet >> k & 1) << (7 - k)));
        EXPECT_EQ(ExtractChannel(0x00, reversed, 0), c.channel) << int(c.octet);
        const auto reports = Decode(Timeslot(SetupMessage(c.octet, "11", "22"), 0), {});
        if (c.channel == 0) EXPECT_TRUE(reports.empty()) << int(c.octet);
        else EXPECT_EQ(reports, (std::vector<Report>{{c.channel, "22", "11"}})) << int(c.octet);
    }
}

TEST(DChannelDecoder, ExtractOctetTakesBitsAcrossBothBytesReversed) {
    EXPECT_EQ(ExtractOctet(0x00, 0x01, 0), 0x80);
    EXPECT_EQ(ExtractOctet(0x00, 0x80, 0), 0x01);
    // offset 3: octet bits 0..2 are bits 2..0 of p, bits 3..7 are bits 7..3 of q
    EXPECT_EQ(ExtractOctet(0x04, 0x00, 3), 0x01);
    EXPECT_EQ(ExtractOctet(0x01, 0x00, 3), 0x04);
    EXPECT_EQ(ExtractOctet(0x00, 0x08, 3), 0x80);
    EXPECT_EQ(ExtractOctet(0x00, 0x80, 3), 0x08);
}

TEST(DChannelDecoder, FindFlagOffsetCases) {
    EXPECT_EQ(FindFlagOffset(0x7E, 0x00), 0);  // flag end in p: offset 8 becomes 0
    EXPECT_EQ(FindFlagOffset(0x7E, 0x3F), 7);  // a later match in q overrides
    EXPECT_EQ(FindFlagOffset(0x00, 0x00), -1);
    EXPECT_EQ(FindFlagOffset(0xFF, 0xFF), -1);  // seven or more ones are no flag
    // No match in p, q; p twice finds the flag straddling two equal bytes.
    EXPECT_EQ(FindFlagOffset(0xFC, 0x00), 1);
}

TEST(DChannelDecoder, OnlyDigitsAreCollectedAndStarEndsANumber) {
    Bytes m = SetupMessage(0x81, "12*34", "56#7");
    EXPECT_EQ(Decode(Timeslot(m, 0), {}), (std::vector<Report>{{1, "56", "12"}}));
}

TEST(DChannelDecoder, LaterSetupsRepeatAndAnIdleRunForgets) {
    Bytes two = SetupMessage(0x81, "111", "222");
    Bytes second = SetupMessage(0x82, "333", "444");
    // No idle run between them (only 10 flags): the numbers held are kept,
    // so the second set-up reports the first one's numbers with its channel
    // (its own digits follow length octets, which end a number already held).
    EXPECT_EQ(Decode(TimeslotFrames({two, second}, 0, 40, 10), {}),
              (std::vector<Report>{{1, "222", "111"}, {2, "222", "111"}, {2, "222", "111"}, {2, "222", "111"}}));
    // With an idle run between them each set-up stands alone.
    Bytes apart = Timeslot(two, 0);
    Bytes next = Timeslot(second, 0);
    apart.insert(apart.end(), next.begin(), next.end());
    EXPECT_EQ(Decode(apart, {}), (std::vector<Report>{{1, "222", "111"}, {2, "444", "333"}}));
}

TEST(DChannelDecoder, ADirectionWithoutIdleRunNeverAligns) {
    Bytes noisy;
    const Bytes setup = Timeslot(SetupMessage(0x81, "1", "2"), 0, 0, 0);
    for (int i = 0; i < 50; ++i) {
        noisy.push_back(static_cast<std::uint8_t>(i * 37));  // never the same byte twice in a row
        noisy.insert(noisy.end(), setup.begin(), setup.end());
    }
    EXPECT_TRUE(Decode(noisy, {}).empty());
}

TEST(DChannelDecoder, TheFirstFrameIsSkipped) {
    DChannelState state;
    DChannelHits hits;
    DecodeDChannel(state, 0x55, 0x66, hits);
    EXPECT_FALSE(state.skipFirst);
    EXPECT_EQ(state.directions[0].previous, 0);  // not taken from the skipped frame
    DecodeDChannel(state, 0x55, 0x66, hits);
    EXPECT_EQ(state.directions[0].previous, 0x55);
}

TEST(DChannelDecoder, NumbersAreKeptUpTo50Digits) {
    std::string longNumber;
    for (int i = 0; i < 70; ++i) longNumber += static_cast<char>('0' + i % 10);
    const auto reports = Decode(Timeslot(SetupMessage(0x81, longNumber, "1"), 0), {});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].calling, longNumber.substr(0, 50));
}

// The simulator's set-ups (LAPD I-frame, FCS, bit stuffing) one after the
// other with idle fill between them, as a trunk carries them.
std::vector<Report> DecodeSimulatorSetups(const std::vector<qvsim::SetupMessage>& setups, int phase) {
    qvsim::HdlcTimeslotEncoder encoder(phase);
    Bytes stream;
    encoder.QueueFlags(40);
    for (const qvsim::SetupMessage& setup : setups) {
        encoder.QueueFrame(qvsim::BuildLapdFrame(qvsim::BuildQ931Setup(setup)));
        encoder.QueueFlags(40);
    }
    // Each set-up is well within 400 bytes of the timeslot, its idle fill included.
    for (std::size_t i = 0; i < 400 * (setups.size() + 1); ++i) stream.push_back(encoder.NextByte());
    return Decode(stream, {});
}

TEST(DChannelDecoder, EveryCallReferenceGivesItsOwnNumbers) {
    // Call references whose bits make the sender stuff a 0 (0x1F, 0x3E,
    // 0x7C ...), look like a flag's ones (0x7E, 0x7F) or equal an identifier
    // (0x18, 0x6C, 0x70): each set-up is read whole, with its own numbers.
    for (int phase : {0, 3, 7}) {
        for (std::uint16_t reference = 1; reference <= 300; ++reference) {
            const qvsim::SetupMessage setup{reference, 1 + reference % 30, "8495" + std::to_string(1000000 + reference),
                                            std::to_string(200 + reference % 100)};
            const std::vector<Report> want{{setup.channel, setup.called, setup.calling}};
            ASSERT_EQ(DecodeSimulatorSetups({setup}, phase), want) << "call reference " << reference << ", phase " << phase;
        }
    }
}

TEST(DChannelDecoder, LengthsAndContentsThatEqualAnIdentifierStartNothing) {
    // A calling number of 22 digits has the length 24 (0x18), a called one of
    // 23 digits as well, and the call reference's second octet is 0x18.
    const std::string calling22 = "7999999999999999999999";
    const std::string called23 = "79999999999999999999991";
    const std::vector<qvsim::SetupMessage> setups{{0x0118, 18, calling22, called23}};
    EXPECT_EQ(DecodeSimulatorSetups(setups, 5), (std::vector<Report>{{18, called23, calling22}}));
}

TEST(DChannelDecoder, AnAbortedFrameGivesNothing) {
    // Seven 1 bits end the frame where they stand: the numbers after them are not read.
    Bytes m = SetupMessage(0x81, "5678", "1234");
    Bytes head(m.begin(), m.begin() + 16);
    Bytes stream = Timeslot(head, 0, 40, 0);
    stream.push_back(0xFF);  // the abort
    const Bytes rest = Timeslot(Bytes(m.begin() + 16, m.end()), 0, 0, 40);
    stream.insert(stream.end(), rest.begin(), rest.end());
    EXPECT_TRUE(Decode(stream, {}).empty());
}

}  // namespace
}  // namespace qvservice::dchannel
