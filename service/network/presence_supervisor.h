// EnabledZWN: the presence supervisor of network recorders. Every 5000 ms
// it looks at each OnlineList entry: a recorder seen within the last
// 15000 ms (now minus its last-seen tick, unsigned 32-bit) is present, else
// absent. The presence byte of its DeviceSlotRecord ('+' present, '-'
// absent, at offset 3) is written when the state changed since the last
// pass, or once after the entry was made (its refresh byte).
//
// The state belongs to the entry itself (its online byte), so a removed
// entry shifts nobody's state and the list has no length limit. The whole
// slot file of the kind is searched (ZWN for ZWN and Z1W, ZM, ZS, ZK). The
// slot writes happen after RegistryLock is released; a write that fails
// (file missing, record not found, write error) leaves the entry's refresh
// set, so the next pass tries again; the first failure per recorder is
// logged.
//
// Time comes from the injected clock; Pass is public for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/result.h"
#include "service/capture/registry/network_registry.h"

namespace qvservice::network {

inline constexpr std::int64_t kPresencePassMs = 5000;
inline constexpr std::uint32_t kPresenceWindowMs = 15000;

// Writes '-' (absent) or '+' into the presence byte of `deviceId`'s record
// in its kind's slot file in `dataFolder`. An error when the file cannot be
// opened or written, or holds no record of the DeviceId; a kind letter
// without a slot file is no error (nothing to write).
qv::Status WriteSlotState(const std::string& dataFolder, const std::string& deviceId, bool absent);

class EnabledZWN {
public:
    using LogFn = std::function<void(const std::string&)>;

    EnabledZWN(registry::NetworkRegistry& registry, std::string dataFolder, qv::platform::Clock* clock, LogFn log);
    ~EnabledZWN();  // Stop
    EnabledZWN(const EnabledZWN&) = delete;
    EnabledZWN& operator=(const EnabledZWN&) = delete;

    // The endless loop on its own thread: sleep 5000 ms, pass.
    void Start();
    void Stop();

    // One pass at the clock's time.
    void Pass();

private:
    struct SlotWrite {
        std::string deviceId;
        bool absent;
    };

    registry::NetworkRegistry& registry_;
    const std::string dataFolder_;
    qv::platform::Clock& clock_;
    LogFn log_;
    std::set<std::string> failureLogged_;  // the pass's own
    std::jthread thread_;
};

}  // namespace qvservice::network
