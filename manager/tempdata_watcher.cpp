#include "manager/tempdata_watcher.h"


#include "common/device_id.h"
#include "common/device_slot_file.h"
#include "common/raw_recording_name.h"
#include "common/root_folder.h"
#include "platform/process/thread_name.h"

namespace qvmanager {

namespace fs = std::filesystem;
namespace platform = qv::platform;

namespace {

bool IsHandedOverName(const std::string& name) {
    return name.size() > 4 && name[0] == qv::kStateFinished && name.compare(name.size() - 4, 4, ".wav") == 0;
}

// The line's slot in its recorder's record, from the name's line field.
qv::Result<std::uint32_t> LineSlot(qv::SlotFileKind file, const std::string& line, std::uint32_t lines) {
    std::uint32_t slot = 0;
    if (file == qv::SlotFileKind::ZK) {
        if (line.size() != 2 || line[0] < '1' || line[1] < '1')
            return qv::Fail("ZK line field " + line + " is not a port and a pair digit");
        slot = (line[0] - '1') * 2u + (line[1] - '1');
    } else {
        int number = std::stoi(line);
        if (number < 1) return qv::Fail("line " + line + " is not a line number");
        slot = static_cast<std::uint32_t>(number - 1);
    }
    if (slot >= lines) return qv::Fail("line " + line + " is outside the recorder's " + std::to_string(lines) + " lines");
    return slot;
}

}  // namespace

qv::Result<MoverJob> ResolveRecording(const fs::path& dataFolder, const std::string& rawName) {
    auto name = qv::ParseRawRecordingName(rawName);
    if (!name) return qv::Fail("name does not parse: " + name.error().message);
    auto device = qv::ParseDeviceId(name->deviceId);
    if (!device) return qv::Fail(device.error().message);
    const qv::SlotFileKind fileKind = qv::SlotFileFor(device->kind);
    const qv::SlotFileLayout& layout = qv::SlotLayout(fileKind);
    auto file = qv::DeviceSlotFile::Open(dataFolder, fileKind, qv::DeviceSlotFile::Access::Read);
    if (!file) return qv::Fail(file.error().message);
    auto record = file->FindSlot(name->deviceId);
    if (!record) return qv::Fail(record.error().message);
    if (!*record)
        return qv::Fail("recorder " + name->deviceId + " is in no record of " + std::string(layout.fileName));
    auto slot = LineSlot(fileKind, name->line, layout.lines);
    if (!slot) return qv::Fail(slot.error().message);
    auto lineName = file->ReadText(**record, qv::SlotField::LineName, *slot);
    if (!lineName) return qv::Fail(lineName.error().message);

    MoverJob job;
    job.rawName = rawName;
    job.lineName = *lineName;
    job.kind = device->kind;
    job.zm = device->kind == qv::DeviceKind::ZM || device->kind == qv::DeviceKind::ZM4;
    return job;
}

ServiceTh::ServiceTh(Options options, MoverPool& pool, ManagerLog& log)
    : options_(std::move(options)),
      tempData_(options_.dataFolder / std::string(qv::kTempDataFolderName)),
      pool_(pool),
      log_(log) {}

ServiceTh::~ServiceTh() { Stop(); }

qv::Status ServiceTh::Start() {
    platform::FolderWatch::Options watchOptions;
    watchOptions.events = static_cast<platform::WatchEvents>(platform::WatchEvent::MovedIn);
    watchOptions.threadName = "TempDataWatch";
    auto watch = platform::FolderWatch::Start(
        tempData_, watchOptions,
        [this](platform::WatchEvent, const std::string& name) {
            if (IsHandedOverName(name)) Post(name);
        },
        [this] { RequestSweep(); });
    if (!watch) return qv::Fail(watch.error().message);
    watch_ = std::move(*watch);
    RequestSweep();
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    return {};
}

void ServiceTh::Stop() {
    if (watch_) watch_->Stop();
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void ServiceTh::Post(const std::string& name) {
    {
        std::lock_guard lock(queueMutex_);
        if (names_.size() < kWatchQueueCapacity)
            names_.push_back(name);
        else
            sweepRequested_ = true;  // the file is in TempData; the sweep finds it
    }
    wake_.notify_one();
}

void ServiceTh::RequestSweep() {
    {
        std::lock_guard lock(queueMutex_);
        sweepRequested_ = true;
    }
    wake_.notify_one();
}

void ServiceTh::Run(std::stop_token stop) {
    qv::platform::NameCurrentThread("ServiceTh");
    auto nextSweep = std::chrono::steady_clock::now() + options_.sweepInterval;
    while (!stop.stop_requested()) {
        std::string name;
        bool sweep = false;
        {
            std::unique_lock lock(queueMutex_);
            wake_.wait_until(lock, stop, nextSweep, [this] { return sweepRequested_ || !names_.empty(); });
            if (stop.stop_requested()) return;
            if (sweepRequested_ || std::chrono::steady_clock::now() >= nextSweep) {
                sweep = true;
                sweepRequested_ = false;
                names_.clear();  // the sweep sees every one of them
            } else if (!names_.empty()) {
                name = std::move(names_.front());
                names_.pop_front();
            }
        }
        if (sweep) {
            Sweep(stop);
            nextSweep = std::chrono::steady_clock::now() + options_.sweepInterval;
        } else if (!name.empty()) {
            Handle(name, stop);
        }
    }
}

void ServiceTh::Sweep(std::stop_token stop) {
    std::error_code ec;
    for (fs::directory_iterator it(tempData_, ec), end; !ec && it != end; it.increment(ec)) {
        if (stop.stop_requested()) return;
        const std::string name = it->path().filename().string();
        if (!IsHandedOverName(name)) continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        Handle(name, stop);
    }
    if (ec) log_.WriteOnce("tempdata", " Папка TempData не прочитана: " + ec.message());
    ++sweeps_;
}

void ServiceTh::Handle(const std::string& name, std::stop_token stop) {
    if (pool_.Busy(name)) return;
    auto job = ResolveRecording(options_.dataFolder, name);
    if (!job) {
        log_.WriteOnce("resolve:" + name,
                       " Запись " + name + " оставлена в TempData: " + job.error().message);
        return;
    }
    log_.Forget("resolve:" + name);
    pool_.Submit(std::move(*job), stop);
}

}  // namespace qvmanager
