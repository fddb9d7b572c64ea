#include "sim/ethernet_port.h"

#include <chrono>

#include "sim/framing/network_frames.h"

namespace qvsim {

namespace {

std::int64_t WallUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

qv::Result<std::unique_ptr<EthernetPort>> EthernetPort::Open(const std::string& netif,
                                                              const std::filesystem::path& pcapOut, double speed) {
    if (netif.empty() && pcapOut.empty()) return qv::Fail("an Ethernet side needs an adapter or a pcap file");
    std::unique_ptr<EthernetPort> port(new EthernetPort());
    port->speed_ = speed;
    if (!netif.empty()) {
        port->backend_ = qv::platform::pcap::MakeLiveBackend();
        auto adapter = port->backend_->Open(netif);
        if (!adapter) return qv::Fail("--netif " + netif + ": " + adapter.error().message);
        port->adapter_ = std::move(*adapter);
    }
    if (!pcapOut.empty()) {
        auto writer = qv::platform::pcap::PcapWriter::Create(pcapOut.string());
        if (!writer) return qv::Fail("--pcap-out: " + writer.error().message);
        port->writer_.emplace(std::move(*writer));
    }
    port->StartClock();
    return port;
}

void EthernetPort::StartClock() { startWallUs_ = WallUs(); }

double EthernetPort::ScenarioTime(std::int64_t wallUs) const {
    return static_cast<double>(wallUs - startWallUs_) / 1e6 * speed_;
}

qv::Status EthernetPort::Send(std::vector<std::uint8_t> frame, double scenarioTime) {
    net::PadToMinimum(frame);
    if (writer_) {
        writer_->Write(frame, startWallUs_ + static_cast<std::int64_t>(scenarioTime / speed_ * 1e6));
        writer_->Flush();
    }
    if (adapter_) return adapter_->Inject(frame);
    return {};
}

qv::Status EthernetPort::Receive(const Take& take) {
    if (!adapter_) return {};
    for (;;) {
        const auto next = adapter_->Next(0);
        switch (next.kind) {
            case qv::platform::pcap::NextFrame::Kind::Frame: take(next.bytes, ScenarioTime(next.timestampUs)); break;
            case qv::platform::pcap::NextFrame::Kind::None: return {};
            case qv::platform::pcap::NextFrame::Kind::End: return qv::Fail(adapter_->name() + ": the capture ended");
            case qv::platform::pcap::NextFrame::Kind::Error: return qv::Fail(next.error);
        }
    }
}

}  // namespace qvsim
