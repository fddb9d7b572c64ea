#include "manager/manager_form.h"

#include "common/root_folder.h"
#include "manager/numbers/number_journal.h"
#include "platform/fs/file.h"

namespace qvmanager {

namespace {

MoverHooks WithDefaults(MoverHooks hooks, NumberMatcher& matcher, RecordSink& sink, RecordingConverter& converter) {
    if (!hooks.matcher) hooks.matcher = &matcher;
    if (!hooks.converter) hooks.converter = &converter;
    if (!hooks.sink) hooks.sink = &sink;
    return hooks;
}

}  // namespace

TForm1::TForm1(ManagerOptions options)
    : options_(std::move(options)),
      numberLists_(options_.numberLists ? *options_.numberLists : ownLists_),
      log_(options_.dataFolder),
      store_(options_.dataFolder / std::string(qv::kTempDataFolderName), options_.lockFolder,
             options_.durableStores),
      callInfo_(options_.dataFolder / std::string(qv::kTempDataFolderName), options_.lockFolder),
      mover_(settings_, store_, callInfo_, log_, WithDefaults(options_.hooks, noMatcher_, noSink_, converter_)) {}

TForm1::~TForm1() { Stop(); }

void TForm1::LoadNumberJournal() {
    const fs::path file = options_.dataFolder / std::string(kNumberJournalName);
    const SharedNumberLists::JournalLoad loaded = numberLists_.UseJournal(
        file, options_.durableStores,
        [this](const std::string& rawName) {
            auto info = qv::platform::InfoOf(store_.SourcePath(rawName), false);
            return info && info->regular;
        },
        &log_);
    if (!loaded.problem.empty())
        log_.Write(" Журнал номеров " + file.string() + " не прочитан (" + loaded.problem +
                   "), номера из него не восстановлены");
    else if (loaded.entries > 0 || loaded.held > 0)
        log_.Write(" Из журнала номеров восстановлено номеров: " + std::to_string(loaded.entries) +
                   ", записей с номерами: " + std::to_string(loaded.held));
}

qv::Status TForm1::FormCreate() {
    store_.CleanOrphanMarkers();
    CleanSplitLeftovers(store_);
    // The numbers a killed manager had read come back before any import
    // reads a file and before any recording is matched.
    LoadNumberJournal();
    pool_ = std::make_unique<MoverPool>(options_.movers, options_.moverQueue,
                                        [this](const MoverJob& job) { mover_.Execute(job); });
    watcher_ = std::make_unique<ServiceTh>(ServiceTh::Options{options_.dataFolder, options_.sweepInterval}, *pool_,
                                           log_);
    GetDataTh::Options loaderOptions{options_.dataFolder, options_.tasks,
                                     [this](const SettingsSnapshot&) {
                                         if (watcher_) watcher_->RequestSweep();
                                     }};
    loader_ = std::make_unique<GetDataTh>(settings_, numberLists_, log_, std::move(loaderOptions));
    // The number imports read the files waiting in the service's folder
    // before the movers take the first recording: a recording handed over
    // while no manager ran finds its numbers in the lists. The first settings
    // load starts the D-channel and CTI import, whose start sweeps that
    // folder; the device number files import sweeps it as it is made.
    if (auto started = loader_->Start(); !started) return started;
    if (options_.tasks.ipNumbers) ipNumbers_ = options_.tasks.ipNumbers(*settings_.Get());
    if (auto started = watcher_->Start(); !started) return started;
    return {};
}

void TForm1::Stop() {
    ipNumbers_.reset();
    if (watcher_) watcher_->Stop();
    if (loader_) loader_->Stop();
    if (pool_) pool_->Stop();
}

}  // namespace qvmanager
