#include "service/network/presence_supervisor.h"

#include <optional>
#include <vector>

#include "common/device_slot_file.h"
#include "platform/process/thread_name.h"

namespace qvservice::network {

namespace {

constexpr std::int64_t kStopSliceMs = 100;

std::optional<qv::SlotFileKind> SlotFileOf(const std::string& deviceId) {
    switch (deviceId.size() > 8 ? deviceId[8] : '\0') {
        case 'W': case '1': return qv::SlotFileKind::ZWN;
        case 'M': return qv::SlotFileKind::ZM;
        case 'S': return qv::SlotFileKind::ZS;
        case 'K': return qv::SlotFileKind::ZK;
        default: return std::nullopt;
    }
}

}  // namespace

qv::Status WriteSlotState(const std::string& dataFolder, const std::string& deviceId, bool absent) {
    const std::optional<qv::SlotFileKind> kind = SlotFileOf(deviceId);
    if (!kind) return {};
    auto file = qv::DeviceSlotFile::Open(dataFolder, *kind, qv::DeviceSlotFile::Access::Update);
    if (!file) return qv::Fail(file.error().message);
    auto record = file->FindSlot(deviceId);
    if (!record) return qv::Fail(record.error().message);
    if (!*record) return qv::Fail("в файле " + std::string(file->layout().fileName) + " нет записи устройства");
    return file->WriteByte(**record, qv::SlotField::Presence, 0, absent ? '-' : '+');
}

EnabledZWN::EnabledZWN(registry::NetworkRegistry& registry, std::string dataFolder, qv::platform::Clock* clock,
                       LogFn log)
    : registry_(registry),
      dataFolder_(std::move(dataFolder)),
      clock_(clock ? *clock : qv::platform::RealClock()),
      log_(std::move(log)) {}

EnabledZWN::~EnabledZWN() { Stop(); }

void EnabledZWN::Start() {
    if (thread_.joinable()) return;
    thread_ = std::jthread([this](std::stop_token stop) {
        qv::platform::NameCurrentThread("EnabledZWN");
        while (!stop.stop_requested()) {
            // Slices, so a stop is seen soon.
            const std::int64_t due = clock_.NowMs() + kPresencePassMs;
            while (!stop.stop_requested() && clock_.NowMs() < due)
                clock_.SleepMs(std::min(kStopSliceMs, due - clock_.NowMs()));
            if (stop.stop_requested()) break;
            Pass();
        }
    });
}

void EnabledZWN::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void EnabledZWN::Pass() {
    const auto now = static_cast<std::uint32_t>(clock_.NowMs());
    std::vector<SlotWrite> writes;
    registry_.WalkOnlineList([&](registry::ipen& e) {
        // A recorder the capture heard after `now` was read (while this pass
        // waited for RegistryLock) is just heard, not 49 days ago.
        const bool heardSince = static_cast<std::uint32_t>(e.lastSeen - now) <= kPresencePassMs;
        const std::uint8_t online = (now - e.lastSeen <= kPresenceWindowMs || heardSince) ? 1 : 0;
        if (online != e.online || e.refresh) writes.push_back({e.DeviceId, online == 0});
        e.online = online;
        e.refresh = 0;
    });
    // The slot files are written without RegistryLock.
    std::vector<std::string> failed;
    for (const SlotWrite& w : writes) {
        if (auto written = WriteSlotState(dataFolder_, w.deviceId, w.absent); !written) {
            failed.push_back(w.deviceId);
            if (failureLogged_.insert(w.deviceId).second && log_)
                log_(w.deviceId + " - отметка присутствия не записана (повтор при следующем проходе): " +
                     written.error().message);
        } else {
            failureLogged_.erase(w.deviceId);
        }
    }
    if (failed.empty()) return;
    registry_.WalkOnlineList([&](registry::ipen& e) {
        for (const std::string& id : failed)
            if (e.DeviceId == id) e.refresh = 1;
    });
}

}  // namespace qvservice::network
