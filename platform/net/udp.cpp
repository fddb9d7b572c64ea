#include "platform/net/udp.h"
#include "platform/net/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::platform {

UdpSocket::~UdpSocket() { Close(); }

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        port_ = other.port_;
        other.fd_ = -1;
    }
    return *this;
}

void UdpSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<UdpSocket> UdpSocket::Bind(std::string_view address, std::uint16_t port) {
    auto sa = Ipv4SocketAddress(address, port);
    if (!sa) return tl::unexpected(sa.error());
    UdpSocket s;
    s.fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s.fd_ < 0) return SocketFailure("socket", errno);
    const int one = 1;
    ::setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.fd_, reinterpret_cast<const sockaddr*>(&*sa), sizeof *sa) != 0)
        return SocketFailure(("bind to UDP port " + std::to_string(port)).c_str(), errno);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(s.fd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0) s.port_ = ntohs(bound.sin_port);
    return s;
}

Status UdpSocket::SendTo(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return Fail("UDP socket not open");
    auto sa = Ipv4SocketAddress(host, port);
    if (!sa) return tl::unexpected(sa.error());
    const ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&*sa),
                               sizeof *sa);
    if (n < 0) return SocketFailure("sendto", errno);
    if (static_cast<std::size_t>(n) != bytes.size()) return Fail("sendto: datagram cut");
    return {};
}

Result<UdpSocket::Datagram> UdpSocket::ReceiveFrom(std::span<std::uint8_t> out, std::chrono::milliseconds timeout) {
    if (fd_ < 0) return Fail("UDP socket not open");
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready < 0) return SocketFailure("poll", errno);
    if (ready == 0) return Fail("no datagram within " + std::to_string(timeout.count()) + " ms");
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return SocketFailure("recvfrom", errno);
    Datagram d;
    d.bytes = static_cast<std::size_t>(n);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text)) d.fromAddress = text;
    d.fromPort = ntohs(from.sin_port);
    return d;
}

}  // namespace qv::platform
