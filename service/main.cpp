// qvservice: the capture service, a foreground daemon run by systemd
// (packaging/quorvox.service). Creating the main object runs the start-up;
// SIGTERM or SIGINT (the service being stopped) runs the shutdown, after
// which the program ends with 0. It takes no arguments.
//
// Wiring: the FTDI bus (libftdi1, or the simulated bus when QV_FTDI_SIM names
// a folder), the reader factory with every reader unit's kinds, and the
// device scan become TForm1's capture hooks; the network-mode registry of
// the main object gets the readers' network processors and is the scan's
// network side; the control-file watcher hands requests to the readers
// listed in the main object's ReaderSet by kind letter; the shutdown stops the readers, which finish their
// recordings. The network capture (live libpcap, or a replayed pcap file
// when QV_PCAP_FILE is set) gives the registry its starters and is stopped
// with the readers, handing over every network call.
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/fs/file_modes.h"
#include "platform/ftdi/ftdi.h"
#include "platform/pcap/pcap.h"
#include "platform/process/signals.h"
#include "platform/registry/ini_registry.h"
#include "service/capture/readers/analogue_readers.h"
#include "service/capture/readers/e1_readers.h"
#include "service/capture/readers/zk_readers.h"
#include "service/capture/readers/zkx/zkx_reader.h"
#include "service/capture/readers/zm4/zm4_reader.h"
#include "service/capture/readers/zsx/zsx_reader.h"
#include "service/capture/registry/control_files.h"
#include "service/capture/scan/device_scan.h"
#include "service/capture/scan/reader_factory.h"
#include "service/capture/service_form.h"
#include "service/network/network_capture.h"
#include "service/network/numbers/signalling_hooks.h"
#include "service/network/presence_supervisor.h"
#include "service/network/z1w_exchange.h"
#include "service/network/zwn_reader.h"
#include "service/capture/service_locks.h"

int main() {
    // Before any thread exists, so every thread inherits the blocked mask and
    // only the wait below takes the termination signal.
    // Recordings, rows and logs are private to the installation (0640, folders 0750).
    qv::platform::UsePrivateFileModes();
    if (auto blocked = qv::platform::BlockTerminationSignals(); !blocked) {
        std::fprintf(stderr, "qvservice: %s\n", blocked.error().message.c_str());
        return 1;
    }
    std::unique_ptr<qv::platform::ftdi::FtdiBus> bus = qv::platform::ftdi::OpenFtdiBus();
    qvservice::ReaderFactory readers;
    // Kind letter -> the readers of that kind, for the device control files.
    qvservice::registry::ControlFileTargets controls;

    qvservice::DeviceScanConfig scan;
    scan.bus = bus.get();
    scan.factory = &readers;
    // Made once the main object (and its network registry) exists; outlives
    // the main object, whose start-up and ticker use it.
    std::unique_ptr<qvservice::DeviceScanner> scanner;
    // Made once the main object exists; stopped by the shutdown's first step.
    std::unique_ptr<qvservice::network::NetworkCapture> capture;
    // The Z1W steps (their follow-up-query timer stops before the adapters
    // close) and the presence supervisor, started once by the registry.
    std::unique_ptr<qvservice::network::Z1wExchange> z1w;
    std::unique_ptr<qvservice::network::EnabledZWN> presence;
    qvservice::RankedMutex presenceGuard{"PresenceGuard", qvservice::ServiceLock::PresenceGuard};  // the starter may run on any thread

    qvservice::CaptureHooks hooks;
    hooks.ScanDevices = [&scanner](qvservice::TForm1& form) { scanner->ScanDevices(form); };
    hooks.StopReaders = [&capture, &z1w, &presence, &presenceGuard](qvservice::TForm1& form) {
        {
            std::lock_guard lock(presenceGuard);
            if (presence) presence->Stop();
        }
        if (z1w) z1w->Stop();
        if (capture) capture->Stop();
        form.StopAllReaders();
    };
    hooks.WatchControlFiles = [&controls](qvservice::TForm1& form, std::stop_token stop) {
        qvservice::registry::RunControlFileWatch(form, controls, stop);
    };

    qvservice::TForm1 form(hooks);
    // The reader units, given the main object's network registry.
    qvservice::readers::RegisterE1Readers(readers, &form.Network.Registry);
    qvservice::readers::RegisterE1NetworkProcessors(form.Network.Registry.ProcessorKinds());
    qvservice::readers::RegisterZkReaders(readers, &form.Network.Registry);
    qvservice::readers::RegisterAnalogueReaders(readers, &form.Network.Registry);
    qvservice::readers::RegisterAnalogueNetworkProcessors(form.Network.Registry.ProcessorKinds());
    qvservice::readers::RegisterZkNetworkProcessors(form.Network.Registry.ProcessorKinds());
    controls.Register('S', qvservice::registry::ReaderSetTarget(form.Readers, qv::DeviceKind::ZSX));
    controls.Register('K', qvservice::registry::ReaderSetTarget(form.Readers, qv::DeviceKind::ZKX));
    controls.Register('M', qvservice::registry::ReaderSetTarget(form.Readers, qv::DeviceKind::ZM4));
    std::string prefixProblem;
    const auto prefix = qvservice::network::ReadMakerMacPrefix(qv::platform::IniRegistry::ForThisInstallation(),
                                                                &prefixProblem);
    if (!prefixProblem.empty()) form.WriteLog(prefixProblem);
    capture = std::make_unique<qvservice::network::NetworkCapture>(form, qv::platform::pcap::OpenCaptureBackend(),
                                                                   prefix);
    z1w = std::make_unique<qvservice::network::Z1wExchange>(form, nullptr,
                                                            [&form](const std::string& m) { form.WriteLog(m); });
    capture->Dispatcher().hooks.Z1wDiscovery = [&z1w](qv::platform::pcap::CaptureSource* handle,
                                                      std::span<const std::uint8_t> frame) { z1w->Discovery(handle, frame); };
    capture->Dispatcher().hooks.Z1wReply = [&z1w](qv::platform::pcap::CaptureSource*, std::span<const std::uint8_t> frame) {
        z1w->Reply(frame);
    };
    qvservice::network::RegisterZwnReader(readers, *capture, &form.Network.Registry);
    controls.Register('W', qvservice::registry::ReaderSetTarget(form.Readers, qv::DeviceKind::ZWN,
                                                                qvservice::network::kZwnParamBlockBytes));
    auto networkThreads = capture->Threads();
    networkThreads.StartPresenceSupervisor = [&presence, &presenceGuard, &form](
                                                     qvservice::registry::NetworkRegistry& registry,
                                                     const std::string& dataFolder) {
        std::lock_guard lock(presenceGuard);
        presence = std::make_unique<qvservice::network::EnabledZWN>(registry, dataFolder, nullptr,
                                                                    [&form](const std::string& m) { form.WriteLog(m); });
        presence->Start();
    };
    qvservice::network::WireSignalling(*capture, form);
    form.Network.Registry.SetNetworkThreads(std::move(networkThreads));
    scan.network = form.Network.Registry.RestoreHooks();
    scanner = std::make_unique<qvservice::DeviceScanner>(scan);

    if (auto created = form.FormCreate(); !created) {
        std::fprintf(stderr, "qvservice: %s\n", created.error().message.c_str());
        return 1;
    }
    qv::platform::WaitForTerminationSignal();
    form.FormDestroy();
    return 0;
}
