#include "sim/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/device_sim.h"

namespace qvsim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 5;
constexpr int kSendBufferBytes = 1 << 20;

struct Served {
    std::unique_ptr<DeviceSim> sim;
    fs::path socketPath;
    int listenFd = -1;
    int hostFd = -1;
    bool opened = false;  // opened by a host at least once
    std::uint64_t lost = 0;
    std::vector<std::uint8_t> out;
};

qv::Result<int> Listen(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.size() >= sizeof(address.sun_path)) return qv::Fail("socket path too long: " + p);
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return qv::Fail(p + " exists and is not a socket");
        ::unlink(p.c_str());  // left by an earlier run
    }
    // The socket is bound under a hidden name and renamed into place once it
    // listens, so a device is listed only when it can be opened, as a
    // recorder appears on USB only once it answers.
    const std::string hidden = (path.parent_path() / ("." + path.filename().string())).string();
    if (hidden.size() >= sizeof(address.sun_path)) return qv::Fail("socket path too long: " + hidden);
    ::unlink(hidden.c_str());
    std::memcpy(address.sun_path, hidden.c_str(), hidden.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return qv::Fail("socket: " + std::string(std::strerror(errno)));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0 ||
        ::rename(hidden.c_str(), p.c_str()) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(hidden.c_str());
        return qv::Fail("listen on " + p + ": " + std::strerror(e));
    }
    return fd;
}

void CloseHost(Served& d) {
    if (d.hostFd >= 0) ::close(d.hostFd);
    d.hostFd = -1;
}

// The socket goes first, so a host that sees its connection end never finds
// the old socket still listed.
void Unplug(Served& d) {
    if (d.listenFd >= 0) {
        ::unlink(d.socketPath.c_str());
        ::close(d.listenFd);
    }
    d.listenFd = -1;
    CloseHost(d);
}

void Send(Served& d, double now, SimLog& log) {
    if (d.out.empty()) return;
    std::size_t done = 0;
    while (d.hostFd >= 0 && done < d.out.size()) {
        ssize_t n = ::send(d.hostFd, d.out.data() + done, d.out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            log.Line(now, d.sim->serial(), "host closed the device");
            CloseHost(d);
        }
    }
    // A device streams whether or not the host keeps up; what does not fit is lost.
    if (d.hostFd >= 0 && done < d.out.size()) {
        if (d.lost == 0) log.Line(now, d.sim->serial(), "host not reading: stream bytes lost");
        d.lost += d.out.size() - done;
    }
    d.out.clear();
}

}  // namespace

qv::Status RunServer(const ServerOptions& options, const Scenario& scenario, SimLog& log,
                     const std::atomic<bool>& stop) {
    std::error_code ec;
    fs::create_directories(options.folder, ec);
    if (!fs::is_directory(options.folder)) return qv::Fail("bus folder " + options.folder.string() + " cannot be created");

    const double end = ScenarioEnd(scenario);
    if (options.repeat && !(end > 0))
        return qv::Fail("a repeated scenario needs events after time 0 (its round would last no time)");

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> hostBytes(nullptr, &std::fclose);
    if (!options.hostBytes.empty()) {
        hostBytes.reset(std::fopen(options.hostBytes.c_str(), "wb"));
        if (!hostBytes) return qv::Fail("--host-bytes: cannot create " + options.hostBytes.string());
    }

    std::vector<Served> devices;
    auto cleanup = [&] {
        for (auto& d : devices) Unplug(d);
    };
    for (const auto& ds : scenario.devices) {
        auto framer = MakeFramer(ds.kind, ds.options);
        if (!framer) return qv::Fail(ds.where + ": " + framer.error().message);
        Served d;
        d.sim = std::make_unique<DeviceSim>(ds, std::move(*framer), log);
        if (options.repeat) d.sim->RepeatEvery(end);
        d.socketPath = options.folder / ds.serial;
        auto fd = Listen(d.socketPath);
        if (!fd) {
            cleanup();
            return qv::Fail(ds.serial + ": " + fd.error().message);
        }
        d.listenFd = *fd;
        devices.push_back(std::move(d));
    }

    bool started = !options.startOnOpen;
    Clock::time_point t0 = Clock::now();
    double now = 0;
    std::vector<pollfd> polls;
    std::vector<std::pair<Served*, bool>> owners;  // device, true for its host connection

    while (!stop.load()) {
        if (started) {
            now = std::chrono::duration<double>(Clock::now() - t0).count() * options.speed;
            bool finished = !options.repeat && now > end;
            for (auto& d : devices) {
                // Produce up to now, acting on plug events in stream order.
                while (auto plug = d.sim->Advance(now, d.out)) {
                    Send(d, now, log);
                    if (*plug == EventType::Unplug) {
                        Unplug(d);
                    } else if (d.listenFd < 0) {
                        auto fd = Listen(d.socketPath);
                        if (fd) d.listenFd = *fd;
                        else log.Line(now, d.sim->serial(), "replug failed: " + fd.error().message);
                    }
                }
                Send(d, now, log);
                finished = finished && d.sim->Finished();
            }
            if (finished) break;
        }

        polls.clear();
        owners.clear();
        for (auto& d : devices) {
            if (d.listenFd >= 0) {
                polls.push_back({d.listenFd, POLLIN, 0});
                owners.emplace_back(&d, false);
            }
            if (d.hostFd >= 0) {
                polls.push_back({d.hostFd, POLLIN, 0});
                owners.emplace_back(&d, true);
            }
        }
        ::poll(polls.data(), polls.size(), kTickMs);
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (polls[i].revents == 0) continue;
            Served& d = *owners[i].first;
            if (!owners[i].second) {
                int fd = ::accept4(d.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) continue;
                if (d.hostFd >= 0) {
                    log.Line(now, d.sim->serial(), "second open refused: the device is already open");
                    ::close(fd);
                    continue;
                }
                ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
                d.hostFd = fd;
                d.opened = true;
                log.Line(now, d.sim->serial(), "opened by the host");
                if (!started) {
                    bool all = true;
                    for (auto& other : devices) all = all && other.opened;
                    if (all) {
                        started = true;
                        t0 = Clock::now();
                    }
                }
            } else if (d.hostFd == polls[i].fd) {
                std::uint8_t buffer[4096];
                ssize_t n = ::recv(d.hostFd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    if (hostBytes) {
                        std::fwrite(buffer, 1, static_cast<std::size_t>(n), hostBytes.get());
                        std::fflush(hostBytes.get());
                    }
                    d.sim->HostWrote(buffer, static_cast<std::size_t>(n), now);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    log.Line(now, d.sim->serial(), "host closed the device");
                    CloseHost(d);
                }
            }
        }
    }
    for (auto& d : devices)
        if (d.lost > 0) log.Line(now, d.sim->serial(), std::to_string(d.lost) + " stream bytes lost in all (host too slow)");
    cleanup();
    log.Line(now, "qvsim", stop.load() ? "stopped" : "scenario done");
    return {};
}

}  // namespace qvsim
