#include "manager/number_lists.h"

namespace qvmanager {

bool SharedNumberLists::Locked(const std::function<void(Groups&)>& pass) {
    std::unique_lock lock(mutexgetnum_, lockLimit_);
    if (!lock.owns_lock()) return false;
    pass(groups_);
    return true;
}

void SharedNumberLists::DropExpired(Groups& g, std::int64_t nowMs) {
    std::erase_if(g.callData, [&](const CallDataEntry& e) { return nowMs - e.arrivalMs > kCallDataMaxAgeMs; });
    std::erase_if(g.ipCalls, [&](const IpCallEntry& e) { return nowMs - e.putMs > kMaxWaitingAgeMs; });
    std::erase_if(g.zmNumbers, [&](const ZmNumberEntry& e) { return nowMs - e.putMs > kMaxWaitingAgeMs; });
    while (g.ipCalls.size() > kMaxWaitingEntries) g.ipCalls.pop_front();
    while (g.zmNumbers.size() > kMaxWaitingEntries) g.zmNumbers.pop_front();
}

void SharedNumberLists::Stamp(CallDataEntry& entry) const {
    entry.arrival = clock_->WallNow();
    entry.arrivalMs = clock_->NowMs();
}

bool SharedNumberLists::AddCallDataBilling(CallDataEntry entry) {
    Stamp(entry);
    return Locked([&](Groups& g) {
        DropExpired(g, entry.arrivalMs);
        g.callData.push_back(std::move(entry));
        if (g.callData.size() > kCallDataCap) g.callData.pop_front();
    });
}

bool SharedNumberLists::AddCallDataCti(CallDataEntry entry) {
    Stamp(entry);
    return Locked([&](Groups& g) {
        DropExpired(g, entry.arrivalMs);
        if (g.callData.size() > kCallDataCap) g.callData.pop_front();
        g.callData.push_back(std::move(entry));
    });
}

bool SharedNumberLists::ClearCallData() {
    return Locked([](Groups& g) { g.callData.clear(); });
}

bool SharedNumberLists::AddDChannel(DChannelEntry entry) {
    return Locked([&](Groups& g) {
        if (g.dchannel.size() > kCallDataCap) g.dchannel.pop_front();
        g.dchannel.push_back(std::move(entry));
    });
}

bool SharedNumberLists::PutNetworkCall(const IpCallEntry& entry) {
    const std::int64_t now = clock_->NowMs();
    return Locked([&](Groups& g) {
        DropExpired(g, now);
        bool found = false;
        for (IpCallEntry& held : g.ipCalls) {
            if (held.startText == entry.startText && held.deviceId == entry.deviceId && held.line == entry.line) {
                held.numberA = entry.numberA;
                held.numberB = entry.numberB;
                held.direction = entry.direction;
                held.putMs = now;
                found = true;
            }
        }
        if (found) return;
        g.ipCalls.push_back(entry);
        g.ipCalls.back().putMs = now;
        if (g.ipCalls.size() > kMaxWaitingEntries) g.ipCalls.pop_front();
    });
}

bool SharedNumberLists::PutDeviceNumber(const ZmNumberEntry& entry) {
    const std::int64_t now = clock_->NowMs();
    return Locked([&](Groups& g) {
        DropExpired(g, now);
        for (ZmNumberEntry& held : g.zmNumbers) {
            if (held.deviceId == entry.deviceId && held.line == entry.line) {
                held.number = entry.number;
                held.incoming = entry.incoming;
                held.putMs = now;
                return;
            }
        }
        g.zmNumbers.push_back(entry);
        g.zmNumbers.back().putMs = now;
        if (g.zmNumbers.size() > kMaxWaitingEntries) g.zmNumbers.pop_front();
    });
}

}  // namespace qvmanager
