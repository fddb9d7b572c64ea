// ZKX: the line processing of a ZK-family recorder (four ports of two pairs,
// each pair one two-channel A-law recording), for any source of its bytes:
// the ZK reader's and the ZKX reader's USB reads, and the network capture's
// frame payloads of a ZKX in network mode.
//
// ProcessBlock takes a block of any length (an empty one only writes the
// heartbeat): the heartbeat (at most every 2000 ms for all processors of the
// same heartbeat kind together), then the framing of zk_framing.h, which
// carries over from block to block. Each delivered port group moves the
// detection of zk_detection.h for pair 1 (bytes 0, 1) and pair 2 (bytes 2,
// 3) with the steps of count.txt (read once, when the processor is made). A
// recording pair stores its channel-1 and channel-2 byte in its ring; when a
// pair has 16000 bytes (one second) pending, both pairs of its port are
// written together, so a pair that started later gets a partial first write
// and then keeps step with its neighbour. Files and hand-over are those of
// the LineRecorder: line field port digit then pair digit, "11".."42".
//
// Limits: one thread at a time per processor. The recordings it holds are
// finished when it is destroyed (nothing recorded is left unfinished).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "common/device_id.h"
#include "platform/clock/clock.h"
#include "service/capture/readers/zk/zk_detection.h"
#include "service/capture/readers/zk/zk_framing.h"
#include "service/capture/recording/hand_over.h"
#include "service/capture/recording/line_recorder.h"

namespace qvservice::readers {

inline constexpr int kZkPairs = 2;
// Bytes of a pair pending before its port is written: one second of audio.
inline constexpr int kZkFlushBytes = 16000;

// The line field of port 1..4, pair 1..2: 11 .. 42.
constexpr int ZkLineField(int port, int pair) { return port * 10 + pair; }

struct ZkxSettings {
    std::string deviceId;
    std::filesystem::path dataFolder;              // count.txt, TempData, heartbeat, log
    recording::RenFileThread* handOver = nullptr;  // null: renamed at once, on the caller's thread
    qv::platform::Clock* clock = nullptr;          // null: the real clock
    // Whose heartbeat interval the processor shares: ZKX (the ZKX reader and
    // the network capture) or ZK (the ZK reader).
    qv::DeviceKind heartbeatKind = qv::DeviceKind::ZKX;
};

class ZKX {
public:
    explicit ZKX(ZkxSettings settings);
    ~ZKX();  // finishes the recordings in progress
    ZKX(const ZKX&) = delete;
    ZKX& operator=(const ZKX&) = delete;

    void ProcessBlock(std::span<const std::uint8_t> data);

    // Every recording in progress finished and handed over.
    void FinishAll();

    recording::LineRecorder& recorder() { return *recorder_; }
    const ZkSteps& steps() const { return steps_; }
    const std::string& deviceId() const { return settings_.deviceId; }

private:
    struct Pair {
        ZkPairCounters counters;
        int pending = 0;  // bytes stored since the port's last write
    };

    void ProcessSamples(const ZkGroup& samples, int port);
    void FlushRecordings(int port);
    void Log(const std::string& message) const;

    ZkxSettings settings_;
    qv::platform::Clock& clock_;
    std::unique_ptr<recording::LineRecorder> recorder_;
    ZkSteps steps_;
    ZkFramingState framing_;
    std::array<std::array<Pair, kZkPairs>, kZkPorts> pairs_{};
};

}  // namespace qvservice::readers
