// MoveFileTh, the recording mover: the road of one handed-over recording from
// TempData into its day folder: one settings snapshot; no usable storage root
// keeps it in TempData (logged once per root); an earlier store is finished,
// not repeated; the header is mended to the file length and the kind's format;
// the length rules drop short recordings (logged); the matchers give the call
// data (NumberMatcher); RecordStore stores it, moved or converted (a failed
// conversion stores the raw recording, logged); then the CallInfoFile and the
// rows (RecordSink), and the TempData file is deleted. A transferred call is
// stored per segment by SegmentStore. Every outcome but the ordinary ones is
// logged. The steps in detail: docs/manager.md.
#pragma once

#include <filesystem>
#include <string>

#include "common/device_id.h"
#include "manager/call_info_writer.h"
#include "manager/manager_log.h"
#include "manager/mover_hooks.h"
#include "manager/record_store.h"
#include "manager/segment_store.h"
#include "manager/settings.h"

namespace qvmanager {

// What the TempData watcher hands to a mover.
struct MoverJob {
    std::string rawName;     // name in TempData, first character '0'
    std::string lineName;    // UTF-8, trimmed
    qv::DeviceKind kind = qv::DeviceKind::ZS;
    bool zm = false;
};

enum class MoveOutcome {
    Stored,
    Recovered,     // an earlier attempt had stored it; its clean-up was finished
    Dropped,       // deleted by the size, length or number rules
    Gone,          // no longer in TempData
    KeptBack,      // left in TempData (no storage root, bad name, store failure)
};

const char* MoveOutcomeName(MoveOutcome outcome);

struct MoverHooks {
    NumberMatcher* matcher = nullptr;        // null: no call data joined
    RecordingConverter* converter = nullptr; // null: every recording moved unchanged
    RecordSink* sink = nullptr;              // null: no rows
};

// The matcher and whether the number filter applies, for a recording of
// `kind` and `fileSize` bytes under number source `mode`.
struct MatchPlan {
    MatcherKind matcher = MatcherKind::None;
    bool filter = false;
};
MatchPlan PlanMatching(qv::DeviceKind kind, bool zm, std::int32_t mode, std::uint64_t fileSize);

// The number filter: mode 0 keeps unless every extension is in the mode-0
// list (an empty list of extensions is kept); mode 1 keeps only if one
// extension is in the mode-1 list; any other mode drops.
bool PassesNumberFilter(const qv::SettingsData& settings, const std::vector<std::string>& extensions);

class MoveFileTh {
public:
    MoveFileTh(const SettingsStore& settings, RecordStore& store, CallInfoWriter& callInfo, ManagerLog& log,
               MoverHooks hooks = {});

    // Steps 1 to 8 for one recording. Never throws.
    MoveOutcome Execute(const MoverJob& job);

private:
    MoveOutcome Run(const MoverJob& job);
    MoveOutcome Drop(const RecordingFacts& facts);
    // Drop for the length rules, logged with the recording's length.
    MoveOutcome DropShort(const RecordingFacts& facts, std::uint64_t minimumSeconds);
    // Mends a header whose sizes disagree with the file's length or whose
    // format is not the recorder kind's (see Run), logged.
    void MendHeader(RecordingFacts& facts, const std::string& readBytes, bool zm, bool network);
    void MarkAnnounced(const std::string& rawName);
    void Announce(const RecordingFacts& facts, const MatchResult& match, const StoreResult& stored,
                  const Settings& settings);

    const SettingsStore& settings_;
    RecordStore& store_;
    CallInfoWriter& callInfo_;
    ManagerLog& log_;
    MoverHooks hooks_;
    SegmentStore segments_;  // a transferred call stored as segments
};

}  // namespace qvmanager
