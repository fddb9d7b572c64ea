// SharedNumberLists: the call data the number sources learn before a
// recording arrives, kept until a mover takes it. Four groups, each in
// arrival order (index 0 the oldest):
//  - call data (billing product and CTI helper): CO, EXT, NUMBER, CALLERID,
//    incoming flag, arrival time; at most 50 after a billing addition, a CTI
//    addition first drops the oldest when more than 50 are held;
//  - D-channel data: line, EXT, NUMBER, DeviceId; the oldest is dropped first
//    when more than 50 are held;
//  - network calls, one per (start text, DeviceId, line): a repeated put
//    gives the held entries the new numbers A and B;
//  - device numbers, one per (DeviceId, line): a repeated put replaces the
//    number and direction.
//
// How: one in-process timed mutex (`mutexgetnum`) guards all four groups;
// every operation is one short pass under it with a 5000 ms limit, and an
// operation that does not get the lock in time does nothing and returns
// false. Readers (the number matchers) work inside Locked(), which hands them
// the groups for one pass. Nothing sleeps or waits for another lock while
// holding it.
//
// Limits: network calls never matched by a recording (one dropped before its
// call data is read) would pile up for ever, so that list keeps at most
// kMaxNetworkCalls entries, dropping the oldest.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace qvmanager {

struct CallDataEntry {
    std::string co, ext, number, callerId;
    std::int32_t incoming = 0;
    std::time_t arrival = 0;
};

struct DChannelEntry {
    std::int32_t line = 0;
    std::string ext, number, deviceId;
};

struct IpCallEntry {
    std::string startText, deviceId, line, numberA, numberB, direction;
};

struct ZmNumberEntry {
    std::string deviceId, line, number;
    std::uint8_t incoming = 0;
};

inline constexpr std::size_t kCallDataCap = 50;
inline constexpr std::size_t kMaxNetworkCalls = 1000;

class SharedNumberLists {
public:
    struct Groups {
        std::deque<CallDataEntry> callData;
        std::deque<DChannelEntry> dchannel;
        std::deque<IpCallEntry> ipCalls;
        std::deque<ZmNumberEntry> zmNumbers;
    };

    explicit SharedNumberLists(std::chrono::milliseconds lockLimit = std::chrono::milliseconds(5000))
        : lockLimit_(lockLimit) {}

    // The caller stamps `entry.arrival` with its clock's current time.
    bool AddCallDataBilling(CallDataEntry entry);
    bool AddCallDataCti(CallDataEntry entry);
    bool ClearCallData();
    bool AddDChannel(DChannelEntry entry);
    bool PutNetworkCall(const IpCallEntry& entry);
    bool PutDeviceNumber(const ZmNumberEntry& entry);

    // Runs `pass` on the groups under the lock; false (and no call) when the
    // lock was not obtained in time.
    bool Locked(const std::function<void(Groups&)>& pass);

private:
    std::chrono::milliseconds lockLimit_;
    std::timed_mutex mutexgetnum_;
    Groups groups_;
};

}  // namespace qvmanager
