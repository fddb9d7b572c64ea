// SegmentStore: stores a recording whose call was transferred between
// extensions as one recording per segment, cut at the transfer times.
//
// Each segment gets its own stored name by its start time, in the day folder
// of its own start (a segment that starts after midnight goes into the next
// day's folder), its own trailer (the call's NUMBER and CALLERID, the
// segment's extension), is moved or converted by the same rule as a whole
// recording, is announced by its own CallInfoFile and reaches the RecordSink
// with IEXT 0 for the first segment and 1 for later ones. A segment whose
// extension the number filter rejects is not stored and its temporary is
// deleted with the others.
//
// Crash safety. Everything of one split lives in a work folder
// TempData/.qvsplit/<raw name>/:
//   plan      the call data the split follows, written (atomically) first;
//   1....wav  the segment files;
//   .qvstore/ one RecordStore marker per stored segment.
// The raw recording is deleted only after every kept segment is stored;
// then the work folder goes. A crash before that leaves the raw recording
// in TempData: the next attempt finds the plan, splits the same way without
// asking for call data again (it was taken by the first attempt), and skips
// the segments whose markers prove them stored, so no segment is stored
// twice. A crash after it leaves only the work folder, which
// CleanSplitLeftovers removes at start.
//
// Failures: a split that cannot be made (work folder, plan, segment files)
// before any segment is stored leaves nothing behind and the caller stores
// the recording whole. A segment that cannot be stored keeps the raw
// recording and the plan in TempData for the next attempt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "manager/call_info_writer.h"
#include "manager/manager_log.h"
#include "manager/mover_hooks.h"
#include "manager/record_store.h"

namespace qvmanager {

enum class SegmentOutcome {
    Stored,       // every kept segment stored, the raw recording deleted
    AllFiltered,  // the filter kept no segment; the raw recording deleted
    NotSplit,     // nothing stored, nothing left behind: store the recording whole
    KeptBack,     // a segment could not be stored; the raw recording and the plan stay
};

// True when the recording is to be stored as segments: number source 3
// (CTI), the split switch on, more than one extension with one transfer
// time each, not a network recording.
bool WantsSplit(const RecordingFacts& facts, const MatchResult& match, const Settings& settings);

class SegmentStore {
public:
    SegmentStore(RecordStore& store, CallInfoWriter& callInfo, ManagerLog& log, RecordingConverter* converter,
                 RecordSink* sink);

    // The call data of a split an earlier attempt began for `rawName`.
    std::optional<MatchResult> SavedPlan(const std::string& rawName) const;

    // Splits the recording of `facts` at `match`'s transfer times and stores
    // the segments under the settings' StorageRoot. `resumed`: `match` came
    // from SavedPlan.
    SegmentOutcome Store(const RecordingFacts& facts, const MatchResult& match, const Settings& settings,
                         bool resumed);

    std::filesystem::path WorkFolder(const std::string& rawName) const;

private:
    bool AnyStored(const std::string& rawName) const;
    qv::Status SavePlan(const std::string& rawName, const MatchResult& match) const;
    SegmentOutcome Fallback(const RecordingFacts& facts, const std::string& why, bool resumed);
    void MarkAnnounced(RecordStore& segmentStore, const std::string& segmentName);
    void Announce(const RecordingFacts& segment, const MatchResult& match, const StoreResult& stored,
                  std::size_t index, const Settings& settings);

    RecordStore& store_;
    CallInfoWriter& callInfo_;
    ManagerLog& log_;
    RecordingConverter* converter_;
    RecordSink* sink_;
};

// Removes the work folders whose raw recording is gone: a crash after the
// raw file was deleted. Call at start, before any mover runs.
void CleanSplitLeftovers(const RecordStore& store);

}  // namespace qvmanager
