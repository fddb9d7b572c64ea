#include "service/capture/registry/network_registry.h"

#include "platform/process/thread_name.h"

#include <algorithm>

#include "service/capture/registry/registry_log.h"
#include "service/capture/service_form.h"

namespace qvservice::registry {

namespace {

constexpr HardwareAddress kLineRecorderHardware{1, 1, 1, 1, 1, 1};

// Position 9 (1-based) of a DeviceId: the kind letter.
char KindLetter(std::string_view deviceId) { return deviceId.size() > 8 ? deviceId[8] : '\0'; }

std::optional<qv::DeviceKind> LineKindOf(std::string_view deviceId) {
    switch (KindLetter(deviceId)) {
        case 'M': return qv::DeviceKind::ZM4;
        case 'S': return qv::DeviceKind::ZSX;
        case 'K': return qv::DeviceKind::ZKX;
        default: return std::nullopt;
    }
}

}  // namespace

std::string AddressText(const Ipv4& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

qv::Result<HardwareAddress> ZwnHardwareAddress(std::string_view deviceId, const std::array<std::uint8_t, 4>& prefix) {
    const bool zwn = KindLetter(deviceId) == 'W';
    const std::size_t from = zwn ? 10 : 11;
    const std::size_t digits = zwn ? 5 : 4;
    if (deviceId.size() < from + digits)
        return qv::Fail("в DeviceId «" + std::string(deviceId) + "» нет номера устройства (слишком короткий)");
    const std::string_view text = deviceId.substr(from, digits);
    std::uint32_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return qv::Fail("номер устройства «" + std::string(text) + "» в DeviceId «" + std::string(deviceId) +
                            "» не является десятичным числом");
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    HardwareAddress hw{};
    std::copy(prefix.begin(), prefix.end(), hw.begin());
    hw[4] = static_cast<std::uint8_t>((number / 256) & 0xFF);
    hw[5] = static_cast<std::uint8_t>(number % 256);
    return hw;
}

NetworkRegistry::NetworkRegistry(TForm1& form) : form_(form), clock_(&qv::platform::RealClock()) {}

NetworkRegistry::~NetworkRegistry() {
    closed_ = true;
    StopSweep();
    {
        std::lock_guard lock(form_.Network.AnnounceLock);
        AnnounceSenders.clear();
    }
    // The processors finish their recordings as they go.
    std::lock_guard lock(form_.Network.RegistryLock);
    processors_.clear();
}

void NetworkRegistry::SetNetworkThreads(NetworkThreads threads) { threads_ = std::move(threads); }

void NetworkRegistry::SetClock(qv::platform::Clock* clock) {
    clock_ = clock ? clock : &qv::platform::RealClock();
}

NetworkFolders NetworkRegistry::Folders() const {
    return NetworkFolders{form_.DataFolder, form_.HttpFolder, form_.ServiceFolder};
}

void NetworkRegistry::Log(std::string_view deviceId, const std::string& message) {
    WriteRegistryLog(form_.DataFolder, deviceId, message, clock_.load()->WallNow());
}

NetworkRestoreHooks NetworkRegistry::RestoreHooks() {
    NetworkRestoreHooks h;
    h.UnwatchDevice = [this](const std::string& id) { UnwatchDevice(id); };
    h.AppendZwnDevice = [this](const std::string& raw) { AppendZwnDevice(raw); };
    // The restore gives a Z1W no prefix: its frames are matched by the
    // hardware address's device-number bytes only.
    h.AddZWNDevice = [this](const std::string& id, std::optional<std::array<std::uint8_t, 4>> prefix) {
        if (auto added = AddZWNDevice(id, prefix.value_or(std::array<std::uint8_t, 4>{})); !added)
            Log(id, "Устройство не зарегистрировано для сетевого захвата: " + added.error().message);
    };
    // The restore watches what it has just added: the entry takes the
    // address-list entry's addresses.
    h.WatchZWNDevice = [this](const std::string& id) {
        ipen entry;
        {
            std::lock_guard lock(form_.Network.RegistryLock);
            ipen* known = Find(AddressList, id);
            if (!known) return;  // AddZWNDevice refused it and logged why
            entry = *known;
        }
        entry.online = 1;
        entry.refresh = 1;
        entry.lastSeen = 0;
        WatchEntry(std::move(entry));
    };
    h.AddLineDevice = [this](const std::string& id, std::array<std::uint8_t, 4> ip) { AddLineDevice(id, ip); };
    h.WatchLineDevice = [this](const std::string& id) {
        Ipv4 ip{};
        {
            std::lock_guard lock(form_.Network.RegistryLock);
            if (ipen* known = Find(AddressList, id)) ip = known->ipv4;
        }
        WatchLineDevice(id, ip);
    };
    h.StartSniffer = [this] { StartSniffer(); };
    h.StartStopZWNThread = [this] { StartStopZWNThread(); };
    return h;
}

ipen* NetworkRegistry::Find(std::vector<std::unique_ptr<ipen>>& list, std::string_view deviceId) {
    for (auto& e : list)
        if (e->DeviceId == deviceId) return e.get();
    return nullptr;
}

NetworkRegistry::ProcessorEntry* NetworkRegistry::FindProcessor(qv::DeviceKind kind, std::string_view deviceId) {
    auto it = processors_.find(kind);
    if (it == processors_.end()) return nullptr;
    for (auto& p : it->second)
        if (p->deviceId == deviceId) return p.get();
    return nullptr;
}

void NetworkRegistry::StartSniffer() {
    if (form_.Network.SnifferStarted.exchange(true)) return;
    if (threads_.StartSniffer) threads_.StartSniffer(Folders());
    else Log({}, "Сетевой захват в эту сборку QVService не входит: Sniffer не запущен, кадры сетевых устройств не принимаются");
}

void NetworkRegistry::StartStopZWNThread() {
    if (form_.Network.StopThreadStarted.exchange(true)) return;
    if (threads_.StartStopZWNThread) threads_.StartStopZWNThread();
    else Log({}, "Сетевой захват в эту сборку QVService не входит: StopZWNThread не запущен");
}

void NetworkRegistry::StartPresenceSupervisorOnce() {
    if (form_.Network.WatchStarted.exchange(true)) return;
    if (threads_.StartPresenceSupervisor) threads_.StartPresenceSupervisor(*this, form_.DataFolder);
    else Log({}, "Сетевой захват в эту сборку QVService не входит: EnabledZWN не запущен, присутствие сетевых устройств не отмечается");
}

void NetworkRegistry::AddLineDevice(const std::string& deviceId, Ipv4 ipv4) {
    const std::optional<qv::DeviceKind> kind = LineKindOf(deviceId);
    bool made = false;
    {
        std::lock_guard lock(form_.Network.RegistryLock);
        if (!Find(AddressList, deviceId)) {
            auto entry = std::make_unique<ipen>();
            entry->DeviceId = deviceId;
            entry->hardware = kLineRecorderHardware;
            entry->ipv4 = ipv4;
            AddressList.push_back(std::move(entry));
        }
        if (!kind || FindProcessor(*kind, deviceId)) return;
        const readers::NetworkProcessorFactory::Entry* maker = kinds_.Find(*kind);
        if (!maker || !maker->make) {
            if (!noProcessorReported_.insert(deviceId).second) return;  // logged once, below
        } else {
            readers::NetworkProcessorSettings s;
            s.deviceId = deviceId;
            s.ipv4 = ipv4;
            s.addressText = AddressText(ipv4);
            s.dataFolder = form_.DataFolder;
            s.httpFolder = form_.HttpFolder;
            s.serviceFolder = form_.ServiceFolder;
            s.handOver = &form_.RenFile;
            s.clock = clock_.load();
            s.addAnnounceSender = [this](readers::AnnouncementSender* sender) { AddAnnounceSender(sender); };
            auto entry = std::make_unique<ProcessorEntry>();
            entry->deviceId = deviceId;
            entry->minFrameBytes = maker->minFrameBytes;
            entry->processor = maker->make(s);
            processors_[*kind].push_back(std::move(entry));
            made = true;
        }
    }
    if (made) {
        StartSweep();
    } else {
        Log(deviceId, "Устройство работает через Ethernet (" + AddressText(ipv4) +
                          "), но обработка его сетевых кадров в эту сборку не входит");
    }
}

void NetworkRegistry::WatchEntry(ipen entry) {
    {
        std::lock_guard lock(form_.Network.RegistryLock);
        if (!Find(OnlineList, entry.DeviceId)) OnlineList.push_back(std::make_unique<ipen>(std::move(entry)));
    }
    StartPresenceSupervisorOnce();
}

void NetworkRegistry::WatchLineDevice(const std::string& deviceId, Ipv4 ipv4) {
    ipen entry;
    entry.DeviceId = deviceId;
    entry.hardware = kLineRecorderHardware;
    entry.ipv4 = ipv4;
    WatchEntry(std::move(entry));
}

qv::Status NetworkRegistry::AddZWNDevice(const std::string& deviceId, const std::array<std::uint8_t, 4>& prefix) {
    auto hw = ZwnHardwareAddress(deviceId, prefix);
    if (!hw) return qv::Fail(hw.error().message);
    std::lock_guard lock(form_.Network.RegistryLock);
    if (!Find(AddressList, deviceId)) {
        auto entry = std::make_unique<ipen>();
        entry->DeviceId = deviceId;
        entry->hardware = *hw;
        AddressList.push_back(std::move(entry));
    }
    return {};
}

qv::Status NetworkRegistry::WatchZWNDevice(const std::string& deviceId, const std::array<std::uint8_t, 4>& prefix) {
    auto hw = ZwnHardwareAddress(deviceId, prefix);
    if (!hw) return qv::Fail(hw.error().message);
    ipen entry;
    entry.DeviceId = deviceId;
    entry.hardware = *hw;
    WatchEntry(std::move(entry));
    return {};
}

void NetworkRegistry::UnwatchDevice(const std::string& deviceId) {
    std::lock_guard lock(form_.Network.RegistryLock);
    auto it = std::find_if(OnlineList.begin(), OnlineList.end(), [&](const auto& e) { return e->DeviceId == deviceId; });
    if (it != OnlineList.end()) OnlineList.erase(it);
}

void NetworkRegistry::AppendZwnDevice(const std::string& deviceId) {
    std::lock_guard lock(form_.Network.RegistryLock);
    for (const auto& d : ZwnDevices)
        if (d->DeviceId == deviceId) return;
    ZwnDevices.push_back(std::make_unique<zwnlinfo>(deviceId));
}

zwnlinfo* NetworkRegistry::FindZwnDevice(std::string_view deviceId) {
    std::lock_guard lock(form_.Network.RegistryLock);
    for (const auto& d : ZwnDevices)
        if (d->DeviceId == deviceId) return d.get();
    return nullptr;
}

std::optional<std::string> NetworkRegistry::FindByAddress(const Ipv4& source) {
    std::lock_guard lock(form_.Network.RegistryLock);
    for (const auto& e : AddressList)
        if (e->ipv4 == source && !e->DeviceId.empty()) return e->DeviceId;
    return std::nullopt;
}

std::optional<std::string> NetworkRegistry::FrameFrom(const Ipv4& source, std::uint32_t tickMs) {
    std::lock_guard lock(form_.Network.RegistryLock);
    for (auto& e : OnlineList) {
        if (e->ipv4 != source) continue;
        e->lastSeen = tickMs;
        break;
    }
    for (const auto& e : AddressList)
        if (e->ipv4 == source && !e->DeviceId.empty()) return e->DeviceId;
    return std::nullopt;
}

bool NetworkRegistry::FeedFrame(const std::string& deviceId, std::span<const std::uint8_t> frame) {
    const std::optional<qv::DeviceKind> kind = LineKindOf(deviceId);
    if (!kind || closed_) return false;
    ProcessorEntry* entry = nullptr;
    {
        std::lock_guard lock(form_.Network.RegistryLock);
        entry = FindProcessor(*kind, deviceId);
    }
    // The processor lists only grow: the entry stays valid without the lock.
    if (!entry) return false;
    std::unique_lock feed(entry->feed);
    if (closed_) return false;
    if (frame.size() < entry->minFrameBytes) {
        const bool first = !entry->shortReported;
        entry->shortReported = true;
        feed.unlock();
        if (first)
            Log(deviceId, "Устройство передало кадр длиной " + std::to_string(frame.size()) + " байт (нужно не менее " +
                              std::to_string(entry->minFrameBytes) + "): такие кадры пропускаются");
        return false;
    }
    entry->processor->FeedFrame(frame.subspan(readers::kNetworkPayloadOffset));
    entry->lastFrameMs = clock_.load()->NowMs();
    entry->holdsFrames = true;
    return true;
}

void NetworkRegistry::AddAnnounceSender(readers::AnnouncementSender* sender) {
    if (!sender) return;
    std::lock_guard lock(form_.Network.AnnounceLock);
    if (std::find(AnnounceSenders.begin(), AnnounceSenders.end(), sender) == AnnounceSenders.end())
        AnnounceSenders.push_back(sender);
    hasAnnounceSenders_.store(true, std::memory_order_release);
}

void NetworkRegistry::Acknowledge(const Ipv4& destination) {
    // Every captured frame comes here; most installations have no sender.
    if (!hasAnnounceSenders_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(form_.Network.AnnounceLock);
    const std::string text = AddressText(destination);
    for (readers::AnnouncementSender* sender : AnnounceSenders)
        if (sender->address() == text) sender->Acknowledge();
}

void NetworkRegistry::UpdateLastSeen(std::string_view deviceId, std::uint32_t tickMs) {
    std::lock_guard lock(form_.Network.RegistryLock);
    if (ipen* e = Find(AddressList, deviceId)) e->lastSeen = tickMs;
    if (ipen* e = Find(OnlineList, deviceId)) e->lastSeen = tickMs;
}

bool NetworkRegistry::LearnZwnAddress(std::uint8_t hardware4, std::uint8_t hardware5, const Ipv4& ipv4,
                                      std::uint32_t tickMs) {
    std::lock_guard lock(form_.Network.RegistryLock);
    bool found = false;
    for (auto* list : {&AddressList, &OnlineList}) {
        for (auto& e : *list) {
            if (e->hardware == kLineRecorderHardware) continue;  // line recorders have their address
            if (e->hardware[4] != hardware4 || e->hardware[5] != hardware5) continue;
            e->ipv4 = ipv4;
            e->lastSeen = tickMs;
            found = true;
        }
    }
    return found;
}

void NetworkRegistry::UpdateLastSeenByAddress(const Ipv4& ipv4, std::uint32_t tickMs) {
    std::lock_guard lock(form_.Network.RegistryLock);
    for (auto& e : OnlineList) {
        if (e->ipv4 != ipv4) continue;
        e->lastSeen = tickMs;
        return;
    }
}

bool NetworkRegistry::LearnHardwareAddress(const HardwareAddress& hardware, const Ipv4& ipv4, std::uint32_t tickMs) {
    if (hardware == kLineRecorderHardware) return false;
    std::lock_guard lock(form_.Network.RegistryLock);
    bool found = false;
    for (auto& e : AddressList) {
        if (e->hardware != hardware) continue;
        e->ipv4 = ipv4;
        found = true;
        break;
    }
    for (auto& e : OnlineList) {
        if (e->hardware != hardware) continue;
        e->ipv4 = ipv4;
        e->lastSeen = tickMs;
        found = true;
        break;
    }
    return found;
}

void NetworkRegistry::WalkOnlineList(const std::function<void(ipen&)>& visit) {
    std::lock_guard lock(form_.Network.RegistryLock);
    for (auto& e : OnlineList) visit(*e);
}

void NetworkRegistry::StartSweep() {
    std::lock_guard lock(sweepControl_);
    if (sweep_.joinable() || closed_) return;
    sweep_ = std::jthread([this](std::stop_token stop) { RunSweep(stop); });
    qv::platform::NameThread(sweep_, "NetworkSweep");
}

void NetworkRegistry::StopSweep() {
    std::lock_guard lock(sweepControl_);
    sweep_.request_stop();
    if (sweep_.joinable()) sweep_.join();
}

void NetworkRegistry::RunSweep(std::stop_token stop) {
    std::unique_lock lock(sweepMutex_);
    while (!stop.stop_requested()) {
        sweepWake_.wait_for(lock, stop, std::chrono::milliseconds(kSweepIntervalMs), [] { return false; });
        if (stop.stop_requested()) break;
        lock.unlock();
        SweepSilentProcessors();
        lock.lock();
    }
}

void NetworkRegistry::SweepSilentProcessors() {
    std::vector<ProcessorEntry*> entries;
    {
        std::lock_guard lock(form_.Network.RegistryLock);
        for (auto& [kind, list] : processors_)
            for (auto& p : list) entries.push_back(p.get());
    }
    const std::int64_t now = clock_.load()->NowMs();
    for (ProcessorEntry* entry : entries) {
        bool finished = false;
        {
            std::lock_guard feed(entry->feed);
            if (entry->holdsFrames && now - entry->lastFrameMs >= kSilentProcessorMs) {
                entry->processor->FinishAll();
                entry->holdsFrames = false;
                finished = true;
            }
        }
        if (finished)
            Log(entry->deviceId, "Нет сетевых кадров от устройства " + std::to_string(kSilentProcessorMs / 1000) +
                                     " с: текущие записи завершены и переданы");
    }
}

void NetworkRegistry::FinishRecordings() {
    closed_ = true;
    StopSweep();
    std::vector<ProcessorEntry*> entries;
    {
        std::lock_guard lock(form_.Network.RegistryLock);
        for (auto& [kind, list] : processors_)
            for (auto& p : list) entries.push_back(p.get());
    }
    for (ProcessorEntry* entry : entries) {
        std::lock_guard feed(entry->feed);
        entry->processor->FinishAll();
        entry->holdsFrames = false;
    }
}

std::vector<ipen> NetworkRegistry::AddressListCopy() {
    std::lock_guard lock(form_.Network.RegistryLock);
    std::vector<ipen> out;
    for (const auto& e : AddressList) out.push_back(*e);
    return out;
}

std::vector<ipen> NetworkRegistry::OnlineListCopy() {
    std::lock_guard lock(form_.Network.RegistryLock);
    std::vector<ipen> out;
    for (const auto& e : OnlineList) out.push_back(*e);
    return out;
}

std::size_t NetworkRegistry::ProcessorCount(qv::DeviceKind kind) {
    std::lock_guard lock(form_.Network.RegistryLock);
    auto it = processors_.find(kind);
    return it == processors_.end() ? 0 : it->second.size();
}

}  // namespace qvservice::registry
