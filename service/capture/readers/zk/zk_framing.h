// ZK stream framing: cuts the byte stream of a ZK or ZKX recorder, delivered
// in chunks of any size, into port groups.
//
// The recorder sends frames back to back: the marker 0xFF, a port byte
// (0..3 = port 1..4), then four A-law bytes: pair 1 channel 1, pair 1
// channel 2, pair 2 channel 1, pair 2 channel 2. The byte after a marker is
// always the port byte (also when it is 0xFF); any other 0xFF is a marker.
// Each port collects its data bytes; a marker delivers, port 1 to 4 in turn,
// every port holding exactly four bytes, then empties all of them. A fifth
// byte for a port drops that byte and restarts its count, so the group is
// not delivered. Bytes before the first marker, and bytes after a port byte
// above 3, belong to no port and are dropped.
//
// Pure: the state is the caller's and carries over from chunk to chunk (a
// marker as the last byte of a chunk makes the next chunk's first byte the
// port byte). No I/O, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvservice::readers {

inline constexpr int kZkPorts = 4;
inline constexpr std::uint8_t kZkMarker = 0xFF;
// A USB read of a ZK recorder; shorter reads are dropped whole.
inline constexpr std::size_t kZkReadBytes = 640;

using ZkGroup = std::array<std::uint8_t, 4>;

struct ZkFramingState {
    int port = -1;          // current port 1..4; -1 before the first port byte, above 4 after a bad one
    bool portDue = false;   // the next byte is a port byte
    std::array<ZkGroup, kZkPorts> groups{};
    std::array<std::uint8_t, kZkPorts> fill{};  // bytes in each port's group, 0..4
};

// Frames `data`, calling onGroup(const ZkGroup&, int port) for every group
// delivered.
template <class OnGroup>
void FrameZkBytes(std::span<const std::uint8_t> data, ZkFramingState& state, OnGroup&& onGroup) {
    for (const std::uint8_t byte : data) {
        if (state.portDue) {
            state.port = byte + 1;
            state.portDue = false;
        } else if (byte == kZkMarker) {
            for (int p = 0; p < kZkPorts; ++p)
                if (state.fill[p] == 4) onGroup(static_cast<const ZkGroup&>(state.groups[p]), p + 1);
            state.fill = {};
            state.portDue = true;
        } else if (state.port >= 1 && state.port <= kZkPorts) {
            std::uint8_t& fill = state.fill[state.port - 1];
            if (fill < 4) {
                state.groups[state.port - 1][fill++] = byte;
            } else {
                fill = 0;
            }
        }
    }
}

}  // namespace qvservice::readers
