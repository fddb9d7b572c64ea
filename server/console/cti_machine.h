// The call state CtiThread keeps from the CTI helper's event files: which
// party is in which call of the telephone system, and from that, for every
// recorded line, the number, the other party's number and the direction of
// its current call. Pure: events in, actions out (publish a call, forget a
// party's published call); no I/O, no clock of its own.
//
// Parties, by their first character: "C" a recorded line ("CO" + line name),
// "E" an extension (number from the 4th character), "D" a party whose number
// starts at the 5th character, "G" a group. A "cal" adds a party to a call or
// updates its two numbers, "changedat" moves it to another call, "del"
// removes it; after each the current party's call is worked out:
//   1. a line with a D party: published incoming with the D party's number,
//      once (while the line has no number of its own yet);
//   2. a line with a group: the call is a group call; nothing published yet;
//   3. a line with extensions: published outgoing with the extension's number
//      when the extension has no second number or the line is already
//      outgoing, else incoming;
//   4. two extensions (an inside call): both published, one each way.
// A "del" of an extension or group in a group call that leaves one extension
// works the line's call out again, so a group call answered by one extension
// ends up published with that extension. A "cal" of a party beginning with
// "DC" switches to device mode for the machine's life: parties are only
// collected and removed, nothing is worked out any more.
//
// Limits: at most `maxParties` parties (the oldest go first), and a party not
// seen for `maxAge` (an hour; a "del" that never came) is dropped; a dropped
// party's published call is forgotten, as by its "del". The line and group
// lists hold only what refers to a party still known, and as many entries.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/cti_event_file.h"

namespace qvhttp {

struct CtiEvent {
    qv::CtiEventKind kind;
    qv::CtiEventFields fields;
};

// What the caller does with the machine's result, in order.
struct CtiAction {
    enum class Kind {
        Publish,  // PublishCtiCall(key, number, other, numeric, incoming)
        Forget,   // the published call of `key` ends (no push)
    };
    Kind kind = Kind::Publish;
    std::string key;
    std::string number;
    std::string other;
    bool numeric = false;  // take the number as an integer where it is one
    bool incoming = false;

    friend bool operator==(const CtiAction&, const CtiAction&) = default;
};

// One party of a call (an entry of CtiPartyTable).
struct CtiParty {
    std::string party;
    std::string callId;
    std::string field3;  // "cal": first number
    std::string field4;  // "cal": second number
    std::chrono::steady_clock::time_point touched;
};

class CtiCallMachine {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t maxParties = 2000;
        Clock::duration maxAge = std::chrono::hours(1);
    };

    CtiCallMachine() = default;
    explicit CtiCallMachine(Limits limits) : limits_(limits) {}

    std::vector<CtiAction> Handle(const CtiEvent& event, Clock::time_point now);

    const std::vector<CtiParty>& partyTable() const { return partyTable_; }
    const std::vector<std::string>& outgoingLines() const { return outgoingLines_; }
    const std::vector<std::string>& incomingLines() const { return incomingLines_; }
    const std::vector<std::string>& groupCalls() const { return groupCalls_; }
    bool deviceMode() const { return deviceMode_; }

private:
    void Publish(const std::string& key, const std::string& number, const std::string& other, bool numeric,
                 bool incoming);
    void WorkOut(std::size_t current);
    void Delete(const qv::CtiEventFields& f, std::optional<std::size_t>& current);
    void Drop(std::vector<std::size_t> indices);
    void AgeOut(Clock::time_point now);
    void Cap();

    Limits limits_;
    std::vector<CtiParty> partyTable_;        // CtiPartyTable
    std::vector<std::string> outgoingLines_;  // CtiOutgoingLines
    std::vector<std::string> incomingLines_;  // CtiIncomingLines
    std::vector<std::string> groupCalls_;     // CtiGroupCalls
    bool deviceMode_ = false;
    std::vector<CtiAction> actions_;  // of the event being handled
};

}  // namespace qvhttp
