#include "server/console/data_thread.h"

#include "platform/process/thread_name.h"

#include "common/device_slot_file.h"
#include "common/device_state.h"
#include "common/raw_recording_name.h"
#include "platform/fs/file_ops.h"
#include "server/console/server_state.h"
#include "server/console/settings_store.h"

namespace qvhttp {

namespace {

using qv::SlotField;
using qv::SlotFileKind;

constexpr std::size_t kCountWidth = 10;
constexpr std::size_t kIdWidth = 16;
constexpr std::size_t kPresenceWidth = 1;
constexpr std::size_t kQualityWidth = 3;
constexpr std::size_t kSignalWidth = 1;
constexpr std::size_t kDeviceIdBytes = 15;

constexpr SlotFileKind kReadOrder[] = {SlotFileKind::ZS, SlotFileKind::ZM, SlotFileKind::ZK, SlotFileKind::ZWN};

struct DeviceEntry {
    std::string deviceId;
    std::string presence;
    std::string quality;
    std::string signal;
};

char ByteAt(const std::string& file, std::uint64_t recordStart, SlotFileKind kind, SlotField field) {
    auto place = qv::FindSlotField(kind, field);
    return place ? file[recordStart + place->offset] : '\0';
}

std::vector<DeviceEntry> EntriesOf(SlotFileKind kind, const std::string& file) {
    const qv::SlotFileLayout& layout = qv::SlotLayout(kind);
    std::vector<DeviceEntry> entries;
    const auto idPlace = qv::FindSlotField(kind, SlotField::DeviceId);
    if (!idPlace) return entries;
    for (std::uint32_t r = 0; r < layout.records && std::uint64_t(r + 1) * layout.recordSize <= file.size(); ++r) {
        const std::uint64_t start = std::uint64_t(r) * layout.recordSize;
        std::string id = file.substr(start + idPlace->offset, kDeviceIdBytes);
        id = id.substr(0, id.find('\0'));
        if (qv::TrimSlotText(id).empty()) continue;
        DeviceEntry e;
        e.deviceId = id;
        e.presence = ByteAt(file, start, kind, SlotField::Presence) == '+' ? "1" : "0";
        e.quality = std::to_string(static_cast<std::uint8_t>(ByteAt(file, start, kind, SlotField::SyncQuality)));
        if (kind == SlotFileKind::ZS) e.signal = std::string(1, ByteAt(file, start, kind, SlotField::LineSignal));
        entries.push_back(std::move(e));
    }
    return entries;
}

constexpr std::size_t kTextWidth = 30;
constexpr std::size_t kByteWidth = 2;

void AddAddresses(std::vector<PushField>& fields, const qv::DeviceAddresses& a) {
    for (const std::string* text : {&a.mac, &a.ip, &a.receiverMac, &a.receiverIp}) fields.push_back({*text, kTextWidth});
}

}  // namespace

std::optional<std::vector<PushField>> DevicePushFields(const std::filesystem::path& dataFolder,
                                                       const std::string& deviceId) {
    if (deviceId.size() < 9) return std::nullopt;
    const char kind = deviceId[8];
    std::vector<PushField> fields{{deviceId, kTextWidth}};
    if (kind == 'W' || kind == '1') {
        const qv::ZwnDeviceState state = qv::ReadZwnDeviceState(dataFolder, deviceId);
        AddAddresses(fields, state.addresses);
        fields.push_back({std::to_string(state.mode), kByteWidth});
        for (const std::string& value : state.values) fields.push_back({value, kTextWidth});
    } else if (kind == 'M') {
        const qv::ZmDeviceState state = qv::ReadZmDeviceState(dataFolder, deviceId);
        AddAddresses(fields, state.addresses);
        fields.push_back({std::to_string(state.mode), kByteWidth});
        fields.push_back({state.sourcePort, kTextWidth});
        fields.push_back({state.destinationPort, kTextWidth});
    } else if (kind == 'S' || kind == 'K') {
        const qv::ZsDeviceState state = qv::ReadZsDeviceState(dataFolder, deviceId);
        AddAddresses(fields, state.addresses);
        fields.push_back({std::to_string(state.mode), kByteWidth});
        fields.push_back({state.sourcePort, kTextWidth});
        fields.push_back({state.destinationPort, kTextWidth});
        fields.push_back({std::to_string(state.secondSetting), kByteWidth});
    } else {
        return std::nullopt;
    }
    return fields;
}

bool IsSlotFileName(const std::string& name) { return name == "ZS" || name == "ZM" || name == "ZK" || name == "ZWN"; }

std::vector<PushField> LineTableFields(const SlotFileContents& files) {
    std::array<std::vector<DeviceEntry>, 4> byKind;  // ZS, ZM, ZK, ZWN
    std::size_t total = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        byKind[i] = EntriesOf(kReadOrder[i], files[i]);
        total += byKind[i].size();
    }
    std::vector<PushField> fields;
    if (total == 0) return fields;
    // Groups ZK, ZM, ZS, ZWN.
    for (std::size_t i : {2u, 1u, 0u, 3u}) {
        const SlotFileKind kind = kReadOrder[i];
        fields.push_back({std::to_string(byKind[i].size()), kCountWidth});
        for (const DeviceEntry& e : byKind[i]) {
            fields.push_back({e.deviceId, kIdWidth});
            fields.push_back({e.presence, kPresenceWidth});
            if (kind == SlotFileKind::ZWN) continue;
            fields.push_back({e.quality, kQualityWidth});
            if (kind == SlotFileKind::ZS) fields.push_back({e.signal, kSignalWidth});
        }
    }
    return fields;
}

DataThread::DataThread(ServerState& state) : state_(state) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    qv::platform::NameThread(thread_, "DataThread");
    qv::platform::FolderWatch::Options options;
    options.threadName = "DataWatch";
    auto watch = qv::platform::FolderWatch::Start(state_.dataFolder, options,
                                                  [this](qv::platform::WatchEvent, const std::string& name) {
                                                      Post(name);
                                                  });
    if (watch)
        watch_ = std::move(*watch);
    else
        state_.log.Write(" Папка данных не отслеживается: " + watch.error().message);
}

DataThread::~DataThread() {
    if (watch_) watch_->Stop();
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

void DataThread::RequestStop() { thread_.request_stop(); }

void DataThread::Post(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (IsSlotFileName(name)) {
        if (!lineTableDue_) lineTableDue_ = state_.clock.NowMs() + kLineTableDelay.count();
    } else if (name == qv::kSettingsDataFileName || name == qv::kSqlServerIniName) {
        settingsChanged_ = true;
    } else if (name.size() == kDeviceIdBytes && qv::IsDeviceIdText(name)) {
        answers_.push_back(name);
    } else {
        return;
    }
    wake_.notify_one();
}

void DataThread::Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (settingsChanged_) {
            settingsChanged_ = false;
            lock.unlock();
            LoadSqlServerSettings(state_);
            ReloadSettings(state_);
            lock.lock();
            continue;
        }
        if (!answers_.empty()) {
            std::string name = std::move(answers_.front());
            answers_.pop_front();
            lock.unlock();
            PushDeviceState(name);
            lock.lock();
            continue;
        }
        if (lineTableDue_ && state_.clock.NowMs() >= *lineTableDue_) {
            lineTableDue_.reset();
            lock.unlock();
            PushLineTable();
            lock.lock();
            continue;
        }
        if (lineTableDue_)
            qv::platform::WaitUntil(state_.clock, wake_, lock, stop, *lineTableDue_,
                                    [&] { return !answers_.empty() || settingsChanged_; });
        else
            wake_.wait(lock, stop, [&] { return !answers_.empty() || lineTableDue_.has_value() || settingsChanged_; });
    }
}

void DataThread::PushLineTable() {
    SlotFileContents files;
    for (std::size_t i = 0; i < 4; ++i) {
        auto bytes = qv::platform::ReadWholeFile(state_.dataFolder / std::string(qv::SlotLayout(kReadOrder[i]).fileName));
        if (bytes) files[i] = std::move(*bytes);
    }
    auto fields = LineTableFields(files);
    if (fields.empty()) return;
    (void)state_.pushes.PushFields(PushCode::LineTable, std::move(fields));
}

void DataThread::PushDeviceState(const std::string& name) {
    auto fields = DevicePushFields(state_.dataFolder, name);
    if (fields) (void)state_.pushes.PushFields(PushCode::Device, std::move(*fields));
}

}  // namespace qvhttp
