#include "sim/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/poll/wait_readable.h"
#include "platform/socket/unix_stream.h"
#include "sim/device_sim.h"
#include "sim/ethernet_port.h"

namespace qvsim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 5;
constexpr int kSendBufferBytes = 1 << 20;
// Stream bytes kept for a host that is not reading: 16 s of a ZS stream.
constexpr std::size_t kHostBufferBytes = 8u << 20;

struct Served {
    std::unique_ptr<DeviceSim> sim;
    fs::path socketPath;
    qv::platform::UnixListener listener;
    qv::platform::UnixConnection host;
    bool opened = false;  // opened by a host at least once
    std::uint64_t lost = 0;
    std::vector<std::uint8_t> out;  // produced; out[0, sent) already went to the host
    std::size_t sent = 0;
};

void CloseHost(Served& d) { d.host.Close(); }

// The socket goes first, so a host that sees its connection end never finds
// the old socket still listed.
void Unplug(Served& d) {
    d.listener.Close();
    CloseHost(d);
}

void Send(Served& d, double now, SimLog& log) {
    if (d.out.size() == d.sent) return;
    if (!d.host.IsOpen()) {
        // Nobody has the device open: the stream goes nowhere.
        d.out.clear();
        d.sent = 0;
        return;
    }
    const auto sent = d.host.Send(std::span<const std::uint8_t>(d.out).subspan(d.sent));
    d.sent += sent.bytes;
    if (sent.outcome == qv::platform::UnixConnection::Outcome::Closed) {
        log.Line(now, d.sim->serial(), "host closed the device");
        CloseHost(d);
        d.out.clear();
        d.sent = 0;
        return;
    }
    // What the host has not taken yet waits, as the USB driver of the host
    // holds it for a program that is briefly not reading; beyond that the
    // device streams on and the oldest bytes are lost.
    const std::size_t waiting = d.out.size() - d.sent;
    if (waiting > kHostBufferBytes) {
        if (d.lost == 0) log.Line(now, d.sim->serial(), "host not reading: stream bytes lost");
        d.lost += waiting - kHostBufferBytes;
        d.sent = d.out.size() - kHostBufferBytes;
    }
    if (d.sent == d.out.size()) {
        d.out.clear();
        d.sent = 0;
    } else if (d.sent >= d.out.size() / 2) {
        d.out.erase(d.out.begin(), d.out.begin() + static_cast<std::ptrdiff_t>(d.sent));
        d.sent = 0;
    }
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

    std::unique_ptr<EthernetPort> ethernet;
    if (!options.netif.empty() || !options.pcapOut.empty()) {
        auto port = EthernetPort::Open(options.netif, options.pcapOut, options.speed);
        if (!port) return tl::unexpected(port.error());
        ethernet = std::move(*port);
    }
    bool ethernetFailed = false;  // logged once; the devices go on
    auto sendEthernet = [&](Served& d) {
        if (!ethernet) return;
        for (auto& frame : d.sim->TakeEthernetFrames()) {
            if (auto sent = ethernet->Send(std::move(frame.bytes), frame.time); !sent && !ethernetFailed) {
                log.Line(frame.time, d.sim->serial(), "Ethernet frame not sent: " + sent.error().message);
                ethernetFailed = true;
            }
        }
    };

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
        if (ethernet) d.sim->AttachEthernet();
        if (!OnUsb(ds.kind)) {
            d.opened = true;  // nothing for a host to open
            devices.push_back(std::move(d));
            continue;
        }
        d.socketPath = options.folder / ds.serial;
        auto listener = qv::platform::UnixListener::Listen(d.socketPath);
        if (!listener) {
            cleanup();
            return qv::Fail(ds.serial + ": " + listener.error().message);
        }
        d.listener = std::move(*listener);
        devices.push_back(std::move(d));
    }

    bool started = !options.startOnOpen || std::none_of(devices.begin(), devices.end(), [](const Served& d) {
        return OnUsb(d.sim->kind());
    });
    Clock::time_point t0 = Clock::now();
    if (ethernet) ethernet->StartClock();
    double now = 0;
    std::vector<int> polls;
    std::vector<std::pair<Served*, bool>> owners;  // device, true for its host connection

    while (!stop.load()) {
        if (started) {
            now = std::chrono::duration<double>(Clock::now() - t0).count() * options.speed;
            if (ethernet) {
                // What arrived since the last tick, at its own time of arrival.
                auto received = ethernet->Receive([&](std::span<const std::uint8_t> frame, double at) {
                    for (auto& d : devices) d.sim->EthernetReceived(frame, at);
                });
                if (!received && !ethernetFailed) {
                    log.Line(now, "qvsim", "Ethernet side: " + received.error().message);
                    ethernetFailed = true;
                }
            }
            bool finished = !options.repeat && now > end;
            for (auto& d : devices) {
                // Produce up to now, acting on plug events in stream order.
                while (auto plug = d.sim->Advance(now, d.out)) {
                    Send(d, now, log);
                    sendEthernet(d);
                    if (!OnUsb(d.sim->kind())) continue;  // on the network or off it: the device's own affair
                    if (*plug == EventType::Unplug) {
                        Unplug(d);
                    } else if (!d.listener.IsOpen()) {
                        auto listener = qv::platform::UnixListener::Listen(d.socketPath);
                        if (listener) d.listener = std::move(*listener);
                        else log.Line(now, d.sim->serial(), "replug failed: " + listener.error().message);
                    }
                }
                Send(d, now, log);
                sendEthernet(d);
                finished = finished && d.sim->Finished();
            }
            if (finished) break;
        }

        polls.clear();
        owners.clear();
        for (auto& d : devices) {
            if (d.listener.IsOpen()) {
                polls.push_back(d.listener.fd());
                owners.emplace_back(&d, false);
            }
            if (d.host.IsOpen()) {
                polls.push_back(d.host.fd());
                owners.emplace_back(&d, true);
            }
        }
        const std::vector<bool> ready = qv::platform::WaitReadable(polls, kTickMs);
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (!ready[i]) continue;
            Served& d = *owners[i].first;
            if (!owners[i].second) {
                auto connection = d.listener.Accept();
                if (!connection) continue;
                if (d.host.IsOpen()) {
                    log.Line(now, d.sim->serial(), "second open refused: the device is already open");
                    continue;  // the refused connection closes as it goes
                }
                connection->SetSendBuffer(kSendBufferBytes);
                d.host = std::move(*connection);
                d.opened = true;
                log.Line(now, d.sim->serial(), "opened by the host");
                if (!started) {
                    bool all = true;
                    for (auto& other : devices) all = all && other.opened;
                    if (all) {
                        started = true;
                        t0 = Clock::now();
                        if (ethernet) ethernet->StartClock();
                    }
                }
            } else if (d.host.IsOpen() && d.host.fd() == polls[i]) {
                std::uint8_t buffer[4096];
                const auto got = d.host.Receive(buffer);
                if (got.bytes > 0) {
                    if (hostBytes) {
                        std::fwrite(buffer, 1, got.bytes, hostBytes.get());
                        std::fflush(hostBytes.get());
                    }
                    d.sim->HostWrote(buffer, got.bytes, now);
                } else if (got.outcome == qv::platform::UnixConnection::Outcome::Closed) {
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
