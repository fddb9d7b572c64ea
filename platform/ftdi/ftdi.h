// The FTDI USB-serial bridge of the recorders, as the readers use it: list the
// attached devices by serial number, open one by serial, configure it (baud
// rate, data characteristics, time-outs, USB transfer sizes), read, write,
// reset, purge and close.
//
// Semantics every back end keeps (the readers rely on them):
// - Read(N) returns when N bytes are there or the read time-out ran out, with
//   status Ok and whatever arrived (possibly 0 bytes). A read time-out of 0
//   waits without limit.
// - Once the device is gone (unplugged, connection lost) a read first delivers
//   whole reads from what was buffered, then fails with IoError (and the rest
//   of the buffer); a write fails with IoError at once.
// - Calls on a closed device fail with InvalidHandle.
// - Received bytes are pumped into a bounded ring by a background thread, so a
//   busy reader never lets the device's FIFO overflow; when the ring itself
//   overflows, the newest bytes are dropped and the count is reported with the
//   next read (ReadResult::lostBytes), never silently.
//
// The back end is chosen in one place, OpenFtdiBus(): the simulated bus when
// the environment variable QV_FTDI_SIM names a folder (every UNIX socket in it
// is a device named by its serial number, served by qvsim), libftdi1 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qv::platform::ftdi {

// Status codes with the numbers the driver interface gives them.
enum class FtStatus : int {
    Ok = 0,
    InvalidHandle = 1,
    DeviceNotFound = 2,
    DeviceNotOpened = 3,
    IoError = 4,
    InsufficientResources = 5,
    InvalidParameter = 6,
    InvalidBaudRate = 7,
};

const char* FtStatusName(FtStatus status);

enum class WordLength { Bits7 = 7, Bits8 = 8 };
enum class StopBits { One = 1, Two = 2 };
enum class Parity { None, Odd, Even, Mark, Space };

struct ReadResult {
    FtStatus status = FtStatus::Ok;
    std::size_t bytes = 0;      // bytes placed in the caller's buffer
    std::uint64_t lostBytes = 0;  // bytes dropped by a full ring since the previous read
};

struct WriteResult {
    FtStatus status = FtStatus::Ok;
    std::size_t bytes = 0;
};

// The receive ring of every back end: four seconds of a 512 KB/s stream.
inline constexpr std::size_t kDefaultRingBytes = 4 * 512 * 1024;

// One open device. Not thread-safe against itself except where noted: one
// reader thread owns it (the pump thread inside is the back end's business).
class FtdiDevice {
public:
    virtual ~FtdiDevice() = default;

    virtual FtStatus SetBaudRate(std::uint32_t baud) = 0;
    virtual FtStatus SetDataCharacteristics(WordLength bits, StopBits stop, Parity parity) = 0;
    // Milliseconds; 0 waits without limit.
    virtual FtStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) = 0;
    // USB transfer sizes in bytes (the in size sizes the pump's reads).
    virtual FtStatus SetUsbParameters(std::uint32_t inBytes, std::uint32_t outBytes) = 0;

    virtual ReadResult Read(std::span<std::uint8_t> buffer) = 0;
    virtual WriteResult Write(std::span<const std::uint8_t> bytes) = 0;

    // Resets the device and drops whatever was received but not yet read.
    virtual FtStatus ResetDevice() = 0;
    virtual FtStatus Purge(bool receive, bool transmit) = 0;
    // Stops the pump and releases the device; later calls fail with InvalidHandle.
    virtual FtStatus Close() = 0;

    virtual const std::string& serial() const = 0;
};

// The devices attached to one bus.
class FtdiBus {
public:
    virtual ~FtdiBus() = default;
    // Serial numbers of the attached devices, in the bus's order. A bus that
    // cannot be enumerated gives an empty list.
    virtual std::vector<std::string> ListSerials() = 0;
    // Opens the device with exactly this serial number.
    virtual Result<std::unique_ptr<FtdiDevice>> OpenBySerial(const std::string& serial) = 0;
};

// The simulated bus on `folder` (see qvsim).
std::unique_ptr<FtdiBus> MakeSimFtdiBus(const std::filesystem::path& folder,
                                        std::size_t ringBytes = kDefaultRingBytes);
// Real FTDI devices through libftdi1 (vendor 0403, product 6001).
std::unique_ptr<FtdiBus> MakeLibftdiBus(std::size_t ringBytes = kDefaultRingBytes);
// The one place the back end is chosen: QV_FTDI_SIM set and not empty gives the
// simulated bus on that folder, otherwise libftdi1.
std::unique_ptr<FtdiBus> OpenFtdiBus();

}  // namespace qv::platform::ftdi
