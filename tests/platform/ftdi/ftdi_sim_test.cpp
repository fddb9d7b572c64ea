// The simulated FTDI bus against a socket server run by the test itself, so
// each driver rule (list, open, read until N or time-out, write, unplug,
// close, ring overflow) is checked with bytes the test controls.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ftdi/ftdi.h"
#include "tests/support/install_root.h"

namespace fs = std::filesystem;
using namespace qv::platform::ftdi;
using namespace std::chrono_literals;

namespace {

// A device socket in the bus folder; Accept() takes the host's connection.
class DeviceSocket {
public:
    DeviceSocket(const fs::path& folder, const std::string& serial) : path_(folder / serial) {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // A longer path would be cut and the socket bound elsewhere.
        EXPECT_LT(path_.native().size(), sizeof a.sun_path) << path_;
        std::memcpy(a.sun_path, path_.c_str(), std::min(path_.native().size() + 1, sizeof a.sun_path - 1));
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_, 4), 0);
    }
    ~DeviceSocket() {
        Unplug();
        if (listen_ >= 0) ::close(listen_);
        ::unlink(path_.c_str());
    }
    bool Accept() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return false;
        host_ = ::accept(listen_, nullptr, nullptr);
        return host_ >= 0;
    }
    void Send(const std::string& bytes) { ASSERT_EQ(::send(host_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    std::string Receive(std::size_t n) {
        std::string got;
        while (got.size() < n) {
            pollfd p{host_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) break;
            char b[256];
            ssize_t r = ::recv(host_, b, std::min(sizeof b, n - got.size()), 0);
            if (r <= 0) break;
            got.append(b, r);
        }
        return got;
    }
    void Unplug() {
        if (host_ >= 0) ::close(host_);
        host_ = -1;
    }

private:
    fs::path path_;
    int listen_ = -1;
    int host_ = -1;
};

class SimBus : public ::testing::Test {
protected:

    // Opens `serial` and accepts the connection on `socket`.
    std::unique_ptr<FtdiDevice> Open(FtdiBus& bus, DeviceSocket& socket, const std::string& serial) {
        auto device = bus.OpenBySerial(serial);
        EXPECT_TRUE(device) << (device ? "" : device.error().message);
        EXPECT_TRUE(socket.Accept());
        return device ? std::move(*device) : nullptr;
    }
    static std::string Bytes(const std::vector<std::uint8_t>& v, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(v.data()), n);
    }

    // The bus folder, named short: a socket path holds at most 107 bytes.
    // Under TMPDIR when a device name still fits there, else under /tmp.
    class BusFolder {
    public:
        BusFolder() {
            const std::string name = "qvbus-" + std::to_string(::getpid()) + "-" + std::to_string(++count_);
            path_ = fs::temp_directory_path() / name;
            if ((path_ / "KOLVEN_ZS000001").native().size() >= sizeof(sockaddr_un{}.sun_path)) path_ = fs::path("/tmp") / name;
            fs::remove_all(path_);
            fs::create_directories(path_);
        }
        ~BusFolder() {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
        const fs::path& path() const { return path_; }

    private:
        static inline int count_ = 0;
        fs::path path_;
    };
    BusFolder bus_;

    const fs::path folder_ = bus_.path();
};

TEST_F(SimBus, ListsTheSocketsOfTheFolderOnly) {
    DeviceSocket b(folder_, "KOLVEN_ZS000002");
    DeviceSocket a(folder_, "KOLVEN_ZS000001");
    std::ofstream(folder_ / "notes.txt") << "not a device";
    fs::create_directory(folder_ / "subfolder");
    auto bus = MakeSimFtdiBus(folder_);
    EXPECT_EQ(bus->ListSerials(), (std::vector<std::string>{"KOLVEN_ZS000001", "KOLVEN_ZS000002"}));
    EXPECT_TRUE(MakeSimFtdiBus(folder_ / "missing")->ListSerials().empty());
}

TEST_F(SimBus, OpeningAMissingDeviceFailsClearly) {
    auto bus = MakeSimFtdiBus(folder_);
    for (std::string serial : {"KOLVEN_ZS000009", "../etc", ""}) {
        auto device = bus->OpenBySerial(serial);
        ASSERT_FALSE(device) << serial;
        EXPECT_NE(device.error().message.find("FTDI open"), std::string::npos) << device.error().message;
    }
}

TEST_F(SimBus, ReadReturnsNBytesOrWhatArrivedByTheTimeOut) {
    DeviceSocket socket(folder_, "KOLVEN_ZS000001");
    auto bus = MakeSimFtdiBus(folder_);
    auto device = Open(*bus, socket, "KOLVEN_ZS000001");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetTimeouts(1000, 0), FtStatus::Ok);
    std::vector<std::uint8_t> buffer(64);

    socket.Send(std::string(10, 'a'));
    ReadResult r = device->Read(buffer);
    EXPECT_EQ(r.status, FtStatus::Ok);
    EXPECT_EQ(r.bytes, 10u) << "the time-out gives what arrived";

    r = device->Read(buffer);
    EXPECT_EQ(r.status, FtStatus::Ok);
    EXPECT_EQ(r.bytes, 0u) << "nothing arrived: success with 0 bytes";

    // A whole read in two pieces: the read waits for all 64 bytes.
    ASSERT_EQ(device->SetTimeouts(10000, 0), FtStatus::Ok);
    std::thread sender([&] {
        socket.Send(std::string(30, 'b'));
        std::this_thread::sleep_for(50ms);
        socket.Send(std::string(34, 'c') + "rest");
    });
    r = device->Read(buffer);
    sender.join();
    EXPECT_EQ(r.status, FtStatus::Ok);
    ASSERT_EQ(r.bytes, 64u);
    EXPECT_EQ(Bytes(buffer, 64), std::string(30, 'b') + std::string(34, 'c'));
    r = device->Read(std::span(buffer).first(4));
    EXPECT_EQ(Bytes(buffer, r.bytes), "rest");
}

TEST_F(SimBus, WritesReachTheDevice) {
    DeviceSocket socket(folder_, "KOLVEN_ZS000001");
    auto bus = MakeSimFtdiBus(folder_);
    auto device = Open(*bus, socket, "KOLVEN_ZS000001");
    ASSERT_TRUE(device);
    const std::uint8_t query[] = {6, 5, 4, 3, 2, 1, 'Q', 'U', 'E'};
    WriteResult w = device->Write(query);
    EXPECT_EQ(w.status, FtStatus::Ok);
    EXPECT_EQ(w.bytes, 9u);
    EXPECT_EQ(socket.Receive(9), std::string("\x06\x05\x04\x03\x02\x01QUE"));
}

TEST_F(SimBus, AnUnpluggedDeviceDeliversWhatItSentThenFailsWithIoError) {
    DeviceSocket socket(folder_, "KOLVEN_ZS000001");
    auto bus = MakeSimFtdiBus(folder_);
    auto device = Open(*bus, socket, "KOLVEN_ZS000001");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetTimeouts(10000, 0), FtStatus::Ok);
    socket.Send(std::string(100, 'x'));
    socket.Unplug();
    std::vector<std::uint8_t> buffer(64);
    ReadResult r = device->Read(buffer);
    EXPECT_EQ(r.status, FtStatus::Ok);
    EXPECT_EQ(r.bytes, 64u);
    r = device->Read(buffer);
    EXPECT_EQ(r.status, FtStatus::IoError);
    EXPECT_EQ(r.bytes, 36u);
    r = device->Read(buffer);
    EXPECT_EQ(r.status, FtStatus::IoError);
    EXPECT_EQ(r.bytes, 0u);
    const std::uint8_t byte = 1;
    EXPECT_EQ(device->Write(std::span(&byte, 1)).status, FtStatus::IoError);
    EXPECT_EQ(device->ResetDevice(), FtStatus::IoError);
}

TEST_F(SimBus, CallsOnAClosedDeviceFailWithInvalidHandle) {
    DeviceSocket socket(folder_, "KOLVEN_ZS000001");
    auto bus = MakeSimFtdiBus(folder_);
    auto device = Open(*bus, socket, "KOLVEN_ZS000001");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->SetBaudRate(460800), FtStatus::Ok);
    EXPECT_EQ(device->SetDataCharacteristics(WordLength::Bits8, StopBits::One, Parity::None), FtStatus::Ok);
    EXPECT_EQ(device->SetUsbParameters(64000, 64000), FtStatus::Ok);
    EXPECT_EQ(device->Close(), FtStatus::Ok);
    std::vector<std::uint8_t> buffer(8);
    EXPECT_EQ(device->Read(buffer).status, FtStatus::InvalidHandle);
    EXPECT_EQ(device->Write(buffer).status, FtStatus::InvalidHandle);
    EXPECT_EQ(device->SetBaudRate(460800), FtStatus::InvalidHandle);
    EXPECT_EQ(device->Close(), FtStatus::InvalidHandle);
    EXPECT_EQ(socket.Receive(1), "") << "the device saw the host close";
}

TEST_F(SimBus, RingOverflowIsCountedAndReportedWithTheNextRead) {
    DeviceSocket socket(folder_, "KOLVEN_ZS000001");
    auto bus = MakeSimFtdiBus(folder_, 1024);
    auto device = Open(*bus, socket, "KOLVEN_ZS000001");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetTimeouts(10000, 0), FtStatus::Ok);
    // 1 MB cannot sit in the socket buffers: by the time the send returns the
    // pump has pushed most of it into the 1 KB ring, which nobody reads yet.
    const std::size_t sent = 1 << 20;
    socket.Send(std::string(sent, 'z'));
    socket.Unplug();
    std::vector<std::uint8_t> buffer(512);
    std::uint64_t received = 0, lost = 0;
    for (;;) {
        ReadResult r = device->Read(buffer);
        received += r.bytes;
        lost += r.lostBytes;
        if (r.status != FtStatus::Ok) break;
    }
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(received + lost, sent) << "every byte is either read or counted as lost";
}

TEST_F(SimBus, TheEnvironmentChoosesTheBackEnd) {
    DeviceSocket socket(folder_, "KOLVEN_ZM400001");
    ::setenv("QV_FTDI_SIM", folder_.c_str(), 1);
    auto simulated = OpenFtdiBus();
    ::unsetenv("QV_FTDI_SIM");
    EXPECT_EQ(simulated->ListSerials(), std::vector<std::string>{"KOLVEN_ZM400001"});
    auto real = OpenFtdiBus();  // libftdi: the socket is not a USB device
    for (const auto& serial : real->ListSerials()) EXPECT_NE(serial, "KOLVEN_ZM400001");
}

}  // namespace
