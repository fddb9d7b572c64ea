// SendWavToZM4: the announcement sender of one network-mode ZM4. The line
// processor posts a 162-byte AnnouncementBlock; the sender's thread sends it
// by UDP to the recorder's port 5522. The pending count is 1 from a post
// until the network capture, seeing a packet to the recorder's address
// (the block itself on its way out), acknowledges it; the processor sends the
// next block of a burst only once the sender is idle again.
//
// All senders of the process share one UDP socket bound to local port 5521
// (AnnouncementSocket): every block leaves from that port, and a second
// network ZM4 does not fail to bind it. The socket is bound at the first
// send; a bind that fails is logged once and tried again at a later send, the
// blocks meanwhile are not sent.
//
// Concurrency: Post, IsIdle and Acknowledge may come from any thread (the
// processor's feeder, the capture); the pending count is atomic and the
// block is copied under the sender's own mutex, so a post never races the
// send. No lock is held while sending.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/net/udp.h"
#include "service/capture/readers/common/network_line_processor.h"
#include "service/capture/readers/zm4/zm4_announcement.h"
#include "service/capture/service_locks.h"

namespace qvservice::readers {

struct AnnouncementPorts {
    std::string localAddress;        // "" every local address
    std::uint16_t localPort = 5521;  // the one source port of every block
    std::uint16_t devicePort = 5522;
};

class AnnouncementSocket {
public:
    using LogFn = std::function<void(const std::string&)>;
    explicit AnnouncementSocket(AnnouncementPorts ports = {}, LogFn log = {});

    // One block to address:devicePort; false when it could not go.
    bool Send(const std::string& address, std::span<const std::uint8_t> bytes);
    const AnnouncementPorts& ports() const { return ports_; }

private:
    AnnouncementPorts ports_;
    LogFn log_;
    RankedMutex mutex_{"AnnouncementBind", ServiceLock::AnnouncementBind};  // the bind
    std::optional<qv::platform::UdpSocket> socket_;
    bool bindReported_ = false;
    bool sendReported_ = false;
};

// The process's socket: local port 5521, recorders' port 5522.
AnnouncementSocket& SharedAnnouncementSocket();

class SendWavToZM4 final : public AnnouncementSender, public AnnouncementPort {
public:
    SendWavToZM4(std::string address, AnnouncementSocket& socket);
    ~SendWavToZM4() override;  // stops the thread
    SendWavToZM4(const SendWavToZM4&) = delete;
    SendWavToZM4& operator=(const SendWavToZM4&) = delete;

    // AnnouncementSender
    const std::string& address() const override { return address_; }
    void Acknowledge() override;

    // AnnouncementPort
    bool IsIdle() override { return pending_.load() == 0; }
    void Send(std::span<const std::uint8_t> bytes) override { Post(bytes); }

    // Copies the block (162 bytes; other lengths are ignored), pending := 1,
    // wakes the thread.
    void Post(std::span<const std::uint8_t> block);

    // Blocks the thread has handed to the socket (for tests).
    int sent() const { return sent_.load(); }

private:
    void Execute(std::stop_token stop);

    std::string address_;
    AnnouncementSocket& socket_;
    std::atomic<int> pending_{0};
    std::atomic<int> sent_{0};
    RankedMutex mutex_{"Zm4SenderBlock", ServiceLock::Zm4SenderBlock};
    std::condition_variable_any wake_;
    bool posted_ = false;  // the auto-reset send event
    std::array<std::uint8_t, kAnnouncementBlockBytes> block_{};
    std::jthread thread_;
};

}  // namespace qvservice::readers
