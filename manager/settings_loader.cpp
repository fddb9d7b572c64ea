#include "manager/settings_loader.h"


#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "manager/numbers/number_lists.h"
#include "platform/process/thread_name.h"

namespace qvmanager {

namespace platform = qv::platform;

GetDataTh::GetDataTh(SettingsStore& store, SharedNumberLists& lists, ManagerLog& log, Options options)
    : store_(store), lists_(lists), log_(log), options_(std::move(options)) {}

GetDataTh::~GetDataTh() { Stop(); }

qv::Status GetDataTh::Start() {
    LoadSettings();
    platform::FolderWatch::Options watchOptions;
    watchOptions.events = platform::kWrittenOrMovedIn;
    watchOptions.threadName = "GetDataWatch";
    auto watch = platform::FolderWatch::Start(
        options_.dataFolder, watchOptions,
        [this](platform::WatchEvent, const std::string& name) {
            if (name == qv::kSettingsDataFileName || name == qv::kSqlServerIniName) RequestReload();
        },
        [this] { RequestReload(); });
    if (!watch) return qv::Fail(watch.error().message);
    watch_ = std::move(*watch);
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    return {};
}

void GetDataTh::Stop() {
    if (watch_) watch_->Stop();
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    // Each task's destructor stops and joins its own thread.
    billing_.reset();
    retention_.reset();
    cti_.reset();
    billingOn_ = retentionOn_ = false;
    billingRunning_ = ctiRunning_ = retentionRunning_ = false;
}

GetDataTh::Running GetDataTh::running() const {
    return Running{billingRunning_.load(), ctiRunning_.load(), retentionRunning_.load()};
}

void GetDataTh::RequestReload() {
    {
        std::lock_guard lock(wakeMutex_);
        reloadRequested_ = true;
    }
    wake_.notify_one();
}

void GetDataTh::Run(std::stop_token stop) {
    qv::platform::NameCurrentThread("GetDataTh");
    while (true) {
        {
            std::unique_lock lock(wakeMutex_);
            if (!wake_.wait(lock, stop, [this] { return reloadRequested_; })) return;
            reloadRequested_ = false;
        }
        LoadSettings();
    }
}

void GetDataTh::LoadSettings() {
    SettingsSnapshot previous = store_.Get();
    LoadReport report = LoadSettingsFiles(options_.dataFolder, *previous);
    for (const std::string& problem : report.problems) log_.Write(" Настройки не прочитаны: " + problem);
    auto next = std::make_shared<const Settings>(std::move(report.settings));
    store_.Publish(next);
    if (report.dataRead) {
        ManageTasks(*next);
        ++loads_;
        if (options_.onLoaded) options_.onLoaded(next);
    }
}

void GetDataTh::ManageTasks(const Settings& settings) {
    const qv::SettingsData& d = settings.data;
    const TaskFactories& f = options_.factories;

    // Billing import: runs while the number source is the billing product.
    const bool wantBilling = d.numberSource == 1;
    if (billingOn_ && (!wantBilling || d.billingFolder != billingFolder_)) {
        billing_.reset();
        billingOn_ = false;
    }
    if (wantBilling && !billingOn_) {
        lists_.ClearCallData();
        if (f.billing) billing_ = f.billing(settings);
        billingFolder_ = d.billingFolder;
        billingOn_ = true;
    }
    billingRunning_ = billing_ != nullptr;

    // CTI import: created once, at the first successful load.
    if (!ctiCreated_) {
        ctiCreated_ = true;
        lists_.ClearCallData();
        if (f.cti) cti_ = f.cti(settings);
        ctiRunning_ = cti_ != nullptr;
    }

    // Retention: runs while an age or a quota limit is set.
    const bool wantRetention = d.quotaPercent != 100 || d.retentionDays != 0;
    const RetentionKey key{d.retentionDays, d.quotaPercent, d.storageRoot};
    if (retentionOn_ && (!wantRetention || !(key == retentionKey_))) {
        retention_.reset();
        retentionOn_ = false;
    }
    if (wantRetention && !retentionOn_) {
        if (f.retention) retention_ = f.retention(settings);
        retentionKey_ = key;
        retentionOn_ = true;
    }
    retentionRunning_ = retention_ != nullptr;
}

}  // namespace qvmanager
