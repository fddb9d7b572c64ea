#include "service/network/z1w_exchange.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/device_slot_file.h"
#include "common/ip_checksum.h"
#include "platform/fs/file_ops.h"
#include "platform/process/thread_name.h"
#include "service/capture/service_form.h"

namespace qvservice::network {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFrameHeaderBytes = 42;  // Ethernet 14 + IPv4 20 + UDP 8
constexpr std::size_t kMaxCommandBytes = 255 - 28;
constexpr std::int64_t kTimerSliceMs = 10;

std::string Dotted(const std::uint8_t* p) {
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." + std::to_string(p[3]);
}

}  // namespace

std::optional<std::string> Z1wDeviceId(std::uint8_t high, std::uint8_t low) {
    const unsigned number = 256u * high + low;
    if (number > kZ1wMaxDeviceNumber) return std::nullopt;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", number);
    return std::string("KOLVEN_Z1WK") + digits;
}

Bytes Z1wQueryCommand() {
    Bytes c(8, 0);
    c.insert(c.end(), {'Q', 'U', 'E'});
    return c;
}

Bytes Z1wSettingsCommand(const Z1wSettings& settings) {
    Bytes c(8, 0);
    c.insert(c.end(), {'P', 'R', 'O'});
    c.insert(c.end(), 8, 0);
    c.insert(c.end(), settings.begin(), settings.end());
    return c;
}

Bytes Z1wCommandFrame(std::span<const std::uint8_t> command, const Mac& mac, const std::array<std::uint8_t, 4>& ipv4) {
    if (command.size() > kMaxCommandBytes) return {};
    const auto n = static_cast<std::uint8_t>(command.size());
    Bytes f(kFrameHeaderBytes, 0);
    std::copy(mac.begin(), mac.end(), f.begin());
    f[12] = 0x08;
    f[13] = 0x00;
    // IPv4: identification 29, TTL 254, UDP, from 0.0.0.0 to the recorder.
    const auto ip = qv::Ipv4Header({static_cast<std::uint16_t>(n + 28), 29, 254, 17, {}, ipv4});
    std::copy(ip.begin(), ip.end(), f.begin() + 14);
    f[34] = kZ1wCommandSourcePort >> 8;
    f[35] = kZ1wCommandSourcePort & 0xFF;
    f[36] = kZ1wCommandPort >> 8;
    f[37] = kZ1wCommandPort & 0xFF;
    f[39] = static_cast<std::uint8_t>(n + 8);
    f.insert(f.end(), command.begin(), command.end());
    return f;
}

Z1wExchange::Z1wExchange(TForm1& form, qv::platform::Clock* clock, LogFn log)
    : form_(form), clock_(clock ? *clock : qv::platform::RealClock()), log_(std::move(log)) {
    timer_ = std::jthread([this](std::stop_token stop) { RunTimer(stop); });
}

Z1wExchange::~Z1wExchange() { Stop(); }

void Z1wExchange::Stop() {
    if (!timer_.joinable()) return;
    timer_.request_stop();
    timerWake_.notify_all();
    timer_.join();
    std::lock_guard lock(timerMutex_);
    scheduled_.clear();
}

void Z1wExchange::RunTimer(std::stop_token stop) {
    qv::platform::NameCurrentThread("Z1wQueryTimer");
    std::unique_lock lock(timerMutex_);
    while (!stop.stop_requested()) {
        timerWake_.wait_for(lock, stop, std::chrono::milliseconds(kTimerSliceMs), [] { return false; });
        if (stop.stop_requested()) break;
        if (scheduled_.empty()) continue;
        lock.unlock();
        SendDueQueries();
        lock.lock();
    }
}

void Z1wExchange::SendDueQueries() {
    std::vector<ScheduledQuery> due;
    {
        std::lock_guard lock(timerMutex_);
        const std::int64_t now = clock_.NowMs();
        auto split = std::stable_partition(scheduled_.begin(), scheduled_.end(),
                                           [now](const ScheduledQuery& q) { return q.dueMs > now; });
        due.assign(split, scheduled_.end());
        scheduled_.erase(split, scheduled_.end());
    }
    // Injection may run on any thread; the capture goes on meanwhile.
    const Bytes query = Z1wQueryCommand();
    for (const auto& q : due) Send(q.handle, query, q.mac, q.ipv4);
}

void Z1wExchange::Send(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> command, const Mac& mac,
                       const std::array<std::uint8_t, 4>& ipv4) {
    if (!handle) return;
    const Bytes frame = Z1wCommandFrame(command, mac, ipv4);
    if (auto sent = handle->Inject(frame); !sent)
        log_("Не удалось передать команду устройству Z1W " + Dotted(ipv4.data()) + " через " + handle->name() + ": " +
             sent.error().message);
}

bool Z1wExchange::WriteFile(const std::string& name, std::string_view bytes, const std::string& deviceId) {
    const fs::path path = fs::path(form_.DataFolder) / name;
    if (auto written = qv::platform::WriteFileAtomically(path, bytes); !written) {
        log_(deviceId + " - не удалось записать файл " + path.string() + ": " + written.error().message);
        return false;
    }
    return true;
}

void Z1wExchange::Register(const std::string& deviceId, std::span<const std::uint8_t> frame) {
    // The ZWN slot: the first free record, unless the recorder has one.
    if (auto slots = qv::DeviceSlotFile::Open(form_.DataFolder, qv::SlotFileKind::ZWN, qv::DeviceSlotFile::Access::Update)) {
        auto found = slots->Lookup(deviceId);
        if (found && !found->known && found->lowestFree) {
            if (auto stored = slots->WriteText(*found->lowestFree, qv::SlotField::DeviceId, 0, deviceId); !stored)
                log_(deviceId + " - не удалось занять запись в файле ZWN: " + stored.error().message);
        } else if (found && !found->known) {
            log_(deviceId + " - в файле ZWN нет свободной записи: устройство не показано на консоли");
        }
    } else {
        log_(deviceId + " - файл ZWN не открыт: " + slots.error().message);
    }
    form_.Network.Registry.AppendZwnDevice(deviceId);
    const std::array<std::uint8_t, 4> prefix{frame[22], frame[23], frame[24], frame[25]};
    if (auto added = form_.Network.Registry.AddZWNDevice(deviceId, prefix); !added) log_(deviceId + " - " + added.error().message);
    if (auto watched = form_.Network.Registry.WatchZWNDevice(deviceId, prefix); !watched)
        log_(deviceId + " - " + watched.error().message);
    form_.Network.Registry.StartSniffer();
    form_.Network.Registry.StartStopZWNThread();
    log_(deviceId + " - устройство Z1W найдено в сети (" + Dotted(frame.data() + 28) + ")");
}

void Z1wExchange::Discovery(qv::platform::pcap::CaptureSource* handle, std::span<const std::uint8_t> frame) {
    if (frame.size() < 32) return;
    const std::optional<std::string> deviceId = Z1wDeviceId(frame[26], frame[27]);
    if (!deviceId) {
        if (!oversizeLogged_)
            log_("Устройство Z1W с номером " + std::to_string(256u * frame[26] + frame[27]) + " (больше " +
                 std::to_string(kZ1wMaxDeviceNumber) + ") не регистрируется: номер не помещается в DeviceId");
        oversizeLogged_ = true;
        return;
    }
    registry::zwnlinfo* record = form_.Network.Registry.FindZwnDevice(*deviceId);
    if (!record) {
        if (!form_.Network.SearchActive) return;
        Register(*deviceId, frame);
        record = form_.Network.Registry.FindZwnDevice(*deviceId);
        if (!record) return;
    }
    Mac mac{};
    std::copy_n(frame.begin() + 22, 6, mac.begin());
    std::array<std::uint8_t, 4> ipv4{frame[28], frame[29], frame[30], frame[31]};
    announcedMac_[*deviceId] = mac;

    Z1wSettings settings{};
    switch (record->TakeRequest(settings)) {
        case registry::zwnlinfo::Pending::None: return;
        case registry::zwnlinfo::Pending::Read:
            if (!WriteFile("read", Dotted(ipv4.data()), *deviceId)) {
                record->KeepRead();  // tried again at the next announcement
                return;
            }
            Send(handle, Z1wQueryCommand(), mac, ipv4);
            return;
        case registry::zwnlinfo::Pending::Write: {
            // `writedone` is for the confirming reply of this write only.
            std::error_code ec;
            fs::remove(fs::path(form_.DataFolder) / "writedone", ec);
            awaitingConfirm_[*deviceId] = settings;
            Send(handle, Z1wSettingsCommand(settings), mac, ipv4);
            std::lock_guard lock(timerMutex_);
            scheduled_.push_back({clock_.NowMs() + kZ1wQueryDelayMs, handle, mac, ipv4});
            return;
        }
    }
}

void Z1wExchange::Reply(std::span<const std::uint8_t> frame) {
    if (frame.size() < kZ1wReplyMinBytes) return;
    const std::optional<std::string> deviceId = Z1wDeviceId(frame[57], frame[58]);
    if (!deviceId || !form_.Network.Registry.FindZwnDevice(*deviceId)) return;
    const auto announced = announcedMac_.find(*deviceId);
    if (announced == announcedMac_.end() || !std::equal(announced->second.begin(), announced->second.end(), frame.begin() + 6))
        return;  // not from the recorder that announced itself with this number
    const auto copy = frame.subspan(53, kZ1wReplyCopyBytes);
    if (!WriteFile(*deviceId, std::string_view(reinterpret_cast<const char*>(copy.data()), copy.size()), *deviceId))
        return;
    WriteFile("readdone", {}, *deviceId);
    const auto pending = awaitingConfirm_.find(*deviceId);
    if (pending != awaitingConfirm_.end() &&
        std::equal(pending->second.begin(), pending->second.begin() + kZ1wConfirmBytes, copy.begin())) {
        awaitingConfirm_.erase(pending);
        WriteFile("writedone", {}, *deviceId);
    }
}

}  // namespace qvservice::network
