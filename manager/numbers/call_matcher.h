// CallMatcher, the number matching of the recording mover: finds the pending
// entries of SharedNumberLists that belong to one recording, copies their
// numbers into its MatchResult and erases what it used. One matcher per kind
// of pending data: network (ZWN, Z1W), D-channel (ZS, number source 0), call
// data (number sources 1 and 3, up to 10 tries 1 s apart) and device number
// (ZM, ZM4). The network, D-channel and device number matchers hold what they
// use until RecordingDone, so a recording matched again gets the same numbers.
// Threads: each pass takes the lists' lock once (5000 ms; a pass that does not
// get it is skipped and counts as a try); nothing sleeps under the lock, and
// the call data matcher holds a MoverWait while it sleeps between tries. The
// clock is injectable. IsExtensionLine reads the recorder's slot file; a
// missing or unreadable one gives false (logged once).
// The rules of each matcher: docs/numbers.md.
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
