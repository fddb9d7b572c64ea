// SharedNumberLists: the call data the number sources learn before a
// recording arrives, kept until a mover takes it. Four groups, each in
// arrival order (index 0 the oldest):
//  - call data (billing product and CTI helper): CO, EXT, NUMBER, CALLERID,
//    incoming flag, arrival time; at most 50 after a billing addition, a CTI
//    addition first drops the oldest when more than 50 are held;
//  - D-channel data: line, EXT, NUMBER, DeviceId; the oldest is dropped first
//    when more than 50 are held;
//  - network calls, one per (start text, DeviceId, line): a repeated put
//    gives the held entries the new numbers A and B and the new direction;
//  - device numbers, one per (DeviceId, line): a repeated put replaces the
//    number and direction.
// Every addition and put is stamped with the lists' clock (arrival time and
// monotonic tick), so the writers need no clock of their own.
//
// How: one in-process timed mutex (`mutexgetnum`) guards all four groups;
// every operation is one short pass under it with a 5000 ms limit, and an
// operation that does not get the lock in time does nothing and returns
// false. Readers (the number matchers) work inside Locked(), which hands them
// the groups for one pass. Nothing sleeps or waits for another lock while
// holding it.
//
// Limits: entries no recording takes (a recording dropped before its call
// data is read, a number reported for a line that records nothing) would
// pile up for ever. Call data older than its acceptance window plus the call
// data matcher's tries can no longer be taken by any recording and is
// dropped; network calls and device numbers wait for a whole call, so each
// of those lists keeps at most kMaxWaitingEntries entries (the oldest go
// first) and none older than kMaxWaitingAge. Expired entries go at every
// addition and at every pass of the matchers (DropExpired).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/clock/clock.h"

namespace qvmanager {

struct CallDataEntry {
    std::string co, ext, number, callerId;
    std::int32_t incoming = 0;
    std::time_t arrival = 0;       // wall-clock date and time of the addition
    std::int64_t arrivalMs = 0;    // the clock's monotonic tick at the addition
};

struct DChannelEntry {
    std::int32_t line = 0;
    std::string ext, number, deviceId;
};

struct IpCallEntry {
    std::string startText, deviceId, line, numberA, numberB, direction;
    std::int64_t putMs = 0;  // monotonic tick of the last put
};

struct ZmNumberEntry {
    std::string deviceId, line, number;
    std::uint8_t incoming = 0;
    std::int64_t putMs = 0;  // monotonic tick of the last put
};

inline constexpr std::size_t kCallDataCap = 50;
inline constexpr std::size_t kMaxWaitingEntries = 1000;
inline constexpr std::size_t kMaxNetworkCalls = kMaxWaitingEntries;
inline constexpr std::int64_t kMaxWaitingAgeMs = 24LL * 3600 * 1000;
// The call data matcher accepts entries younger than 10 s at its start and
// tries for 10 s more; an older entry is of use to nobody.
inline constexpr std::int64_t kCallDataWindowMs = 10000;
inline constexpr std::int64_t kCallDataMaxAgeMs = kCallDataWindowMs + 10000;

class SharedNumberLists {
public:
    struct Groups {
        std::deque<CallDataEntry> callData;
        std::deque<DChannelEntry> dchannel;
        std::deque<IpCallEntry> ipCalls;
        std::deque<ZmNumberEntry> zmNumbers;
    };

    explicit SharedNumberLists(std::chrono::milliseconds lockLimit = std::chrono::milliseconds(5000),
                               qv::platform::Clock* clock = nullptr)
        : lockLimit_(lockLimit), clock_(clock ? clock : &qv::platform::RealClock()) {}

    // The lists stamp `arrival` and `arrivalMs` (`putMs`) themselves.
    bool AddCallDataBilling(CallDataEntry entry);
    bool AddCallDataCti(CallDataEntry entry);
    bool ClearCallData();
    bool AddDChannel(DChannelEntry entry);
    bool PutNetworkCall(const IpCallEntry& entry);
    bool PutDeviceNumber(const ZmNumberEntry& entry);

    // Runs `pass` on the groups under the lock; false (and no call) when the
    // lock was not obtained in time.
    bool Locked(const std::function<void(Groups&)>& pass);

    // Removes the expired entries (see Limits); for use inside Locked().
    static void DropExpired(Groups& groups, std::int64_t nowMs);

    qv::platform::Clock& clock() const { return *clock_; }

private:
    void Stamp(CallDataEntry& entry) const;

    std::chrono::milliseconds lockLimit_;
    qv::platform::Clock* clock_;
    std::timed_mutex mutexgetnum_;
    Groups groups_;
};

}  // namespace qvmanager
