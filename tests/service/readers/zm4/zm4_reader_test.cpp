// The ZM4 reader fed the simulator's ZM4 stream in 165-byte reads, the clock
// moving with the stream: the example scenario's calls, numbers, ring and
// ring-end files and recordings.
#include <gtest/gtest.h>

#include "service/capture/decoders/fsk_caller_id.h"
#include "sim/audio.h"
#include "tests/service/readers/zm4/zm4_fixture.h"

namespace qvservice::readers::test {
namespace {

// Where `part` starts inside `whole`, or npos.
std::size_t Find(const Bytes& whole, const Bytes& part) {
    auto it = std::search(whole.begin(), whole.end(), part.begin(), part.end());
    return it == whole.end() ? std::string::npos : static_cast<std::size_t>(it - whole.begin());
}

TEST_F(Zm4Test, ExampleScenario) {
    GetZM4Thread reader(context_, nullptr, nullptr);
    const auto device = LoadDevice();
    PlayDevice(reader, device, 20.0);

    EXPECT_EQ(Numbers(HttpFolder(), 1), std::vector<std::string>{"i4951234567"});
    EXPECT_EQ(Numbers(ServiceFolder(), 1), std::vector<std::string>{"i4951234567"});
    const std::vector<std::string> dialled{"o", "o1", "o12", "o12a"};
    EXPECT_EQ(Numbers(HttpFolder(), 2), dialled);
    EXPECT_EQ(Numbers(ServiceFolder(), 2), dialled);
    EXPECT_TRUE(Numbers(HttpFolder(), 3).empty());
    EXPECT_EQ(Numbers(HttpFolder(), 4), std::vector<std::string>{"i4957654321"});
    // Ring files at the first ring of lines 1, 3 and 4; the ring-end file only
    // for the unanswered line 3.
    for (int index : {0, 2, 3}) EXPECT_EQ(Files(HttpFolder(), "iumberzm", index).size(), 1u) << index;
    EXPECT_TRUE(Files(HttpFolder(), "iumberzm", 1).empty());
    EXPECT_EQ(Files(HttpFolder(), "mumberzm", 2).size(), 1u);
    for (int index : {0, 1, 3}) EXPECT_TRUE(Files(HttpFolder(), "mumberzm", index).empty()) << index;

    const auto recordings = Recordings();
    std::map<int, Bytes> byLine;
    for (const auto& r : recordings) byLine[r.line] = r.audio;
    ASSERT_EQ(recordings.size(), 3u) << Log();
    ASSERT_EQ(byLine.count(3), 0u);

    // Line 1: the post-ring audio (the line at rest after the second ring),
    // then the call up to the hang-up at 14.0 s.
    const Bytes line1 = LineStream(device, 1, 20.0);
    const Bytes call1(line1.begin() + 6 * 8000, line1.begin() + 14 * 8000);
    const std::size_t at = Find(byLine[1], call1);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(static_cast<double>(at), 1.475 * 8000, 100);
    EXPECT_TRUE(std::all_of(byLine[1].begin(), byLine[1].begin() + static_cast<std::ptrdiff_t>(at),
                            [](std::uint8_t s) { return s == 128; }));
    EXPECT_LE(byLine[1].size() - at - call1.size(), 50u);  // the idle tail

    // Line 2: from the 28000th sample of the call (the call starts at its
    // 50th active sample) to the hang-up.
    const Bytes line2 = LineStream(device, 2, 20.0);
    const std::size_t callStart2 = 4000 + 49;
    ASSERT_GE(byLine[2].size(), 5u * 8000);
    EXPECT_TRUE(std::equal(byLine[2].begin(), byLine[2].end(), line2.begin() + static_cast<std::ptrdiff_t>(callStart2 + 27999)));
    EXPECT_NEAR(static_cast<double>(byLine[2].size()), 9 * 8000.0 - (callStart2 + 27999), 60);

    // Line 4: the recording begins 4800 samples after the FSK sync of the
    // post-ring audio (which starts with the quiet after the ring).
    const Bytes line4 = LineStream(device, 4, 20.0);
    const std::size_t at4 = Find(line4, Bytes(byLine[4].begin(), byLine[4].begin() + 4000));
    ASSERT_NE(at4, std::string::npos);
    std::size_t quiet = 1600 + 8000;  // the ring ends at 1.2 s
    while (line4[quiet] != 128) ++quiet;
    quiet += 199;  // the 200th sample at rest is the quiet
    const Bytes post(line4.begin() + static_cast<std::ptrdiff_t>(quiet + 1),
                     line4.begin() + static_cast<std::ptrdiff_t>(quiet + 1 + 6 * 8000));
    const auto fsk = qv::capture::FskCallerIdDecoder::Decode(post);
    ASSERT_NE(fsk.sync_position, qv::capture::kFskNoSync);
    EXPECT_EQ(fsk.number, "4957654321");
    EXPECT_EQ(at4, quiet + 1 + static_cast<std::size_t>(fsk.sync_position) + 4800);
    EXPECT_TRUE(std::equal(byLine[4].begin(), byLine[4].end(), line4.begin() + static_cast<std::ptrdiff_t>(at4)));
}

}  // namespace
}  // namespace qvservice::readers::test
