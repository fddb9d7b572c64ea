// Packet capture and injection on the recording computer's network
// adapters, as the network capture uses them: list the adapters, open one,
// wait for its next frame, inject a frame through it.
//
// Two back ends, chosen in one place (OpenCaptureBackend):
//  - replay, when the environment variable QV_PCAP_FILE names a pcap file:
//    that file is the only adapter; its frames are handed out paced by their
//    timestamps (QV_PCAP_SPEED, a factor, speeds the pacing up; 0 hands them
//    out at once); after the last frame the adapter reports End. Injected
//    frames are appended to the pcap file QV_PCAP_INJECT names (none: they
//    are dropped);
//  - live (libpcap): every adapter of Ethernet link type ("any" and other
//    link types are left out), opened with an 1800-byte snapshot,
//    promiscuous, in immediate mode (each frame handed over as it arrives),
//    with an 8 MB kernel buffer, frames of both directions and the filter
//    "arp or ip"; Inject sends a frame through the adapter (pcap_inject).
//    The capture handles frames of at most 1799 bytes, and one byte more
//    still tells a longer frame by its captured length. The snapshot is kept
//    that short because in immediate mode the kernel gives every frame of
//    the buffer a slot of the snapshot's size (on an adapter with
//    offloading, or the loopback adapter's 64 KB MTU): a 64 KB snapshot
//    leaves room for at most 128 frames, a few milliseconds of a busy
//    adapter's traffic, and a capture thread that is not scheduled for that
//    long loses frames; 1800 bytes leave room for over 4000.
//
// Limits: one thread reads a source at a time; Inject may be called from
// any thread. A frame's bytes stay valid until the next Next().
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qv::platform::pcap {

inline constexpr int kSnapshotLength = 65536;      // of the pcap files written
inline constexpr int kLiveSnapshotLength = 1800;   // of the live adapters (see above)
inline constexpr int kKernelBufferBytes = 8 * 1024 * 1024;
inline constexpr const char* kCaptureFilter = "arp or ip";

struct NextFrame {
    enum class Kind { Frame, None, End, Error };
    Kind kind = Kind::None;
    std::span<const std::uint8_t> bytes;  // Frame: the captured bytes
    std::uint32_t capturedLength = 0;     // Frame: the capture header's captured length
    std::int64_t timestampUs = 0;         // Frame: the capture header's time, microseconds since the epoch
    std::string error;                    // Error: what failed
};

// One open adapter.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    virtual const std::string& name() const = 0;
    // The next frame, waiting at most `timeoutMs` (None when none came).
    virtual NextFrame Next(int timeoutMs) = 0;
    // Sends `frame` (a whole Ethernet frame) through this adapter.
    virtual Status Inject(std::span<const std::uint8_t> frame) = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // The adapters to capture on, in list order.
    virtual Result<std::vector<std::string>> ListAdapters() = 0;
    virtual Result<std::unique_ptr<CaptureSource>> Open(const std::string& adapter) = 0;
};

struct ReplaySettings {
    std::string file;        // the pcap file to replay
    std::string injectFile;  // where injected frames go; empty: dropped
    double speed = 1.0;      // pacing factor; 0: no pacing
};

std::unique_ptr<CaptureBackend> MakeLiveBackend();
std::unique_ptr<CaptureBackend> MakeReplayBackend(ReplaySettings settings);

// The replay back end when QV_PCAP_FILE is set, the live one otherwise.
std::unique_ptr<CaptureBackend> OpenCaptureBackend();

// Writes frames into a new pcap file (Ethernet link type), for tests,
// benchmarks and the replay back end's injected frames.
class PcapWriter {
public:
    static Result<PcapWriter> Create(const std::string& path);
    PcapWriter(PcapWriter&&) noexcept;
    PcapWriter& operator=(PcapWriter&&) noexcept;
    ~PcapWriter();
    // One frame with its timestamp in microseconds since the epoch.
    void Write(std::span<const std::uint8_t> frame, std::int64_t timestampUs);
    void Flush();

private:
    struct State;
    explicit PcapWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Frames of a pcap file with their timestamps, read whole (tests, benchmarks).
struct StoredFrame {
    std::vector<std::uint8_t> bytes;
    std::int64_t timestampUs = 0;
};
Result<std::vector<StoredFrame>> ReadPcapFile(const std::string& path);

}  // namespace qv::platform::pcap
