// The ZM stream separation: sample order, status bytes across reads, frame
// quality, and streams that break the frame layout.
#include "service/capture/readers/zm/zm_framing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sim/framing/zm_framer.h"

namespace qvservice::readers {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Collector {
    std::vector<std::string> events;  // "M0", "Q100", "S0b", "1:17" (line index:sample)
    void Marker(int count) { events.push_back("M" + std::to_string(count)); }
    void Quality(int percent) { events.push_back("Q" + std::to_string(percent)); }
    void Status(std::uint8_t s) { events.push_back("S" + std::to_string(s)); }
    void Sample(int line, std::uint8_t s) { events.push_back(std::to_string(line) + ":" + std::to_string(s)); }
};

std::vector<std::string> Parse(const std::vector<Bytes>& reads) {
    ZmFramingState state;
    Collector c;
    for (const auto& r : reads) ParseZmBytes(r, state, c);
    return c.events;
}

// A frame of `periods` sample periods for the lines whose samples are given;
// sample values tell the line (10 x line number) and the period.
Bytes Frame(std::initializer_list<int> lines, int periods = qvsim::kZmFrameSamples) {
    std::vector<std::vector<std::uint8_t>> samples(4);
    for (int line : lines)
        for (int p = 0; p < periods; ++p) samples[line - 1].push_back(static_cast<std::uint8_t>(10 * line + p % 8));
    Bytes out;
    qvsim::AppendZmFrame(samples, out);
    return out;
}

TEST(ZmFraming, SamplesComeHighestLineFirst) {
    const auto events = Parse({Frame({1, 2, 4}, 2)});
    EXPECT_EQ(events, (std::vector<std::string>{"M0", "S11", "3:40", "1:20", "0:10", "3:41", "1:21", "0:11"}));
}

TEST(ZmFraming, AMarkerAtTheEndOfAReadTakesTheNextReadsFirstByteAsItsStatus) {
    const Bytes frame = Frame({1, 2}, 2);
    for (std::size_t size : {1u, 2u, 3u, 5u}) {
        std::vector<Bytes> reads;
        Bytes all = frame;
        all.insert(all.end(), frame.begin(), frame.end());
        for (std::size_t at = 0; at < all.size(); at += size)
            reads.emplace_back(all.begin() + at, all.begin() + std::min(all.size(), at + size));
        EXPECT_EQ(Parse(reads), Parse({all})) << "reads of " << size;
    }
    // Explicitly: the status byte 03 opens the second read and is no sample.
    EXPECT_EQ(Parse({{0xFE}, {0x03, 21, 11}}), (std::vector<std::string>{"M0", "S3", "1:21", "0:11"}));
}

TEST(ZmFraming, EveryReadSplitGivesTheSameResult) {
    Bytes stream;
    for (int f = 0; f < 20; ++f) {
        const Bytes frame = Frame({1 + f % 4, 4 - f % 3});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const auto whole = Parse({stream});
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<Bytes> reads;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t size = 1 + random() % 1500;
            reads.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + size));
            at += size;
        }
        ASSERT_EQ(Parse(reads), whole);
    }
}

TEST(ZmFraming, QualityIsTheShareOfCompleteFramesIn300) {
    ZmFramingState state;
    Collector c;
    const Bytes good = Frame({1, 3});
    for (int f = 0; f < 301; ++f) ParseZmBytes(good, state, c);  // the 301st marker closes the 300th frame
    EXPECT_EQ(std::count(c.events.begin(), c.events.end(), "Q100"), 1);
    // One frame with one sample too many in the next 300.
    c.events.clear();
    Bytes longer = Frame({1, 3});
    longer.push_back(55);
    ParseZmBytes(longer, state, c);
    for (int f = 0; f < 299; ++f) ParseZmBytes(good, state, c);
    EXPECT_EQ(std::count(c.events.begin(), c.events.end(), "Q99"), 1);
    EXPECT_EQ(state.markerCount, 1);
}

TEST(ZmFraming, MarkerCountsRestartEvery300) {
    ZmFramingState state;
    Collector c;
    for (int f = 0; f < 601; ++f) ParseZmBytes(Bytes{0xFE, 0x00}, state, c);
    EXPECT_EQ(std::count(c.events.begin(), c.events.end(), "M0"), 3);
    EXPECT_EQ(std::count(c.events.begin(), c.events.end(), "M299"), 2);
}

TEST(ZmFraming, BrokenStreamsMisplaceSamplesOnlyUntilTheNextMarker) {
    // Bytes before the first marker and a status byte listing a line that
    // sends nothing: samples go by the listed order, then the next marker
    // puts everything right again.
    const Bytes stream = {1, 2, 3, 0xFE, 0x03, 11, 12, 13, 0xFE, 0x01, 14, 15};
    EXPECT_EQ(Parse({stream}), (std::vector<std::string>{"M0", "S3", "1:11", "0:12", "1:13", "M1", "S1", "0:14",
                                                         "0:15"}));
    // A marker right after a marker: both are markers, neither a status byte.
    EXPECT_EQ(Parse({{0xFE, 0xFE, 0x01, 9}}), (std::vector<std::string>{"M0", "M1", "S1", "0:9"}));
    // A lost marker: its status byte is taken as a sample of the frame before.
    EXPECT_EQ(Parse({{0xFE, 0x01, 5, 0x01, 6}}), (std::vector<std::string>{"M0", "S1", "0:5", "0:1", "0:6"}));
}

TEST(ZmFraming, RandomBytesNeverLeaveTheStateOutOfRange) {
    std::mt19937 random(11);
    ZmFramingState state;
    Collector c;
    for (int round = 0; round < 200; ++round) {
        Bytes bytes(1 + random() % 3000);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFE : random());
        ParseZmBytes(bytes, state, c);
        ASSERT_GE(state.markerCount, 0);
        ASSERT_LT(state.markerCount, kZmQualityMarkers);
        ASSERT_LE(state.activeCount, kZmLines);
        ASSERT_LE(state.position, state.activeCount + 1);
        c.events.clear();
    }
}

}  // namespace
}  // namespace qvservice::readers
