// The ZM recorder's byte stream, separated into status bytes and line
// samples. The recorder sends frames back to back: the marker 0xFE, a status
// byte (bit k set: line k+1 carries a signal and has samples in the frame;
// bits 4..7 unused), then per sample period one sample of each such line,
// the highest line first (lines 1, 2, 4: line 4, line 2, line 1, line 4, ...),
// 256 periods in a complete frame.
//
// ParseZmBytes takes any read (any length, split anywhere, also between a
// marker and its status byte) and calls, in stream order:
//   handler.Marker(markerCount)   at each marker, with the marker count 0..299
//                                 before it (0: the first marker and every 300th)
//   handler.Quality(percent)      at every 300th marker: the share of the 300
//                                 frames that held exactly 256 samples per line
//                                 their status byte listed
//   handler.Status(byte)          each status byte
//   handler.Sample(line, sample)  each sample, line 0..3
// 0xFE is always a marker, never a sample; the byte after a marker is its
// status byte unless it is a marker itself. Samples before the first status
// byte, or while the last status byte listed no line, are dropped. A frame
// with too many or too few samples misplaces samples only until the next
// marker (the sample order restarts there) and lowers the quality figure.
//
// Pure code: the state is the caller's, no I/O, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvservice::readers {

inline constexpr std::uint8_t kZmMarker = 0xFE;
inline constexpr int kZmLines = 4;
inline constexpr int kZmSamplesPerFrame = 256;
inline constexpr int kZmQualityMarkers = 300;

struct ZmFramingState {
    bool statusPending = false;  // the last read ended with a marker
    int markerCount = 0;         // 0..299
    int goodFrames = 0;
    int samplesSinceMarker = 0;
    int position = 0;            // 1-based place in the active list of the next sample, counting down
    int activeCount = 0;         // lines listed by the last status byte
    std::array<int, kZmLines> activeLines{};  // their indices 0..3, increasing
};

// The lines a status byte lists, in increasing order; returns their count.
inline int ZmListedLines(std::uint8_t status, std::array<int, kZmLines>& lines) {
    int count = 0;
    for (int k = 0; k < kZmLines; ++k)
        if (status & (1u << k)) lines[static_cast<std::size_t>(count++)] = k;
    return count;
}

namespace zm_detail {

template <class Handler>
void TakeStatus(std::uint8_t status, ZmFramingState& st, Handler& handler) {
    handler.Status(status);
    st.activeCount = ZmListedLines(status, st.activeLines);
    st.position = st.activeCount + 1;
}

template <class Handler>
void TakeMarker(ZmFramingState& st, Handler& handler) {
    handler.Marker(st.markerCount);
    ++st.markerCount;
    if (st.samplesSinceMarker == kZmSamplesPerFrame * st.activeCount) ++st.goodFrames;
    st.samplesSinceMarker = 0;
    if (st.markerCount == kZmQualityMarkers) {
        handler.Quality(static_cast<int>(static_cast<long>(st.goodFrames) * 100 / kZmQualityMarkers));
        st.markerCount = 0;
        st.goodFrames = 0;
    }
}

}  // namespace zm_detail

template <class Handler>
void ParseZmBytes(std::span<const std::uint8_t> bytes, ZmFramingState& st, Handler& handler) {
    const std::size_t n = bytes.size();
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t b = bytes[p];
        if (b == kZmMarker) {
            st.statusPending = false;
            zm_detail::TakeMarker(st, handler);
            if (p + 1 == n) {
                st.statusPending = true;  // the status byte opens the next read
            } else if (bytes[p + 1] != kZmMarker) {
                zm_detail::TakeStatus(bytes[++p], st, handler);
            }
            continue;
        }
        if (st.statusPending) {
            st.statusPending = false;
            zm_detail::TakeStatus(b, st, handler);
            continue;
        }
        if (st.activeCount == 0) continue;
        ++st.samplesSinceMarker;
        const int place = --st.position;
        if (place <= 1) st.position = st.activeCount + 1;
        handler.Sample(st.activeLines[static_cast<std::size_t>(place - 1)], b);
    }
}

}  // namespace qvservice::readers
