// Fuzz target of the packet dispatcher and the stream step: the input is cut
// into frames (two length bytes each); a frame whose first byte is even is
// laid over a valid forwarded RTP frame of a known recorder (so most reach
// the stream step with mutated headers, lengths and trailers), others over
// an ARP announcement or taken as they are. Each frame is handed over in a
// buffer of exactly its size, so AddressSanitizer catches any read beyond
// it; every few frames the clock moves and StopZWNThread closes idle
// streams. The recordings go to a temporary folder removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/clock/clock.h"
#include "service/capture/service_form.h"
#include "service/network/network_capture.h"
#include "sim/framing/network_frames.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr qvsim::net::Mac kMac{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};
constexpr qvsim::net::Ipv4 kIp{10, 0, 0, 5};

struct World {
    fs::path root;
    qv::platform::ManualClock clock{qv::platform::ManualClock::SleepMode::Advances, 1000, 1710666900};
    std::unique_ptr<qvservice::TForm1> form;
    std::unique_ptr<qvservice::network::NetworkCapture> capture;
    Bytes rtp, arp;

    World() {
        char name[] = "/tmp/qv-fuzz-network-XXXXXX";
        root = ::mkdtemp(name);
        fs::create_directories(root / "QVManager" / "TempData");
        form = std::make_unique<qvservice::TForm1>();
        form->DataFolder = (root / "QVManager").string();
        form->Network.Registry.SetClock(&clock);
        capture = std::make_unique<qvservice::network::NetworkCapture>(
            *form, qv::platform::pcap::MakeReplayBackend({"/nonexistent.pcap", "", 0}),
            qvservice::network::kDefaultMakerMacPrefix, &clock);
        (void)form->Network.Registry.AddZWNDevice("KOLVEN_ZWN00300", {0x00, 0x4B, 0x4F, 0x49});
        arp = qvsim::net::ArpAnnouncement(kMac, kIp);
        Process(arp);
        qvsim::net::RtpHeader h;
        rtp = qvsim::net::ForwardedRtp({kMac, kIp, {10, 0, 0, 1}}, 8000, 8000, h, Bytes(160, 0x55), {1, 2, 3, 4},
                                       {5, 6, 7, 8});
    }
    ~World() {
        capture->Closer().CloseAll();
        capture.reset();
        form.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void Process(const Bytes& frame) {
        capture->Dispatcher().ProcessPacket(nullptr, frame, static_cast<std::uint32_t>(frame.size()));
    }
};

World& TheWorld() {
    static World world;
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = TheWorld();
    std::size_t at = 0;
    int frames = 0;
    while (at + 2 <= size) {
        const std::size_t length = (data[at] << 8 | data[at + 1]) % 2048;
        at += 2;
        const std::size_t n = std::min(length, size - at);
        const std::uint8_t* bytes = data + at;
        at += n;
        Bytes frame;
        if (n > 0 && bytes[0] % 2 == 0) {
            // Mutations of a valid frame: (offset, value) pairs, then its length.
            frame = w.rtp;
            for (std::size_t k = 1; k + 1 < n; k += 2) frame[bytes[k] % frame.size()] = bytes[k + 1];
            frame.resize(std::max<std::size_t>(42, frame.size() - (n % 16)));
        } else if (n > 0 && bytes[0] % 4 == 1) {
            frame = w.arp;
            for (std::size_t k = 1; k + 1 < n; k += 2) frame[bytes[k] % frame.size()] = bytes[k + 1];
        } else {
            frame.assign(bytes, bytes + n);
        }
        // A heap block of exactly the frame's size: a read past it is caught.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[frame.size() + (frame.empty() ? 1 : 0)]);
        std::copy(frame.begin(), frame.end(), exact.get());
        w.capture->Dispatcher().ProcessPacket(nullptr, std::span<const std::uint8_t>(exact.get(), frame.size()),
                                              static_cast<std::uint32_t>(frame.size() + data[0] % 3));
        if (++frames % 16 == 0) {
            w.clock.Advance(1500);
            w.capture->Closer().Pass(static_cast<std::uint32_t>(w.clock.NowMs()));
        }
    }
    return 0;
}
