// Fuzz target of the ZWN USB stream: the input is cut into reads (one length
// byte each) and fed to the separator splitter; each packet it keeps is
// copied into a heap block of exactly its size (so AddressSanitizer catches
// any read beyond it), classified, and RTP packets go through a stream step
// named by a fixed DeviceId. Every few reads the clock moves and
// StopZWNThread closes idle streams. Recordings go to a temporary folder
// removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "service/capture/service_form.h"
#include "service/network/network_capture.h"
#include "service/network/zwn_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace qvservice::network;

struct World {
    fs::path root;
    qv::platform::ManualClock clock{qv::platform::ManualClock::SleepMode::Advances, 1000, 1710666900};
    std::unique_ptr<qvservice::TForm1> form;
    std::unique_ptr<NetworkCapture> capture;
    std::unique_ptr<StreamRecorder> recorder;
    std::size_t signalling = 0;

    World() {
        char name[] = "/tmp/qv-fuzz-zwn-XXXXXX";
        root = ::mkdtemp(name);
        fs::create_directories(root / "QVManager" / "TempData");
        form = std::make_unique<qvservice::TForm1>();
        form->DataFolder = (root / "QVManager").string();
        form->Network.Registry.SetClock(&clock);
        capture = std::make_unique<NetworkCapture>(*form, qv::platform::pcap::MakeReplayBackend({"/nonexistent.pcap", "", 0}),
                                                   kDefaultMakerMacPrefix, &clock);
        recorder = std::make_unique<StreamRecorder>(*form, capture->StreamRecords(), &clock, nullptr);
        recorder->SetDeviceId("KOLVEN_ZWN00300");
    }
    ~World() {
        capture->Closer().CloseAll();
        recorder.reset();
        capture.reset();
        form.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = TheWorld();
    ZwnStreamSplitter splitter;
    std::size_t at = 0;
    int reads = 0;
    while (at < size) {
        const std::size_t length = data[at] * 8u;  // 0 to 2040 bytes
        ++at;
        const std::size_t n = std::min(length, size - at);
        splitter.SplitStream(std::span<const std::uint8_t>(data + at, n), [&](std::span<const std::uint8_t> packet) {
            std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[packet.size()]);
            std::copy(packet.begin(), packet.end(), exact.get());
            const std::span<const std::uint8_t> p(exact.get(), packet.size());
            std::lock_guard lock(w.form->Network.PacketLock);
            const ZwnPacket c = ClassifyZwnPacket(p);
            if (c.kind == ZwnPacket::Kind::Rtp) {
                RtpPacket rtp;
                rtp.codec = c.codec;
                rtp.sourcePort = c.sourcePort;
                rtp.destinationPort = c.destinationPort;
                rtp.payload = c.payload;
                rtp.trailerA = c.trailerA;
                rtp.trailerB = c.trailerB;
                w.recorder->Step(rtp);
            } else if (c.kind != ZwnPacket::Kind::None) {
                // The parsers read the whole span: touch its ends.
                volatile std::uint8_t first = c.signalling.empty() ? 0 : c.signalling.front();
                volatile std::uint8_t last = c.signalling.empty() ? 0 : c.signalling.back();
                (void)first;
                (void)last;
                ++w.signalling;
            }
        });
        at += n;
        if (++reads % 8 == 0) {
            w.clock.Advance(1500);
            w.capture->Closer().Pass(static_cast<std::uint32_t>(w.clock.NowMs()));
        }
    }
    return 0;
}
