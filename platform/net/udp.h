// UdpSocket: one IPv4 datagram socket, bound to a local address and port,
// that sends datagrams to any IPv4 address and port and can receive them.
//
// How: plain POSIX sockets. SendTo sends one datagram (MSG_NOSIGNAL) and
// reports a failure of the call; ReceiveFrom waits at most the time-out it is
// given (poll). Several threads may send on one socket at the same time (each
// datagram goes out whole); one thread receives.
//
// Limits: IPv4 only; a datagram longer than the receive buffer is cut.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv::platform {

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Bound to address:port ("" or "0.0.0.0": every local address; port 0:
    // any free port), with SO_REUSEADDR.
    static Result<UdpSocket> Bind(std::string_view address, std::uint16_t port);

    // One datagram to host:port (dotted IPv4 text).
    Status SendTo(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes);

    struct Datagram {
        std::size_t bytes = 0;
        std::string fromAddress;
        std::uint16_t fromPort = 0;
    };
    // The next datagram into `out`; fails after `timeout` without one.
    Result<Datagram> ReceiveFrom(std::span<std::uint8_t> out, std::chrono::milliseconds timeout);

    std::uint16_t port() const { return port_; }
    bool open() const { return fd_ >= 0; }

private:
    void Close();

    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace qv::platform
