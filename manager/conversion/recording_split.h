// The split of a recording at CTI transfers: a call handed from extension to
// extension is cut into one part per extension, at the transfer times.
//
// ComputeCtiSegments is the pure computation: part 0 starts with the
// recording, part i ≥ 1 at transfer time i − 1; every part but the last ends
// at transfer time i (whole seconds times the byte rate), the last runs to
// the end of the audio, so the last transfer time is never a cut. Times are
// clamped to the recording: a transfer before the part's start gives an
// empty part, one past the end cuts at the end (the parts after it are
// empty); no part reaches past the audio the file holds.
//
// SplitRecording writes each part that holds audio as a segment file beside
// the raw recording: named like it with "1" as its first character and the
// part's start time in place of the recording's (part 0 keeps the
// recording's own name), a 44-byte WAV header in the raw file's format, then
// the part's bytes, streamed. The raw recording is only read; the caller
// deletes it once the segments are stored. On any failure the segment files
// already written are removed and the raw recording is all that remains.
// A part's start carries its own date, so a segment that starts on a later
// day than the recording is filed in its own day folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/raw_recording_name.h"
#include "platform/result.h"

namespace qvmanager {

struct CtiPart {
    std::size_t index = 0;         // position in the transfer list (pairs with the extension list)
    std::time_t start = 0;         // when the part's audio starts
    qv::RecordingStart startText;  // the same in local time, for names, DATE and TIME
    uint64_t offset = 0;           // of its first byte in the raw file
    uint32_t audioBytes = 0;       // 0: an empty part
};

// Parts of `dataBytes` bytes of audio starting at `dataOffset` in the file,
// recorded from `recordingStart` at `bytesPerSecond` (> 0), cut at
// `transferTimes` (one per extension; n ≥ 1 gives n parts).
std::vector<CtiPart> ComputeCtiSegments(uint64_t dataOffset, uint32_t dataBytes, uint32_t bytesPerSecond,
                                        std::time_t recordingStart, std::span<const std::time_t> transferTimes);

// A RecordingStart read as local time.
std::time_t ToTime(const qv::RecordingStart& start);

struct SegmentFile {
    CtiPart part;
    std::string name;            // in the raw recording's folder; empty for an empty part
    std::filesystem::path path;  // empty for an empty part (no file written)
    std::string dayFolder;       // "yyyymmdd" of the part's start
};

// Splits the raw recording at `rawPath` (named by RawRecordingName) into
// segment files in `outFolder` (empty: beside the raw recording). Returns
// one entry per transfer time, in order.
qv::Result<std::vector<SegmentFile>> SplitRecording(const std::filesystem::path& rawPath,
                                                    std::span<const std::time_t> transferTimes,
                                                    const std::filesystem::path& outFolder = {});

}  // namespace qvmanager
