// The replay back end: the file is the only adapter, frames come paced by
// their timestamps (or at once with no pacing) and then End; injected
// frames land in the inject file, which libpcap and tshark read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/pcap/pcap.h"
#include "tests/support/temp_folder.h"

namespace qv::platform::pcap {
namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

Bytes Frame(std::uint8_t fill, std::size_t size) {
    Bytes f(size, fill);
    f[12] = 0x08, f[13] = 0x00;
    return f;
}

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto w = PcapWriter::Create(file_.string());
        ASSERT_TRUE(w) << w.error().message;
        for (int i = 0; i < 3; ++i) w->Write(Frame(static_cast<std::uint8_t>(i + 1), 60 + i), 1700000000LL * 1000000 + i * 150000);
        w->Flush();
    }
    // Frames until End, with the time each came.
    std::vector<std::pair<Bytes, double>> ReadAll(double speed) {
        auto backend = MakeReplayBackend({file_.string(), inject_.string(), speed});
        auto adapters = backend->ListAdapters();
        EXPECT_TRUE(adapters);
        EXPECT_EQ(*adapters, std::vector<std::string>{file_.string()});
        auto source = backend->Open((*adapters)[0]);
        EXPECT_TRUE(source);
        std::vector<std::pair<Bytes, double>> got;
        const auto start = steady_clock::now();
        for (int guard = 0; guard < 100000; ++guard) {
            NextFrame next = (*source)->Next(20);
            if (next.kind == NextFrame::Kind::End) break;
            if (next.kind != NextFrame::Kind::Frame) continue;
            EXPECT_EQ(next.capturedLength, next.bytes.size());
            got.emplace_back(Bytes(next.bytes.begin(), next.bytes.end()),
                             duration<double>(steady_clock::now() - start).count());
        }
        return got;
    }
    qv::test::TempFolder folder_{"qv-pcap"};
    std::filesystem::path file_ = folder_.path() / "in.pcap";
    std::filesystem::path inject_ = folder_.path() / "out.pcap";
};

TEST_F(ReplayTest, FramesComePacedByTheirTimestampsThenTheEnd) {
    auto got = ReadAll(1.0);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)].first, Frame(static_cast<std::uint8_t>(i + 1), 60 + i));
    EXPECT_GE(got[1].second - got[0].second, 0.14);
    EXPECT_GE(got[2].second - got[0].second, 0.29);
}

TEST_F(ReplayTest, WithoutPacingFramesComeAtOnce) {
    auto got = ReadAll(0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_LT(got[2].second, 0.1);
}

TEST_F(ReplayTest, InjectedFramesGoToTheInjectFile) {
    auto backend = MakeReplayBackend({file_.string(), inject_.string(), 0});
    auto source = backend->Open(file_.string());
    ASSERT_TRUE(source);
    ASSERT_TRUE((*source)->Inject(Frame(0xAA, 70)));
    ASSERT_TRUE((*source)->Inject(Frame(0xBB, 80)));
    auto frames = ReadPcapFile(inject_.string());
    ASSERT_TRUE(frames) << frames.error().message;
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ((*frames)[0].bytes, Frame(0xAA, 70));
    EXPECT_EQ((*frames)[1].bytes, Frame(0xBB, 80));
    // An outside reader agrees.
    const std::string count = "tshark -r '" + inject_.string() + "' 2>/dev/null | wc -l | grep -qx 2";
    EXPECT_EQ(std::system(count.c_str()), 0);
}

// The file is read in large pieces: frames straddling the pieces come out
// whole and in order, every one of a capture many pieces long.
TEST_F(ReplayTest, AFileLargerThanItsReadBufferGivesEveryFrameWhole) {
    {
        auto w = PcapWriter::Create(file_.string());
        ASSERT_TRUE(w);
        for (int i = 0; i < 4000; ++i) {
            Bytes f = Frame(static_cast<std::uint8_t>(i * 13), 60 + static_cast<std::size_t>(i * 7) % 1441);
            f[0] = static_cast<std::uint8_t>(i), f[1] = static_cast<std::uint8_t>(i >> 8);
            w->Write(f, 1700000000LL * 1000000 + i);
        }
        w->Flush();
    }
    ASSERT_GT(std::filesystem::file_size(file_), 3u << 20);
    auto expected = ReadPcapFile(file_.string());
    ASSERT_TRUE(expected);
    auto got = ReadAll(0);
    ASSERT_EQ(got.size(), expected->size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].first, (*expected)[i].bytes) << "frame " << i;
}

TEST_F(ReplayTest, AMissingFileFailsToOpenNamingIt) {
    auto backend = MakeReplayBackend({(folder_.path() / "none.pcap").string(), "", 0});
    auto source = backend->Open((folder_.path() / "none.pcap").string());
    ASSERT_FALSE(source);
    EXPECT_NE(source.error().message.find("none.pcap"), std::string::npos) << source.error().message;
}

TEST_F(ReplayTest, AFileThatIsNotACaptureFailsToOpen) {
    std::FILE* f = std::fopen(file_.c_str(), "w");
    std::fputs("not a capture", f);
    std::fclose(f);
    auto backend = MakeReplayBackend({file_.string(), "", 1});
    EXPECT_FALSE(backend->Open(file_.string()));
}

}  // namespace
}  // namespace qv::platform::pcap
