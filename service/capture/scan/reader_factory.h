// ReaderFactory: which reader runs a recorder of each DeviceKind, and how
// its FTDI device is opened. The reader units register their kinds (a
// RegisterXxxReaders(ReaderFactory&) function each, called where the service
// is wired, service/main.cpp); the device scan asks the factory for a new
// recorder's kind and, when a reader is registered, opens the device and
// hands it to the ReaderSet, which runs the reader's body on its own thread.
//
// A reader body is the thread's whole life: it owns the open device, makes
// its LineRecorder from the context, reads until the device is lost
// (RecoverLostDevice, then return) or `stop` is requested (FinishAll on its
// recordings, then return). It must check `stop` at least once per read
// time-out.
//
// The open follows the recorders' table: open by serial, USB transfer sizes,
// time-outs, data characteristics, baud rate, in that order, each only where
// the kind sets it (UsbOpenParametersFor). A failed open is reported to the
// scan, which tries again at a later scan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/device_id.h"
#include "platform/clock/clock.h"
#include "platform/ftdi/ftdi.h"
#include "platform/result.h"
#include "service/capture/recording/device_loss.h"
#include "service/capture/recording/hand_over.h"

namespace qvservice {

class TForm1;
class ReaderSet;

// What a reader gets from the scan.
struct ReaderContext {
    std::string deviceId;  // exactly as the FTDI list gives it
    qv::DeviceKind kind = qv::DeviceKind::ZS;
    std::filesystem::path dataFolder;     // RootFolderPath("QVManager")
    std::filesystem::path httpFolder;     // ZM, ZM4, ZSX
    std::filesystem::path serviceFolder;  // ZM, ZM4, ZSX
    std::optional<std::uint32_t> slot;    // its record in the kind's DeviceSlotFile
    std::int32_t numberSource = 0;        // ZM: from the SettingsDataFile
    std::uint64_t generation = 0;         // grows with every reader started
    qv::platform::Clock* clock = nullptr;               // never null
    recording::RenFileThread* handOver = nullptr;       // never null
    recording::DeviceHost* host = nullptr;              // never null
    ReaderSet* readers = nullptr;  // the set running the reader; null: the reader is not listed
    TForm1* form = nullptr;  // the service's main object; null in unit tests

    // The LossContext of this reader (for RecoverLostDevice, CloseAllRecordings).
    recording::LossContext Loss(int logAttempts = 1) const;
};

using ReaderBody =
    std::function<void(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                       std::stop_token stop)>;

// The USB parameters of one kind; unset values are not set on the device.
struct UsbOpenParameters {
    std::optional<std::uint32_t> inTransfer, outTransfer;  // FT_SetUSBParameters
    std::uint32_t readTimeoutMs = 1000;
    std::uint32_t writeTimeoutMs = 0;
    bool setCharacteristics = true;  // 8 data bits, 1 stop bit, no parity
    std::optional<std::uint32_t> baud = 460800;
};

UsbOpenParameters UsbOpenParametersFor(qv::DeviceKind kind);

// Opens `serial` on `bus` and configures it for `kind`. A configuration call
// that fails makes the open fail (the device is closed again).
qv::Result<std::unique_ptr<qv::platform::ftdi::FtdiDevice>> OpenRecorder(qv::platform::ftdi::FtdiBus& bus,
                                                                          const std::string& serial,
                                                                          qv::DeviceKind kind);

class ReaderFactory {
public:
    struct Entry {
        std::string threadName;  // e.g. "TGetZSThread" (at most 15 characters shown)
        ReaderBody body;
    };

    // Registers (or replaces) the reader of `kind`.
    void Register(qv::DeviceKind kind, std::string threadName, ReaderBody body);
    // The reader of `kind`, or null when none is registered.
    const Entry* Find(qv::DeviceKind kind) const;

private:
    std::map<qv::DeviceKind, Entry> entries_;
};

}  // namespace qvservice
