#include "manager/number_lists.h"

namespace qvmanager {

bool SharedNumberLists::Locked(const std::function<void(Groups&)>& pass) {
    std::unique_lock lock(mutexgetnum_, lockLimit_);
    if (!lock.owns_lock()) return false;
    pass(groups_);
    return true;
}

bool SharedNumberLists::AddCallDataBilling(CallDataEntry entry) {
    return Locked([&](Groups& g) {
        g.callData.push_back(std::move(entry));
        if (g.callData.size() > kCallDataCap) g.callData.pop_front();
    });
}

bool SharedNumberLists::AddCallDataCti(CallDataEntry entry) {
    return Locked([&](Groups& g) {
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
    return Locked([&](Groups& g) {
        bool found = false;
        for (IpCallEntry& held : g.ipCalls) {
            if (held.startText == entry.startText && held.deviceId == entry.deviceId && held.line == entry.line) {
                held.numberA = entry.numberA;
                held.numberB = entry.numberB;
                found = true;
            }
        }
        if (found) return;
        g.ipCalls.push_back(entry);
        if (g.ipCalls.size() > kMaxNetworkCalls) g.ipCalls.pop_front();
    });
}

bool SharedNumberLists::PutDeviceNumber(const ZmNumberEntry& entry) {
    return Locked([&](Groups& g) {
        for (ZmNumberEntry& held : g.zmNumbers) {
            if (held.deviceId == entry.deviceId && held.line == entry.line) {
                held.number = entry.number;
                held.incoming = entry.incoming;
                return;
            }
        }
        g.zmNumbers.push_back(entry);
    });
}

}  // namespace qvmanager
