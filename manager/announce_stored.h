// Announces a stored recording or split segment: its CallInfoFile for the
// server (a failure is logged; the recording stays stored), then the row hook.
// ReadStoredRecording reads back what a stored file tells of its call (the
// trailer's call data, the header's length), for a recording whose earlier
// store ended before it was announced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "manager/call_info_writer.h"
#include "manager/manager_log.h"
#include "manager/mover_hooks.h"
#include "manager/record_store.h"

namespace qvmanager {

struct StoredAnnouncement {
    const RecordingFacts& facts;
    const MatchResult& match;
    const StoreResult& stored;
    std::uint64_t seconds = 0;               // duration of the stored audio
    std::string extensions;                  // as the CallInfoFile carries them
    std::optional<StoredSegment> segment;    // set for a segment of a split recording
};

// What a stored recording's file still tells: call data and length.
struct StoredFileFacts {
    MatchResult match;
    std::uint64_t seconds = 0;
};

// Empty call data and length 0 when the file or its trailer cannot be read.
StoredFileFacts ReadStoredRecording(const std::filesystem::path& path);

// The row hook sees the record as recovered when `what.stored.recovered` is set.
void AnnounceStored(CallInfoWriter& callInfo, ManagerLog& log, RecordSink* sink, const StoredAnnouncement& what,
                    const Settings& settings);

}  // namespace qvmanager
