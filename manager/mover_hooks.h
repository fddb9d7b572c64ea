// Where the rest of the record manager plugs into the recording mover:
//  - NumberMatcher: joins the pending call data of a recording (the mover
//    picks which matcher by recorder kind and number source);
//  - RecordingConverter: the move-or-convert choice and the conversion into
//    the target format; without one every recording is stored unconverted;
//  - RecordSink: the database rows of a stored recording.
// The defaults (NoNumberMatcher, NoRecordSink, no converter) do nothing.
// Hooks are called from mover threads, several at a time, and must be
// thread-safe; none is called while the mover holds a lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/device_id.h"
#include "common/raw_recording_name.h"
#include "common/wav_header.h"
#include "manager/settings.h"
#include "platform/result.h"

namespace qvmanager {

// What the mover knows of one handed-over recording.
struct RecordingFacts {
    std::string rawName;            // file name in TempData, first character '0'
    qv::RawRecordingName name;      // its parts
    qv::DeviceKind kind = qv::DeviceKind::ZS;
    std::string lineName;           // UTF-8, trimmed, from the recorder's slot record
    std::string line;               // two characters ("05"; ZK port and pair)
    bool zm = false;                // ZM or ZM4: 8-bit PCM mono
    std::filesystem::path source;   // the file in TempData
    std::uint64_t fileSize = 0;
    std::int64_t handedOverMs = 0;  // the file's last write (its hand-over), wall clock ms; 0 unknown
    std::optional<qv::WavHeaderInfo> header;  // empty when the header could not be read
    std::uint32_t bytesPerSecond = 0;         // the header's byte rate, else the kind's
    bool mulaw = false;             // network recording in mu-law
    bool storeUnconverted = false;  // network recording in G.729A, or a header mended only in the copy
    std::string mendedHeader;       // a mended header the TempData file could not take
};

struct MatchResult {
    std::string number, callerId;
    std::vector<std::string> extensions;    // newest first, as the matchers collect them
    std::vector<std::time_t> transferTimes;
    bool noMatchLogged = false;
};

enum class MatcherKind { None, Network, DChannel, CallData, DeviceNumber };

class NumberMatcher {
public:
    virtual ~NumberMatcher() = default;
    virtual MatchResult Match(MatcherKind kind, const RecordingFacts& facts, const Settings& settings) = 0;
    // The recording `rawName` has left TempData (stored, dropped or gone):
    // what its matching held for it may go.
    virtual void RecordingDone(const std::string& /*rawName*/) {}
};

class NoNumberMatcher final : public NumberMatcher {
public:
    MatchResult Match(MatcherKind, const RecordingFacts&, const Settings&) override { return {}; }
};

class RecordingConverter {
public:
    virtual ~RecordingConverter() = default;
    // True when the recording is not in its target format and must be converted.
    virtual bool NeedsConversion(const RecordingFacts& facts, const Settings& settings) = 0;
    // Writes the converted WAV file (header and audio, no trailer) to `out`,
    // replacing whatever it holds. An error makes the mover store the raw
    // recording unconverted instead (and log it).
    virtual qv::Status Convert(const RecordingFacts& facts, const Settings& settings,
                               const std::filesystem::path& out) = 0;
};

// One segment of a recording split at call transfers: its place in the
// extension list, its own extension and its IEXT (0 for the first segment,
// 1 for every later one, whether or not earlier segments were kept).
struct StoredSegment {
    std::size_t index = 0;
    std::string extension;
    int iext = 0;
};

// One stored recording (or segment), as the row writer needs it.
struct StoredRecord {
    const RecordingFacts& facts;    // for a segment: the segment file's
    const MatchResult& match;
    std::filesystem::path storedPath;
    qv::RecordingStart storedStart;  // the start its name carries (a later second when the name was taken)
    std::uint64_t durationSeconds = 0;
    // True when an earlier run stored the file and ended before it had
    // finished: its rows may exist already.
    bool recovered = false;
    // Set for one segment of a recording split at call transfers.
    std::optional<StoredSegment> segment;
};

class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void RecordStored(const StoredRecord& record, const Settings& settings) = 0;
};

class NoRecordSink final : public RecordSink {
public:
    void RecordStored(const StoredRecord&, const Settings&) override {}
};

}  // namespace qvmanager
