#include "platform/socket/unix_stream.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace qv::platform {

namespace fs = std::filesystem;

UnixConnection::UnixConnection(UnixConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UnixConnection& UnixConnection::operator=(UnixConnection&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UnixConnection::~UnixConnection() { Close(); }

void UnixConnection::SetSendBuffer(int bytes) {
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

UnixConnection::Transfer UnixConnection::Send(std::span<const std::uint8_t> bytes) {
    Transfer t;
    while (fd_ >= 0 && t.bytes < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + t.bytes, bytes.size() - t.bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            t.bytes += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            t.outcome = Outcome::WouldBlock;
            return t;
        } else {
            t.outcome = Outcome::Closed;
            return t;
        }
    }
    return t;
}

UnixConnection::Transfer UnixConnection::Receive(std::span<std::uint8_t> into) {
    Transfer t;
    for (;;) {
        ssize_t n = ::recv(fd_, into.data(), into.size(), MSG_DONTWAIT);
        if (n > 0) {
            t.bytes = static_cast<std::size_t>(n);
            return t;
        }
        if (n < 0 && errno == EINTR) continue;
        t.outcome = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Outcome::WouldBlock : Outcome::Closed;
        return t;
    }
}

void UnixConnection::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<UnixListener> UnixListener::Listen(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.size() >= sizeof(address.sun_path)) return Fail("socket path too long: " + p);
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return Fail(p + " exists and is not a socket");
        ::unlink(p.c_str());  // left by an earlier run
    }
    const std::string hidden = (path.parent_path() / ("." + path.filename().string())).string();
    if (hidden.size() >= sizeof(address.sun_path)) return Fail("socket path too long: " + hidden);
    ::unlink(hidden.c_str());
    std::memcpy(address.sun_path, hidden.c_str(), hidden.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return FailOs(errno, "socket: " + std::string(std::strerror(errno)));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0 ||
        ::rename(hidden.c_str(), p.c_str()) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(hidden.c_str());
        return FailOs(e, "listen on " + p + ": " + std::strerror(e));
    }
    return UnixListener(fd, path);
}

UnixListener::UnixListener(UnixListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

UnixListener& UnixListener::operator=(UnixListener&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

UnixListener::~UnixListener() { Close(); }

std::optional<UnixConnection> UnixListener::Accept() {
    if (fd_ < 0) return std::nullopt;
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return UnixConnection(fd);
}

void UnixListener::Close() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace qv::platform
