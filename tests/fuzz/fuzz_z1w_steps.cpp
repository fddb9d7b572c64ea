// Fuzz target of the Z1W steps through the packet dispatcher: the input is
// cut into frames (two length bytes each); a frame's first byte picks a
// mutated announcement of a Z1W, a mutated reply of it, or raw bytes,
// whether a search runs, a write is asked and the frame is cut short. Each frame is handed over in
// a heap block of exactly its size, so AddressSanitizer catches any read
// beyond it. Injected commands are kept by a test adapter and checked to be
// whole frames. Files go to a temporary folder removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/device_slot_file.h"
#include "platform/clock/clock.h"
#include "platform/fs/file_ops.h"
#include "service/capture/service_form.h"
#include "service/network/network_capture.h"
#include "service/network/z1w_exchange.h"
#include "sim/framing/network_frames.h"

namespace {

namespace fs = std::filesystem;
using namespace qvservice::network;
using Bytes = std::vector<std::uint8_t>;

constexpr qvsim::net::Mac kMac{'Z', '1', 'W', 'K', 0x00, 0x05};
constexpr qvsim::net::Ipv4 kIp{10, 0, 0, 9};

class Adapter final : public qv::platform::pcap::CaptureSource {
public:
    const std::string& name() const override { return name_; }
    qv::platform::pcap::NextFrame Next(int) override { return {}; }
    qv::Status Inject(std::span<const std::uint8_t> frame) override {
        if (frame.size() < 42 + 11) std::abort();  // never a cut command
        return {};
    }

private:
    std::string name_ = "fuzz0";
};

struct World {
    fs::path root;
    qv::platform::ManualClock clock{qv::platform::ManualClock::SleepMode::Advances, 1000, 1710666900};
    std::unique_ptr<qvservice::TForm1> form;
    std::unique_ptr<NetworkCapture> capture;
    std::unique_ptr<Z1wExchange> exchange;
    Adapter adapter;
    Bytes arp, reply;

    World() {
        char name[] = "/tmp/qv-fuzz-z1w-XXXXXX";
        root = ::mkdtemp(name);
        fs::create_directories(root / "QVManager" / "TempData");
        (void)qv::platform::WriteFileAtomically(root / "QVManager" / "ZWN", qv::NewSlotFileContent(qv::SlotFileKind::ZWN));
        form = std::make_unique<qvservice::TForm1>();
        form->DataFolder = (root / "QVManager").string();
        form->Network.Registry.SetClock(&clock);
        capture = std::make_unique<NetworkCapture>(*form, qv::platform::pcap::MakeReplayBackend({"/nonexistent.pcap", "", 0}),
                                                   kDefaultMakerMacPrefix, &clock);
        exchange = std::make_unique<Z1wExchange>(*form, &clock, [](const std::string&) {});
        capture->Dispatcher().hooks.Z1wDiscovery = [this](qv::platform::pcap::CaptureSource* h,
                                                          std::span<const std::uint8_t> f) { exchange->Discovery(h, f); };
        capture->Dispatcher().hooks.Z1wReply = [this](qv::platform::pcap::CaptureSource*, std::span<const std::uint8_t> f) {
            exchange->Reply(f);
        };
        arp = qvsim::net::ArpAnnouncement(kMac, kIp);
        Bytes payload{'A', 'N', 'S'};
        payload.resize(11, 0);
        Bytes copy(58, 0x33);
        std::copy(kMac.begin(), kMac.end(), copy.begin());
        payload.insert(payload.end(), copy.begin(), copy.end());
        reply = qvsim::net::UdpFrame(kMac, qvsim::net::kComputerMac, kIp, {10, 0, 0, 1}, 5521, 5520, payload);
    }
    ~World() {
        exchange.reset();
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
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = (data[at] << 8 | data[at + 1]) % 2048;
        at += 2;
        const std::size_t n = std::min(length, size - at);
        const std::uint8_t* bytes = data + at;
        at += n;
        Bytes frame;
        const std::uint8_t pick = n > 0 ? bytes[0] : 0;
        w.form->Network.SearchActive = (pick & 0x10) != 0;
        if (pick & 0x20) {
            if (auto* record = w.form->Network.Registry.FindZwnDevice("KOLVEN_Z1WK0005")) record->RequestWrite(Bytes(52, pick));
        }
        if (n > 0 && (pick & 0x03) == 0) {
            frame = w.arp;
        } else if (n > 0 && (pick & 0x03) == 1) {
            frame = w.reply;
        } else {
            frame.assign(bytes, bytes + n);
        }
        if (n > 0 && (pick & 0x03) < 2) {
            for (std::size_t k = 1; k + 1 < n; k += 2) frame[bytes[k] % frame.size()] = bytes[k + 1];
            if (pick & 0x40) frame.resize(std::max<std::size_t>(14, frame.size() - (n % 24)));
        }
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[frame.size() + (frame.empty() ? 1 : 0)]);
        std::copy(frame.begin(), frame.end(), exact.get());
        w.capture->Dispatcher().ProcessPacket(&w.adapter, std::span<const std::uint8_t>(exact.get(), frame.size()),
                                              static_cast<std::uint32_t>(frame.size()));
        w.clock.Advance(100);
        w.exchange->SendDueQueries();
    }
    return 0;
}
