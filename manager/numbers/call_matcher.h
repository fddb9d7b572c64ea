// CallMatcher, the number matching of the recording mover: finds the pending
// entries of SharedNumberLists that belong to one recording, copies their
// numbers into its MatchResult and erases what it used. One matcher per kind
// of pending data:
//  - network (ZWN, Z1W): the oldest network call with the recording's start
//    text and two-character line (the DeviceId is not compared) gives number
//    A as the extension and number B as NUMBER, or, direction "1", NUMBER
//    "incoming" and number B as CALLERID;
//  - D-channel (ZS, number source 0): of the recorder's line, the newest
//    entry whose file was written within the recording's span (its start
//    less the longest ring, kDChannelRingMs) gives EXT and NUMBER, and goes
//    with the entries written within the slack of it (the other reports of
//    that SETUP); entries of unknown file time: the newest, and every such
//    entry of the line goes;
//  - call data (number sources 1 and 3): up to 10 tries 1 s apart, each one
//    pass from the newest entry down. The key is the EXT in extension mode
//    (ZK and ZKX, or a recorder whose slot marks its lines as extensions),
//    otherwise the CO; it is compared with the recording's line name. An
//    entry is accepted when it arrived less than 10 s before the matcher
//    started (or later), or once an incoming trunk entry has been taken; an
//    accepted entry puts its EXT and arrival in front of the lists and gives
//    NUMBER and CALLERID. An incoming trunk entry keeps the search open,
//    every other one ends it after the pass. Entries of the line are erased
//    once the search has ended, after an incoming trunk entry was taken, and
//    in the last try. Without an ending entry, and with the log switch on,
//    the line " Нет новой записи с <EXT|CO> <name>. Есть записи с
//    <EXT|CO>:<all keys, oldest first>." is logged;
//  - device number (ZM, ZM4): of the recorder's line, the newest number whose
//    file was written within the recording's span (DeviceNumberSpanOf) gives
//    CALLERID when incoming, NUMBER otherwise, and the line's other numbers
//    of that span go (the earlier digits of the same call); numbers written
//    outside the span are left for their own recordings, so the recordings
//    a stopped manager finds at its start each get their own number. An
//    entry of unknown file time is taken as before: the line's oldest.
// The network, D-channel and device number matchers hold the entry they use
// for the recording until RecordingDone (SharedNumberLists::Take): matched
// again, the recording gets the same numbers.
//
// How: each pass takes the lists' lock once (5000 ms); a pass whose lock is
// not obtained in time is skipped and, for the call data matcher, counts as
// a try. Nothing sleeps under the lock. While the call data matcher sleeps
// between tries it holds a MoverWait, so its mover's place goes to another
// recording. The clock is injectable; arrival ages use its monotonic tick.
//
// IsExtensionLine reads the recorder's slot (file ZS for a DeviceId with 'S'
// at position 9, else ZM; the whole file is searched): the lines are
// extensions when the slot's extension mark is '+'. A missing file or
// DeviceId gives false at once; an unreadable file is tried again a bounded
// number of times, then gives false (logged once).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "manager/manager_log.h"
#include "manager/mover_hooks.h"
#include "manager/numbers/number_lists.h"
#include "platform/clock/clock.h"

namespace qvmanager {

inline constexpr int kCallDataTries = 10;
inline constexpr std::int64_t kCallDataTryIntervalMs = 1000;

// The span of a recording in which its device numbers and D-channel
// entries were written: from its
// start (by its name, or by its length back from the hand-over when that is
// earlier) to its hand-over (the file's last write), widened by the slack
// on both sides (the caller's number is written just before the recording
// starts, and the name's start is cut to the second). Empty when the
// hand-over time is unknown.
inline constexpr std::int64_t kDeviceNumberSlackMs = 3000;
inline constexpr std::int64_t kDChannelRingMs = 60000;
struct DeviceNumberSpan {
    std::int64_t fromMs = 0, toMs = 0;  // wall clock, ms since the epoch
};
std::optional<DeviceNumberSpan> DeviceNumberSpanOf(const RecordingFacts& facts);

class CallMatcher final : public NumberMatcher {
public:
    CallMatcher(SharedNumberLists& lists, ManagerLog& log, std::filesystem::path dataFolder,
                qv::platform::Clock* clock = nullptr);

    MatchResult Match(MatcherKind kind, const RecordingFacts& facts, const Settings& settings) override;
    // Lets go of what the recording held (it has left TempData).
    void RecordingDone(const std::string& rawName) override;

    void MatchNetwork(const RecordingFacts& facts, MatchResult& result);
    void MatchDChannel(const RecordingFacts& facts, MatchResult& result);
    void MatchCallData(const RecordingFacts& facts, bool logSwitch, MatchResult& result);
    void MatchDeviceNumber(const RecordingFacts& facts, MatchResult& result);

    bool IsExtensionLine(std::string_view deviceId);

private:
    bool ExtensionMode(const RecordingFacts& facts);

    SharedNumberLists& lists_;
    ManagerLog& log_;
    std::filesystem::path dataFolder_;
    qv::platform::Clock& clock_;
};

}  // namespace qvmanager
