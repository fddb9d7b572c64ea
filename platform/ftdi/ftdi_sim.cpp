// The simulated FTDI bus: each UNIX stream socket in the bus folder, named by
// a serial number, is one attached device (served by qvsim). Listing reads the
// folder, open connects, the device's bytes arrive over the connection and
// writes go back over it; a closed connection or a removed socket is an
// unplugged device. A pump thread per open device moves the received bytes
// into the RxRing, exactly as the libftdi back end does.
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/ftdi/ftdi.h"
#include "platform/ftdi/rx_ring.h"

namespace qv::platform::ftdi {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPumpChunk = 64 * 1024;
constexpr int kQuietLookMs = 50;

class SimDevice final : public FtdiDevice {
public:
    SimDevice(std::string serial, int fd, std::size_t ringBytes)
        : serial_(std::move(serial)), fd_(fd), ring_(ringBytes) {
        pump_ = std::jthread([this] { Pump(); });
        pthread_setname_np(pump_.native_handle(), "ftdi-sim-pump");
    }
    ~SimDevice() override { Close(); }

    FtStatus SetBaudRate(std::uint32_t baud) override {
        if (closed_) return FtStatus::InvalidHandle;
        return baud == 0 ? FtStatus::InvalidBaudRate : FtStatus::Ok;
    }
    FtStatus SetDataCharacteristics(WordLength, StopBits, Parity) override {
        return closed_ ? FtStatus::InvalidHandle : FtStatus::Ok;
    }
    FtStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
        if (closed_) return FtStatus::InvalidHandle;
        readTimeoutMs_ = readMs;
        writeTimeoutMs_ = writeMs;
        return FtStatus::Ok;
    }
    FtStatus SetUsbParameters(std::uint32_t inBytes, std::uint32_t) override {
        if (closed_) return FtStatus::InvalidHandle;
        if (inBytes == 0) return FtStatus::InvalidParameter;
        pumpChunk_ = std::min<std::size_t>(inBytes, kPumpChunk);
        return FtStatus::Ok;
    }

    ReadResult Read(std::span<std::uint8_t> buffer) override {
        if (closed_) return {FtStatus::InvalidHandle, 0, 0};
        return ring_.Read(buffer, readTimeoutMs_);
    }

    WriteResult Write(std::span<const std::uint8_t> bytes) override {
        if (closed_) return {FtStatus::InvalidHandle, 0};
        if (ring_.Gone()) return {FtStatus::IoError, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs_);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                int waitMs = -1;
                if (writeTimeoutMs_ != 0) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) return {FtStatus::Ok, done};  // time-out: what went out
                    waitMs = static_cast<int>(left.count());
                }
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, waitMs);
                continue;
            }
            return {FtStatus::IoError, done};
        }
        return {FtStatus::Ok, done};
    }

    FtStatus ResetDevice() override {
        if (closed_) return FtStatus::InvalidHandle;
        if (ring_.Gone()) return FtStatus::IoError;
        ring_.Clear();
        return FtStatus::Ok;
    }
    FtStatus Purge(bool receive, bool) override {
        if (closed_) return FtStatus::InvalidHandle;
        if (receive) ring_.Clear();
        return FtStatus::Ok;
    }
    FtStatus Close() override {
        if (closed_.exchange(true)) return FtStatus::InvalidHandle;
        ::shutdown(fd_, SHUT_RDWR);  // ends the pump's blocking read
        if (pump_.joinable()) pump_.join();
        ::close(fd_);
        return FtStatus::Ok;
    }
    const std::string& serial() const override { return serial_; }

private:
    void Pump() {
        std::vector<std::uint8_t> chunk(kPumpChunk);
        for (;;) {
            // A look that finds the socket empty tells a waiting read the device is silent.
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, kQuietLookMs);
            if (ready == 0) {
                ring_.NoteQuiet();
                continue;
            }
            if (ready < 0 && errno == EINTR) continue;
            ssize_t n = ::recv(fd_, chunk.data(), pumpChunk_.load(), 0);
            if (n > 0) {
                ring_.Push(std::span(chunk.data(), static_cast<std::size_t>(n)));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // end of stream or a broken connection: unplugged
            }
        }
        ring_.MarkGone();
    }

    std::string serial_;
    int fd_;
    RxRing ring_;
    std::atomic<bool> closed_{false};
    std::atomic<std::size_t> pumpChunk_{kPumpChunk};
    std::uint32_t readTimeoutMs_ = 0;
    std::uint32_t writeTimeoutMs_ = 0;
    std::jthread pump_;
};

class SimBus final : public FtdiBus {
public:
    SimBus(fs::path folder, std::size_t ringBytes) : folder_(std::move(folder)), ringBytes_(ringBytes) {}

    std::vector<std::string> ListSerials() override {
        std::vector<std::string> serials;
        std::error_code ec;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
            // Hidden names are sockets the simulator is still setting up.
            const std::string name = it->path().filename().string();
            if (!name.starts_with('.') && it->is_socket(ec)) serials.push_back(name);
        }
        std::sort(serials.begin(), serials.end());
        return serials;
    }

    Result<std::unique_ptr<FtdiDevice>> OpenBySerial(const std::string& serial) override {
        if (serial.empty() || serial.find('/') != std::string::npos || serial == "." || serial == "..")
            return Fail("FTDI open: \"" + serial + "\" is not a serial number");
        const std::string path = (folder_ / serial).string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path))
            return Fail("FTDI open " + serial + ": simulated bus path too long: " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return FailOs(errno, "FTDI open " + serial + ": socket: " + std::strerror(errno));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            int e = errno;
            ::close(fd);
            return Fail("FTDI open " + serial + ": no such device on the simulated bus " + folder_.string() +
                        " (" + std::strerror(e) + ")");
        }
        return std::unique_ptr<FtdiDevice>(std::make_unique<SimDevice>(serial, fd, ringBytes_));
    }

private:
    fs::path folder_;
    std::size_t ringBytes_;
};

}  // namespace

std::unique_ptr<FtdiBus> MakeSimFtdiBus(const std::filesystem::path& folder, std::size_t ringBytes) {
    return std::make_unique<SimBus>(folder, ringBytes);
}

}  // namespace qv::platform::ftdi
