// TForm1: the capture service's main object, a shell over the parts its
// threads share (NetworkState, DeviceList, ChildPrograms, the hand-over and
// the readers). StartUp takes the installation lock, cleans up after the
// previous run, finishes its stale recordings, scans the devices and starts
// QVManager, QVHttp and the two service threads; FormDestroy stops them and
// finishes every recording before the children stop. Each thread is handed
// its TForm1&. The steps in full: docs/capture-service.md.
//
// Limits: one TForm1 per process. A child that does not end within
// kChildStopGrace after SIGTERM is killed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/service_log.h"
#include "platform/mutex/installation_lock.h"
#include "platform/mutex/named_mutex.h"
#include "platform/process/process.h"
#include "platform/result.h"
#include "service/capture/child_programs.h"
#include "service/capture/device_list.h"
#include "service/capture/ipext_file.h"
#include "service/capture/recording/hand_over.h"
#include "service/capture/network_state.h"
#include "service/capture/scan/reader_set.h"
#include "service/capture/service_locks.h"

namespace qvservice {

class TForm1;

// What the capture units plug into TForm1. Each hook runs
// on the thread named; an empty hook does nothing.
struct CaptureHooks {
    // One device scan (TForm1::ScanDevices): on the main thread during
    // start-up with StartupScan true, before QVManager and QVHttp start; then
    // once a second on GetDevThread with StartupScan false. Starts the readers
    // of newly attached recorders.
    std::function<void(TForm1&)> ScanDevices;

    // The body of the control-file watcher thread ZWNWriteThread: watches the
    // service's folder for DeviceControlFiles and handles them. Must return
    // soon after `stop` is requested.
    std::function<void(TForm1&, std::stop_token stop)> WatchControlFiles;

    // First step of the shutdown, on the main thread, after GetDevThread and
    // ZWNWriteThread have ended: stops every reader and network recording
    // writer and finishes each recording in progress (final header, rename to
    // `0`). Returns when no thread writes into TempData any more.
    std::function<void(TForm1&)> StopReaders;
};

class TForm1 {
public:
    // How long a child program may take to end after SIGTERM at shutdown.
    static constexpr std::chrono::milliseconds kChildStopGrace{20000};
    // Pause of the device-scan ticker between two scans.
    static constexpr std::chrono::milliseconds kScanInterval{1000};

    explicit TForm1(CaptureHooks hooks = {});
    ~TForm1();  // runs FormDestroy if StartUp ran and FormDestroy did not
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Creation of the main object: the start-up. Fails only when another
    // qvservice of this installation runs (nothing has been touched then).
    qv::Status FormCreate() { return StartUp(); }
    qv::Status StartUp();
    // The shutdown; runs once.
    void FormDestroy();
    // Stops every running QVCti of this installation (QVHttp's folder).
    void KillQVCti();
    // One device scan (the ScanDevices hook).
    void ScanDevices();

    // Parent of the service's own folder + "/" + name.
    static std::string RootFolderPath(std::string_view name);

    // Appends one line (date, time, " ", message) to QVService.log in the
    // DataFolder, and to standard error for the journal.
    void WriteLog(std::string_view message);

    // Shared state, in its order of declaration. The network locks, flags
    // and registry are in Network, the bus's recorders in Devices, the readers
    // that take requests are listed in Readers; ActiveSniffer is the network
    // capture's.
    // QVHttp and QVManager as started by StartUp or restarted after an end
    // nobody asked for; 0 when not started.
    std::atomic<pid_t> HttpProcess{0};
    std::atomic<pid_t> ManagerProcess{0};
    // Parameter block of the last DeviceControlFile request (253 bytes for a
    // ZWN recorder, the first 49 for ZM4, ZSX, ZKX); under pjunh947237.
    std::array<std::uint8_t, 253> ParamBlock{};
    std::vector<pai> IpExtPairs;  // from ipext.txt, read at start-up only
    std::string DataFolder;     // RootFolderPath("QVManager")
    std::string HttpFolder;     // RootFolderPath("QVHttpServer")
    std::string ServiceFolder;  // the service program's own folder, no trailing '/'
    // CurrentDevices and PreviousDevices, mutexupdev and its guard.
    DeviceList Devices;
    // The hand-over of finished recordings (one worker for the service).
    recording::RenFileThread RenFile;
    // The running USB readers, and the ZSX, ZKX, ZM4 and ZWN readers listed
    // for the control files' requests; stopped before RenFile goes.
    ReaderSet Readers;
    // PacketLock, StreamLock, RegistryLock, AnnounceLock and what they guard:
    // the signalling calls, the stream fill, the network-mode registry (its
    // processors finish before RenFile goes).
    NetworkState Network{*this};

    // True when `deviceId` is in CurrentDevices (Devices.IsDeviceListed).
    bool IsDeviceListed(std::string_view deviceId) { return Devices.IsDeviceListed(deviceId); }
    // Stops every reader (each finishes its recordings) and waits for the
    // hand-over of what they finished. The default StopReaders step.
    void StopAllReaders();

private:
    void StopLeftoverPrograms();
    void CleanUpFolders();
    void StartChildPrograms();
    void StartThreads();
    void RunDeviceScanTicker(std::stop_token stop);
    // A line without DeviceId in the DataFolder's QVService.log (and stderr).
    void WriteDataLog(const std::string& message);

    CaptureHooks hooks_;
    qv::ServiceLog log_;
    std::optional<qv::platform::InstallationLock> instanceLock_;
    bool started_ = false;
    bool destroyed_ = false;
    ChildPrograms children_;
    RankedMutex tickerMutex_{"DeviceTicker", ServiceLock::DeviceTicker};
    std::condition_variable_any tickerWake_;
    std::jthread GetDevThread;    // the device-scan ticker
    std::jthread ZWNWriteThread;  // the control-file watcher
};

// The one main object of the process, set while it exists. No code reads it:
// every thread and unit is handed its TForm1& (or the part it needs).
extern TForm1* Form1;

}  // namespace qvservice
