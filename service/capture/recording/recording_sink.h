// RecordingSink: the one interface through which every capture source (USB
// reader, network line processor, VoIP capture) hands line audio and call
// events to the recording machinery. A source detects calls and separates
// lines; the sink turns them into files in TempData:
//
//   CallStarted(line, format)   creates "3dd.mm.yyyy hh mm ss <DeviceId> - <line>.wav"
//                               with its creation header
//   AddAudio(line, bytes)       stores audio of a recording line in its ring
//   FlushIfDue() / FlushRecordings()
//                               once a second: header with the sizes so far,
//                               then the new audio appended
//   FlushLine(line)             the same write for one line only (readers
//                               that count each line's second on their own)
//   CallEnded(line)             final write, then the hand-over (rename to '0')
//   FinishAll()                 CallEnded for every recording line (device
//                               lost, or the reader is being stopped)
//
// Lines are named by the line field of the recording name: 1..30 (ZS, ZSX),
// 1..4 (ZM, ZM4), port then pair for ZK/ZKX (11..42). A sink is owned by
// the one thread that feeds it; none of its calls is thread-safe.
#pragma once

#include <cstdint>
#include <span>

namespace qvservice::recording {

// The two file forms of the USB recorders.
enum class RecordingFormat {
    // Two-channel A-law, 8000 Hz, 16000 bytes per second, 46-byte header.
    // Audio is byte pairs: channel 1, channel 2 (one sample each).
    Alaw2ch,
    // One-channel unsigned 8-bit PCM, 8000 Hz, 44-byte header.
    Pcm8,
    // Network calls, one channel per direction, byte-interleaved, 46-byte
    // header: mu-law (tag 7, 16000 bytes per second) and G.729A (tag 131,
    // 2000 bytes per second, 10-byte frames per direction).
    Mulaw2ch,
    G729a2ch,
};

// True for the formats whose audio is byte pairs (one byte per channel).
constexpr bool IsTwoChannel(RecordingFormat f) { return f != RecordingFormat::Pcm8; }

class RecordingSink {
public:
    virtual ~RecordingSink() = default;

    // Call start on `line`. The start time is taken from the sink's clock.
    // A-law: the file gets the creation header (eight seconds announced) and
    // no audio. PCM: the header announces `initialAudio`, which follows it at
    // once (the ZM pre-buffer; may be empty). A line that already records is
    // finished and handed over first. A line the sink does not know is ignored.
    virtual void CallStarted(int line, RecordingFormat format,
                             std::span<const std::uint8_t> initialAudio = {}) = 0;

    // Audio of `line`; ignored while the line does not record. Two-channel
    // audio comes as whole byte pairs (an odd trailing byte waits for its partner).
    virtual void AddAudio(int line, std::span<const std::uint8_t> bytes) = 0;

    // A-law shortcut for one frame: channel 1 byte, channel 2 byte.
    virtual void AddFrame(int line, std::uint8_t channel1, std::uint8_t channel2) = 0;

    // The once-a-second write of every recording line, now.
    virtual void FlushRecordings() = 0;
    // FlushRecordings when at least 1000 ms of the sink's clock have passed
    // since the last one; cheap otherwise, call it as often as convenient.
    virtual void FlushIfDue() = 0;
    // The once-a-second write of `line` alone; the other lines keep their
    // pending audio. Sinks without per-line writes flush every line.
    virtual void FlushLine(int line) {
        (void)line;
        FlushRecordings();
    }

    // Call end on `line`: final write with the true sizes, then hand-over.
    // Nothing happens when the line does not record.
    virtual void CallEnded(int line) = 0;

    // Every recording line ended as by CallEnded.
    virtual void FinishAll() = 0;

    virtual bool IsRecording(int line) const = 0;
};

}  // namespace qvservice::recording
