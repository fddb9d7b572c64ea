// Blocking TCP over IPv4 for the console protocol and the console pushes:
// a Connection (one connected socket) and a Listener (one listening socket).
//
// How: plain POSIX sockets. Every read and every send waits at most the
// connection's time-out for progress (SO_RCVTIMEO / SO_SNDTIMEO), so a peer
// that stops sending or reading frees the thread; a connect waits at most the
// time-out it is given (non-blocking connect and poll). Sends use MSG_NOSIGNAL,
// so a peer that closed never raises SIGPIPE. ReadExact returns only when all
// bytes have arrived, or fails (time-out, peer closed, error).
//
// Limits: IPv4 only (the registry keys consoles by dotted IPv4 text); one
// thread uses a Connection at a time, except Shutdown, which any thread may
// call to wake a blocked read or write.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv::platform {

using std::chrono::milliseconds;

class Connection {
public:
    Connection() = default;
    // Adopts a connected socket (from Listener::Accept).
    explicit Connection(int fd);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to host:port (a dotted IPv4 text), waiting at most
    // `connectTimeout`. With `localAddress` the socket is first bound to that
    // address (tests act as consoles on 127.0.0.x this way).
    static Result<Connection> Connect(std::string_view host, std::uint16_t port, milliseconds connectTimeout,
                                      std::string_view localAddress = {});

    // Time-outs for progress of every later read and send. A new connection
    // (connected or accepted) has none until they are set.
    Status SetTimeouts(milliseconds readTimeout, milliseconds sendTimeout);

    // A time by which every later read must have received its bytes, whatever
    // the per-read time-out (a peer that sends a byte now and then cannot
    // keep a read going past it); nullopt: none (the default). Sends are not
    // bound by it.
    void SetReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { readDeadline_ = deadline; }

    // Reads exactly out.size() bytes.
    Status ReadExact(std::span<char> out);
    // Reads up to out.size() bytes, at least one; 0 when the peer has closed.
    Result<std::size_t> ReadSome(std::span<char> out);
    // Sends all bytes.
    Status WriteAll(std::string_view bytes);

    // The peer's address as dotted IPv4 text ("" when unknown).
    std::string PeerAddress() const;
    std::uint16_t LocalPort() const;

    // What the socket says now, without waiting or reading: peerClosed when
    // the peer has ended its sending side (or the socket failed), hungUp when
    // both directions are over (a local Shutdown, a reset, a closed socket).
    struct Probe {
        bool peerClosed = false;
        bool hungUp = false;
    };
    Probe ProbeState() const;

    // Ends both directions; a read or send blocked in another thread returns.
    void Shutdown();
    void Close();
    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    milliseconds readTimeout_{0};  // as set by SetTimeouts; 0: none
    std::optional<std::chrono::steady_clock::time_point> readDeadline_;
};

class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&& other) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens on address:port ("" or "0.0.0.0": every address; port 0: any
    // free port), with SO_REUSEADDR so a restart does not wait for old sockets.
    static Result<Listener> Listen(std::string_view address, std::uint16_t port, int backlog = 128);

    // Waits for the next connection; fails once Shutdown has been called.
    Result<Connection> Accept();
    // Makes a blocked and every later Accept return with an error.
    void Shutdown();

    std::uint16_t port() const { return port_; }

private:
    void CloseAll();

    int fd_ = -1;
    int wakeFd_ = -1;  // eventfd written by Shutdown
    std::uint16_t port_ = 0;
};

}  // namespace qv::platform
