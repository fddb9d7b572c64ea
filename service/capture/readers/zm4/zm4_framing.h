// The ZM4 recorder's USB stream: 160 bytes of audio (40 groups of four
// samples, byte k of a group a sample of line k+1) followed by the FrameSync
// marker 0A FF 0A FF 0A. The host reads the stream in chunks that need not
// be aligned with the frames.
//
// SyncZm4Bytes takes any chunk (the reader gives it exactly 165 bytes) and
// calls handler.Frame(frame) for every complete frame, with the sync state
// carried over from chunk to chunk:
//  - the marker is matched byte by byte (0A, FF, 0A, FF, 0A); a byte that
//    does not continue a partial marker breaks it, and the bytes already
//    taken for the marker go into the frame as audio, then the byte itself;
//  - the first marker after the start only synchronises: what came before it
//    is discarded;
//  - at every later marker the frame goes to the handler only when exactly
//    160 bytes came since the previous marker; a frame with bytes lost or
//    added (the marker earlier or later than 160) is dropped. Bytes beyond
//    160 are counted, not stored, so a long frame is never taken for a
//    complete one.
//
// Pure code: the state is the caller's, no I/O, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvservice::readers {

inline constexpr std::size_t kZm4FrameBytes = 160;
inline constexpr std::size_t kZm4ReadBytes = 165;
inline constexpr std::array<std::uint8_t, 5> kZm4Marker{0x0A, 0xFF, 0x0A, 0xFF, 0x0A};

struct Zm4SyncState {
    int markerBytes = 0;       // 0..4: bytes of a partial marker taken
    std::size_t position = 0;  // bytes since the last marker (stored up to 160)
    bool firstMarker = true;   // no marker seen yet
    std::array<std::uint8_t, kZm4FrameBytes> frame{};
};

namespace zm4_detail {

inline void Put(Zm4SyncState& st, std::uint8_t b) {
    if (st.position < kZm4FrameBytes) st.frame[st.position] = b;
    ++st.position;
}

}  // namespace zm4_detail

template <class Handler>
void SyncZm4Bytes(std::span<const std::uint8_t> bytes, Zm4SyncState& st, Handler& handler) {
    for (const std::uint8_t b : bytes) {
        if (b == kZm4Marker[static_cast<std::size_t>(st.markerBytes)]) {
            if (++st.markerBytes < static_cast<int>(kZm4Marker.size())) continue;
            st.markerBytes = 0;
            if (st.firstMarker) {
                st.firstMarker = false;
            } else if (st.position == kZm4FrameBytes) {
                handler.Frame(std::span<const std::uint8_t>(st.frame));
            }
            st.position = 0;
            continue;
        }
        // A partial marker was audio after all.
        for (int k = 0; k < st.markerBytes; ++k) zm4_detail::Put(st, kZm4Marker[static_cast<std::size_t>(k)]);
        st.markerBytes = 0;
        zm4_detail::Put(st, b);
    }
}

}  // namespace qvservice::readers
