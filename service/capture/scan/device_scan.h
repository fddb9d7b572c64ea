// The device scan (TForm1::ScanDevices): finds the Kolven recorders on the
// FTDI bus and gives each newly attached one its DeviceSlotRecord and one
// reader. It runs once on the main thread at start-up (StartupScan true, with
// two extra phases) and then once a second on GetDevThread.
//
// One scan, in order:
//  1. start-up only: every record of every DeviceSlotFile marked absent
//     (ZS also its line-signal flag);
//  2. CurrentDevices rebuilt under mutexupdev (at most 5000 ms wait) from the
//     bus list: serials of exactly 15 characters (blanks trimmed) beginning
//     "KOLVEN";
//  3. start-up only: network-mode recorders restored from their
//     DeviceAnswerFiles, through NetworkRestoreHooks (every record searched);
//  4. with all four DeviceSlotFiles readable, each serial of CurrentDevices
//     not in PreviousDevices: UnwatchDevice; its slot looked up (known, else
//     the lowest free record); its device opened and configured; the slot's
//     fields written ("known" or "claim"); its reader started;
//  5. PreviousDevices := CurrentDevices, except the recorders to try again
//     at the next scan: a failed open, no free record, or a slot file that
//     could not be opened.
// A kind without a registered reader is logged once per DeviceId and gets
// neither slot nor reader; the slot is not claimed for a recorder that no
// reader would then keep up to date.
//
// Limits: one scan at a time (the start-up and GetDevThread never overlap).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/clock/clock.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/scan/reader_factory.h"

namespace qvservice {

class TForm1;

// The network-mode registry's entry points the start-up restore and the
// scan call (the registry itself is the network capture's). Empty ones do
// nothing. DeviceIds are trimmed except for AppendZwnDevice (as read).
struct NetworkRestoreHooks {
    std::function<void(const std::string& deviceId)> UnwatchDevice;
    std::function<void(const std::string& rawDeviceId)> AppendZwnDevice;  // a zwnlinfo entry
    std::function<void(const std::string& deviceId, std::optional<std::array<std::uint8_t, 4>> prefix)> AddZWNDevice;
    std::function<void(const std::string& deviceId)> WatchZWNDevice;
    std::function<void(const std::string& deviceId, std::array<std::uint8_t, 4> ipv4)> AddLineDevice;
    std::function<void(const std::string& deviceId)> WatchLineDevice;
    std::function<void()> StartSniffer;
    std::function<void()> StartStopZWNThread;
};

struct DeviceScanConfig {
    qv::platform::ftdi::FtdiBus* bus = nullptr;  // required
    const ReaderFactory* factory = nullptr;      // required
    NetworkRestoreHooks network;
    qv::platform::Clock* clock = nullptr;  // given to the readers; null: real clock
};

class DeviceScanner {
public:
    explicit DeviceScanner(DeviceScanConfig config);

    // One scan on `form` (its StartupScan, device lists, folders, Readers,
    // RenFile).
    void ScanDevices(TForm1& form);

private:
    void ResetPresence(TForm1& form);
    void RebuildDeviceList(TForm1& form);
    void RestoreNetworkMode(TForm1& form);
    // Claims and starts one new recorder; false when it must be tried again.
    bool HandleNewDevice(TForm1& form, const std::string& serial);
    void Log(TForm1& form, const std::string& deviceId, const std::string& message);

    DeviceScanConfig config_;
    std::set<std::string> reportedNoReader_;  // logged once each
    std::set<std::string> retrying_;          // logged once per run of failures
};

}  // namespace qvservice
