#include "platform/net/connection.h"
#include "platform/net/socket_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::platform {

namespace {

std::string Dotted(const sockaddr_in& sa) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text)) return {};
    return text;
}

timeval ToTimeval(milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

}  // namespace

Connection::Connection(int fd) : fd_(fd) {}

Connection::~Connection() { Close(); }

Connection::Connection(Connection&& other) noexcept
    : fd_(other.fd_), readTimeout_(other.readTimeout_), readDeadline_(other.readDeadline_) {
    other.fd_ = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        readTimeout_ = other.readTimeout_;
        readDeadline_ = other.readDeadline_;
        other.fd_ = -1;
    }
    return *this;
}

Result<Connection> Connection::Connect(std::string_view host, std::uint16_t port, milliseconds connectTimeout,
                                       std::string_view localAddress) {
    auto remote = Ipv4SocketAddress(host, port);
    if (!remote) return tl::unexpected(remote.error());
    Connection c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (c.fd_ < 0) return SocketFailure("socket", errno);
    if (!localAddress.empty()) {
        auto local = Ipv4SocketAddress(localAddress, 0);
        if (!local) return tl::unexpected(local.error());
        if (::bind(c.fd_, reinterpret_cast<const sockaddr*>(&*local), sizeof *local) != 0)
            return SocketFailure("bind to the local address", errno);
    }
    const std::string target = std::string(host) + ":" + std::to_string(port);
    if (::connect(c.fd_, reinterpret_cast<const sockaddr*>(&*remote), sizeof *remote) != 0) {
        if (errno != EINPROGRESS) return SocketFailure(("connect to " + target).c_str(), errno);
        pollfd p{c.fd_, POLLOUT, 0};
        int rc;
        do rc = ::poll(&p, 1, static_cast<int>(connectTimeout.count()));
        while (rc < 0 && errno == EINTR);
        if (rc == 0) return Fail(ErrorCode::TimedOut, "connect to " + target + ": no answer within " +
                                 std::to_string(connectTimeout.count()) + " ms");
        if (rc < 0) return SocketFailure(("connect to " + target).c_str(), errno);
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(c.fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return SocketFailure(("connect to " + target).c_str(), err);
    }
    const int flags = ::fcntl(c.fd_, F_GETFL);
    ::fcntl(c.fd_, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(c.fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return c;
}

Status Connection::SetTimeouts(milliseconds readTimeout, milliseconds sendTimeout) {
    readTimeout_ = readTimeout;
    const timeval rd = ToTimeval(readTimeout), wr = ToTimeval(sendTimeout);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &rd, sizeof rd) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wr, sizeof wr) != 0)
        return SocketFailure("socket time-outs", errno);
    return {};
}

Status Connection::ReadExact(std::span<char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto n = ReadSome(out.subspan(done));
        if (!n) return tl::unexpected(n.error());
        if (*n == 0)
            return Fail("the peer closed the connection after " + std::to_string(done) + " of " +
                        std::to_string(out.size()) + " bytes");
        done += *n;
    }
    return {};
}

Result<std::size_t> Connection::ReadSome(std::span<char> out) {
    if (fd_ < 0) return Fail("read on a closed connection");
    if (readDeadline_) {
        // Wait for data no longer than the deadline (nor the per-read
        // time-out); the recv below then returns at once.
        for (;;) {
            const auto left = std::chrono::ceil<milliseconds>(*readDeadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Fail(ErrorCode::TimedOut, "read: the time limit for the whole request has passed");
            const bool perRead = readTimeout_.count() > 0 && readTimeout_ < left;
            const milliseconds wait = perRead ? readTimeout_ : left;
            pollfd p{fd_, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(wait.count(), 1000 * 1000)));
            if (rc > 0) break;
            if (rc < 0 && errno != EINTR) return SocketFailure("read", errno);
            if (rc == 0 && perRead) return Fail(ErrorCode::TimedOut, "read: no data within the time-out");
        }
    }
    for (;;) {
        const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Fail(ErrorCode::TimedOut, "read: no data within the time-out");
        return SocketFailure("read", errno);
    }
}

Status Connection::WriteAll(std::string_view bytes) {
    if (fd_ < 0) return Fail("send on a closed connection");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Fail(ErrorCode::TimedOut, "send: the peer took nothing within the time-out");
        return SocketFailure("send", errno);
    }
    return {};
}

std::string Connection::PeerAddress() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return {};
    return Dotted(sa);
}

std::uint16_t Connection::LocalPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

Connection::Probe Connection::ProbeState() const {
    if (fd_ < 0) return {true, true};
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return {};
    Probe probe;
    probe.hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    probe.peerClosed = probe.hungUp || (p.revents & POLLRDHUP) != 0;
    return probe;
}

void Connection::Shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Connection::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Listener::~Listener() { CloseAll(); }

void Listener::CloseAll() {
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    fd_ = wakeFd_ = -1;
}

Listener::Listener(Listener&& other) noexcept : fd_(other.fd_), wakeFd_(other.wakeFd_), port_(other.port_) {
    other.fd_ = other.wakeFd_ = -1;
}

Listener& Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        CloseAll();
        fd_ = other.fd_;
        wakeFd_ = other.wakeFd_;
        port_ = other.port_;
        other.fd_ = other.wakeFd_ = -1;
    }
    return *this;
}

Result<Listener> Listener::Listen(std::string_view address, std::uint16_t port, int backlog) {
    auto local = Ipv4SocketAddress(address == "0.0.0.0" ? std::string_view{} : address, port);
    if (!local) return tl::unexpected(local.error());
    Listener l;
    l.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l.fd_ < 0) return SocketFailure("socket", errno);
    const int one = 1;
    ::setsockopt(l.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const std::string where = (address.empty() ? std::string("*") : std::string(address)) + ":" + std::to_string(port);
    if (::bind(l.fd_, reinterpret_cast<const sockaddr*>(&*local), sizeof *local) != 0)
        return SocketFailure(("bind " + where).c_str(), errno);
    if (::listen(l.fd_, backlog) != 0) return SocketFailure(("listen " + where).c_str(), errno);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(l.fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    l.port_ = ntohs(bound.sin_port);
    l.wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (l.wakeFd_ < 0) return SocketFailure("eventfd", errno);
    return l;
}

Result<Connection> Listener::Accept() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return SocketFailure("poll", errno);
        }
        if (fds[1].revents) return Fail("the listener was shut down");
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return Connection(fd);
        }
        // A connection reset before it was taken, or a short resource shortage: try again.
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EPROTO) continue;
        return SocketFailure("accept", errno);
    }
}

void Listener::Shutdown() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace qv::platform
