#include "service/capture/service_form.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/root_folder.h"
#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "platform/process/process.h"
#include "service/capture/startup_cleanup.h"
#include "service/capture/usb_port_restart.h"
#include "service/capture/stale_recordings.h"
#include "platform/process/thread_name.h"

namespace qvservice {

namespace fs = std::filesystem;

TForm1* Form1 = nullptr;

namespace {

// Held for the life of the service: a second qvservice of the same
// installation would finish the first one's growing recordings as stale.
constexpr const char* kInstanceLockName = "qvservice";

// The installation root: the parent of the service's own folder.
fs::path InstallationRoot() { return fs::path(qv::platform::SelfExePath()).parent_path().parent_path(); }

// Program files of the installation.
constexpr const char* kManagerProgram = "qvmanager";
constexpr const char* kHttpProgram = "qvhttp";
constexpr const char* kCtiProgram = "qvcti";
constexpr std::chrono::milliseconds kCtiStopGrace{5000};

// A token of an outside file as log text: UTF-8, control bytes escaped so
// the entry stays on one line.
std::string LogText(const std::string& cp1251) {
    std::string out;
    for (char c : qv::Cp1251ToUtf8(cp1251)) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

void NameThread(std::jthread& thread, const char* name) {
    qv::platform::NameThread(thread, name);
}

}  // namespace

TForm1::TForm1(CaptureHooks hooks)
    : RenFile([this](const std::string& line) { WriteDataLog(" " + line); }),
      hooks_(std::move(hooks)),
      log_(fs::path(qv::RootFolderPath(qv::kDataFolderName)) / "QVService.log"),
      children_([this](const std::string& line) { WriteLog(line); }) {
    Form1 = this;
    ReaderSet::Services services;
    services.isAttached = [this](std::string_view id) { return IsDeviceListed(id); };
    services.setUsbPortState = [this](std::string_view instance, int state) {
        (void)qvservice::SetUsbPortState(UsbPortRestartConfig{DataFolder}, instance, state);
    };
    Readers.SetServices(std::move(services));
}

void TForm1::StopAllReaders() {
    Readers.StopAll();
    if (!RenFile.Drain(recording::RenFileThread::kDrainLimit))
        WriteDataLog(" Передача части записей не завершена до остановки; они будут переданы при запуске");
}

void TForm1::WriteDataLog(const std::string& message) {
    if (DataFolder.empty()) {
        WriteLog(message);
        return;
    }
    qv::ServiceLog log(fs::path(DataFolder) / "QVService.log");
    (void)log.Write(message);
    std::string line = qv::FormatLogLine(std::time(nullptr), message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

TForm1::~TForm1() {
    if (started_ && !destroyed_) FormDestroy();
    GetDevThread = {};
    ZWNWriteThread = {};
    if (Form1 == this) Form1 = nullptr;
}

std::string TForm1::RootFolderPath(std::string_view name) { return qv::RootFolderPath(name); }

void TForm1::WriteLog(std::string_view message) {
    const std::string text = " " + std::string(message);
    auto written = log_.Write(text);
    std::string line = qv::FormatLogLine(std::time(nullptr), text);
    if (!written) line += " [QVService.log: " + written.error().message + "]\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

qv::Status TForm1::StartUp() {
    auto instance = qv::platform::InstallationLock::Acquire(InstallationRoot(), kInstanceLockName);
    if (!instance) {
        const std::string why = instance.error().message;
        WriteLog("QVService уже запущен в этой установке, второй экземпляр не запускается: " + why);
        return qv::Fail("another qvservice runs in this installation: " + why);
    }
    instanceLock_.emplace(std::move(*instance));
    started_ = true;

    // Network flags cleared; the locks are members.
    Network.SearchActive = false;
    Network.SnifferStarted = false;
    Network.StopThreadStarted = false;
    Network.WatchStarted = false;

    // The OnlineConsoleList survives only a module restart; `restart` stays.
    std::error_code ec;
    if (!fs::exists(RootFolderPath("QVManager/restart"), ec)) {
        fs::remove(RootFolderPath("QVManager/ondata"), ec);
        if (ec) WriteLog("Не удалось удалить ondata: " + ec.message());
    }

    // Folders.
    ManagerProcess = 0;
    HttpProcess = 0;
    DataFolder = RootFolderPath(qv::kDataFolderName);
    HttpFolder = RootFolderPath(qv::kHttpFolderName);
    ServiceFolder = fs::path(qv::platform::SelfExePath()).parent_path().string();

    // Address pairs.
    if (auto pairs = ReadIpExtFile(fs::path(DataFolder) / "ipext.txt")) {
        IpExtPairs = std::move(*pairs);
        // The file is the administrator's; echo what was understood of it.
        for (std::size_t i = 0; i < IpExtPairs.size(); ++i)
            WriteLog("ipext.txt, пара " + std::to_string(i + 1) + ": «" + LogText(IpExtPairs[i].address) + "» «" +
                     LogText(IpExtPairs[i].replacement) + "»");
    } else {
        WriteLog("Не удалось прочитать ipext.txt: " + pairs.error().message);
    }

    // Server programs a killed service left running would run beside the
    // ones started below; they go first, before anything of theirs is cleaned.
    StopLeftoverPrograms();

    // What the previous run left behind.
    CleanUpFolders();

    // The first device scan, before the children start.
    Devices.StartupScan = true;
    ScanDevices();
    Devices.StartupScan = false;

    // QVManager and QVHttp, unless `setreset` asks for one start without them.
    const fs::path setreset = fs::path(DataFolder) / "setreset";
    if (fs::exists(setreset, ec)) {
        fs::remove(setreset, ec);
        WriteLog("Найден файл setreset: QVManager и QVHttp не запускаются" +
                 (ec ? " (файл не удалён: " + ec.message() + ")" : std::string()));
    } else {
        StartChildPrograms();
    }

    // The two threads that run for the life of the service.
    StartThreads();
    WriteLog("QVService запущен");
    return {};
}

void TForm1::CleanUpFolders() {
    auto log = [this](const std::string& line) { WriteLog(line); };
    CleanExchangedFiles(HttpFolder, log);
    // Recordings waiting in TempData (a manager stopped or killed before it
    // stored them) still need the numbers that wait for them here.
    const bool waiting = RecordingsWaiting(fs::path(DataFolder) / qv::kTempDataFolderName);
    if (waiting) WriteLog("Записи ждут сохранения: файлы номеров в папке QVService сохранены для них");
    CleanExchangedFiles(ServiceFolder, log, waiting);
    // Recordings a killed service left growing are handed over before any
    // reader writes into TempData and before QVManager starts, which then
    // takes them like any other finished recording.
    FinishStaleRecordings(fs::path(DataFolder) / qv::kTempDataFolderName, log);
}

void TForm1::StopLeftoverPrograms() {
    auto log = [this](const std::string& line) { WriteLog(line); };
    const struct {
        const char* name;
        fs::path program;
    } leftovers[] = {
        {"QVManager", fs::path(DataFolder) / kManagerProgram},
        {"QVHttp", fs::path(HttpFolder) / kHttpProgram},
    };
    for (const auto& leftover : leftovers) {
        const auto pids = qv::platform::FindProcessesByExe(leftover.program.string());
        if (pids.empty()) continue;
        WriteLog(std::string(leftover.name) + " предыдущего запуска ещё работает (" + std::to_string(pids.size()) +
                 " процесс(а)), останавливается перед запуском нового");
        StopProcessesOfProgram(leftover.name, leftover.program, kChildStopGrace, log);
    }
    KillQVCti();
}

void TForm1::StartChildPrograms() {
    // A child that ends on its own is started again: without QVManager
    // nothing is stored, without QVHttp no console is served.
    Supervision manager;
    manager.restart = true;
    manager.restarted = [this](pid_t pid) { ManagerProcess = pid; };
    Supervision http;
    http.restart = true;
    // The consoles logged in to the server that ended stay registered: the
    // new one reloads `ondata` as after a module restart. The CTI helper the
    // old one started is stopped; the new one starts its own.
    http.beforeRestart = [this] {
        KillQVCti();
        if (auto flag = qv::platform::WriteFileAtomically(fs::path(DataFolder) / "restart", ""); !flag)
            WriteLog("Не удалось записать restart перед перезапуском QVHttp: " + flag.error().message);
    };
    http.restarted = [this](pid_t pid) { HttpProcess = pid; };
    ManagerProcess = children_.Start("QVManager", fs::path(RootFolderPath(qv::kDataFolderName)) / kManagerProgram,
                                     std::move(manager));
    HttpProcess = children_.Start("QVHttp", fs::path(RootFolderPath(qv::kHttpFolderName)) / kHttpProgram,
                                  std::move(http));
}

void TForm1::ScanDevices() {
    if (hooks_.ScanDevices) hooks_.ScanDevices(*this);
}

void TForm1::StartThreads() {
    GetDevThread = std::jthread([this](std::stop_token stop) { RunDeviceScanTicker(stop); });
    NameThread(GetDevThread, "GetDevThread");
    if (hooks_.WatchControlFiles) {
        ZWNWriteThread = std::jthread([this](std::stop_token stop) { hooks_.WatchControlFiles(*this, stop); });
        NameThread(ZWNWriteThread, "ZWNWriteThread");
    }
}

void TForm1::RunDeviceScanTicker(std::stop_token stop) {
    std::unique_lock lock(tickerMutex_);
    while (!stop.stop_requested()) {
        lock.unlock();
        ScanDevices();
        lock.lock();
        tickerWake_.wait_for(lock, stop, kScanInterval, [] { return false; });
    }
}

void TForm1::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;

    // No new reader may start and no control request may reach one while the
    // readers are being stopped.
    GetDevThread.request_stop();
    ZWNWriteThread.request_stop();
    if (GetDevThread.joinable()) GetDevThread.join();
    if (ZWNWriteThread.joinable()) ZWNWriteThread.join();

    if (hooks_.StopReaders) hooks_.StopReaders(*this);
    else StopAllReaders();
    Network.Registry.FinishRecordings();
    // Whatever is still growing has no writer now: finish and hand it over.
    // Handed-over recordings stay in TempData for QVManager.
    FinishStaleRecordings(fs::path(DataFolder) / qv::kTempDataFolderName,
                          [this](const std::string& line) { WriteLog(line); });

    children_.StopProgram("QVManager", kChildStopGrace);
    children_.StopProgram("QVHttp", kChildStopGrace);
    KillQVCti();
    WriteLog("QVService остановлен");
    instanceLock_.reset();
}

void TForm1::KillQVCti() {
    StopProcessesOfProgram("QVCti", fs::path(RootFolderPath(qv::kHttpFolderName)) / kCtiProgram, kCtiStopGrace,
                           [this](const std::string& line) { WriteLog(line); });
}

}  // namespace qvservice
