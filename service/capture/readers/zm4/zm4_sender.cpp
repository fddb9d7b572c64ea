#include "service/capture/readers/zm4/zm4_sender.h"

#include <algorithm>

namespace qvservice::readers {

AnnouncementSocket::AnnouncementSocket(AnnouncementPorts ports, LogFn log)
    : ports_(std::move(ports)), log_(std::move(log)) {}

bool AnnouncementSocket::Send(const std::string& address, std::span<const std::uint8_t> bytes) {
    qv::platform::UdpSocket* socket = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!socket_) {
            auto bound = qv::platform::UdpSocket::Bind(ports_.localAddress, ports_.localPort);
            if (!bound) {
                if (!bindReported_ && log_)
                    log_("Сокет объявлений (UDP " + std::to_string(ports_.localPort) +
                         ") не открыт: " + bound.error().message + "; объявления по сети не передаются");
                bindReported_ = true;
                return false;
            }
            socket_ = std::move(*bound);
        }
        socket = &*socket_;
    }
    // Sends on one UDP socket may run side by side; the socket lives as long as this object.
    auto sent = socket->SendTo(address, ports_.devicePort, bytes);
    if (!sent) {
        std::lock_guard lock(mutex_);
        if (!sendReported_ && log_) log_("Блок объявления для " + address + " не отправлен: " + sent.error().message);
        sendReported_ = true;
        return false;
    }
    return true;
}

AnnouncementSocket& SharedAnnouncementSocket() {
    static AnnouncementSocket socket;
    return socket;
}

SendWavToZM4::SendWavToZM4(std::string address, AnnouncementSocket& socket)
    : address_(std::move(address)), socket_(socket) {
    thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

SendWavToZM4::~SendWavToZM4() {
    thread_.request_stop();
    wake_.notify_all();
}

void SendWavToZM4::Acknowledge() {
    int value = pending_.load();
    while (value > 0 && !pending_.compare_exchange_weak(value, value - 1)) {
    }
}

void SendWavToZM4::Post(std::span<const std::uint8_t> block) {
    if (block.size() != kAnnouncementBlockBytes) return;
    {
        std::lock_guard lock(mutex_);
        std::copy(block.begin(), block.end(), block_.begin());
        posted_ = true;
    }
    pending_.store(1);
    wake_.notify_one();
}

void SendWavToZM4::Execute(std::stop_token stop) {
    std::array<std::uint8_t, kAnnouncementBlockBytes> block{};
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return posted_; })) return;
            posted_ = false;
            block = block_;
        }
        socket_.Send(address_, block);
        ++sent_;
    }
}

}  // namespace qvservice::readers
