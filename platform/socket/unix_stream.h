// UNIX stream sockets for the device side of the simulated FTDI bus: a
// listening socket that appears under its name only once it accepts
// connections, and connections with non-blocking send and receive (waited
// for with platform/poll). The host side is platform/ftdi/ftdi_sim.cpp.
//
// Limits: non-blocking only; SIGPIPE is never raised (MSG_NOSIGNAL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/result.h"

namespace qv::platform {

class UnixConnection {
public:
    enum class Outcome { Done, WouldBlock, Closed };
    struct Transfer {
        std::size_t bytes = 0;
        Outcome outcome = Outcome::Done;
    };

    UnixConnection() = default;
    explicit UnixConnection(int fd) : fd_(fd) {}
    UnixConnection(UnixConnection&& other) noexcept;
    UnixConnection& operator=(UnixConnection&& other) noexcept;
    ~UnixConnection();
    UnixConnection(const UnixConnection&) = delete;
    UnixConnection& operator=(const UnixConnection&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }  // for WaitReadable
    void SetSendBuffer(int bytes);
    // Sends what the socket takes now: all of it (Done), part (WouldBlock),
    // or the peer is gone (Closed).
    Transfer Send(std::span<const std::uint8_t> bytes);
    // Reads what has arrived: some bytes (Done), none yet (WouldBlock), or the
    // peer closed (Closed).
    Transfer Receive(std::span<std::uint8_t> into);
    void Close();

private:
    int fd_ = -1;
};

class UnixListener {
public:
    // Binds a socket under a hidden name (a "." in front) in the same folder,
    // listens, and renames it to `path`, so the name is listed only once a
    // connection can be made. A socket left at `path` by an earlier run is
    // removed; any other file there is an error.
    static Result<UnixListener> Listen(const std::filesystem::path& path);

    UnixListener() = default;
    UnixListener(UnixListener&& other) noexcept;
    UnixListener& operator=(UnixListener&& other) noexcept;
    ~UnixListener();  // Close
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // A waiting connection, if any (non-blocking).
    std::optional<UnixConnection> Accept();
    // Removes the name first, then closes: a peer that sees its connection
    // end never finds the old name still listed.
    void Close();

private:
    UnixListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace qv::platform
