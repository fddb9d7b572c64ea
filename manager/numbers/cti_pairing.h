// CtiPairing: the record manager's picture of the PBX calls the CTI helper
// reports, and the calls it makes of them for the recordings.
//
// Every CtiEventFile (cal, changedat, del, cha, sta) is fed to OnEvent. The
// party table holds one entry per party of a current call (party, call id,
// number, other party). After each event that can connect parties the
// pairing step looks at the parties sharing the current entry's call id and
// queues one call per trunk line or extension concerned (line, EXT, NUMBER or
// "incoming", CALLERID, continued flag, tick). A queued call is published at
// the `del` of its party or at a transfer of its call, and only when it has
// been queued for more than 1000 ms; younger ones are dropped. Transfers
// publish the part before the transfer and queue the next one as continued.
//
// A party whose first letter (any case) is C is a trunk line ("CO12"), E an
// extension ("EXT201"), D and G take part in their own rules; others pair
// with nothing. Once a `cal` names a party beginning with "DC" the table is
// in DC mode for good: `cal` only appends, `del` matches on party, number
// and other party, and nothing new is queued.
//
// Bounded: parties, queued calls and the side lists that see no event for an
// hour are dropped, and each holds at most kCtiTableCap entries (the oldest
// goes first), so a helper that never sends a `del` cannot grow memory.
//
// Pure: ticks are the caller's millisecond counter (32-bit, differences taken
// unsigned so the wrap is harmless); publication is a callback. One thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/cti_event_file.h"

namespace qvmanager::cti {

inline constexpr std::size_t kCtiTableCap = 1000;
inline constexpr std::uint32_t kCtiAgeLimitMs = 60u * 60u * 1000u;
inline constexpr std::uint32_t kCtiPublishAfterMs = 1000;

struct CtiParty {
    std::string party, callId, number, other;
    std::uint32_t tick = 0;  // of the last event that wrote it
};

struct PendingCall {
    std::string line;  // the party the call belongs to
    std::string ext, number, callerId;
    int continued = 0;
    std::uint32_t tick = 0;  // when queued
};

// A call handed to the call data lists.
struct PublishedCall {
    std::string co;          // the line without "CO" (and "DCS…") prefix
    std::string queuedLine;  // the line as queued
    std::string ext, number, callerId;
    int continued = 0;
};

class CtiPairing {
public:
    using Publisher = std::function<void(const PublishedCall&)>;
    explicit CtiPairing(Publisher publish) : publish_(std::move(publish)) {}

    void OnEvent(qv::CtiEventKind kind, const qv::CtiEventFields& fields, std::uint32_t tick);

    const std::deque<CtiParty>& table() const { return table_; }
    const std::deque<PendingCall>& pending() const { return pending_; }
    const std::vector<std::string>& incomingLines() const { return incoming_.names; }
    const std::vector<std::string>& outgoingLines() const { return outgoing_.names; }
    const std::vector<std::string>& waitingCallIds() const { return waiting_.names; }
    bool dcMode() const { return dcMode_; }

private:
    // A list of names with the tick each was added, aged and capped with the table.
    struct TimedNames {
        std::vector<std::string> names;
        std::vector<std::uint32_t> ticks;
        bool Contains(const std::string& name) const;
        void Add(const std::string& name, std::uint32_t tick);
        void RemoveFirst(const std::string& name);
        void RemoveAt(std::size_t index);
        void Trim(std::uint32_t now);
    };

    void OnCall(const qv::CtiEventFields& f);
    void OnChangedCall(const qv::CtiEventFields& f);
    void OnDelete(const qv::CtiEventFields& f);
    void Pair(std::size_t current, bool afterDelete);
    bool RuleA2(std::size_t o);
    bool RuleB(std::size_t o);
    bool RuleC(std::size_t o);
    void RuleD(std::size_t o);
    std::optional<std::size_t> WaitingCallCheck(const std::string& party, const std::string& callId);
    void AddPendingCall(const std::string& line, const std::string& ext, const std::string& number, bool incoming,
                        int continued);
    void PublishCall(const std::string& party);
    void Trim();

    Publisher publish_;
    std::deque<CtiParty> table_;  // a deque: the oldest leaves first at the cap
    std::deque<PendingCall> pending_;
    TimedNames incoming_, outgoing_, waiting_;
    bool dcMode_ = false;
    std::uint32_t now_ = 0;
    std::uint32_t lastTrim_ = 0;
    std::vector<std::size_t> call_;  // Pair: the entries of the current call
};

// The CO text of a queued line: "CO" dropped (then trimmed) from a line of
// more than 2 characters, then "DCS" and the 5 characters after it dropped
// (then trimmed) from one of more than 8.
std::string CtiCoText(const std::string& line);

}  // namespace qvmanager::cti
