// The one place the capture back end is chosen, and the pcap file helpers.
#include "platform/pcap/pcap.h"

#include <pcap/pcap.h>

#include <cstdlib>

namespace qv::platform::pcap {

std::unique_ptr<CaptureBackend> OpenCaptureBackend() {
    const char* file = std::getenv("QV_PCAP_FILE");
    if (file == nullptr || *file == '\0') return MakeLiveBackend();
    ReplaySettings s;
    s.file = file;
    if (const char* inject = std::getenv("QV_PCAP_INJECT")) s.injectFile = inject;
    if (const char* speed = std::getenv("QV_PCAP_SPEED")) {
        char* end = nullptr;
        const double v = std::strtod(speed, &end);
        if (end != speed && v >= 0) s.speed = v;
    }
    return MakeReplayBackend(std::move(s));
}

struct PcapWriter::State {
    pcap_t* handle = nullptr;
    pcap_dumper_t* dumper = nullptr;
    ~State() {
        if (dumper) pcap_dump_close(dumper);
        if (handle) pcap_close(handle);
    }
};

PcapWriter::PcapWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
PcapWriter::PcapWriter(PcapWriter&&) noexcept = default;
PcapWriter& PcapWriter::operator=(PcapWriter&&) noexcept = default;
PcapWriter::~PcapWriter() = default;

Result<PcapWriter> PcapWriter::Create(const std::string& path) {
    auto state = std::make_unique<State>();
    state->handle = pcap_open_dead(DLT_EN10MB, kSnapshotLength);
    if (!state->handle) return Fail("pcap_open_dead failed");
    state->dumper = pcap_dump_open(state->handle, path.c_str());
    if (!state->dumper) return Fail("cannot create " + path + ": " + pcap_geterr(state->handle));
    return PcapWriter(std::move(state));
}

void PcapWriter::Write(std::span<const std::uint8_t> frame, std::int64_t timestampUs) {
    pcap_pkthdr h{};
    h.ts.tv_sec = static_cast<time_t>(timestampUs / 1000000);
    h.ts.tv_usec = static_cast<suseconds_t>(timestampUs % 1000000);
    h.caplen = h.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(state_->dumper), &h, frame.data());
}

void PcapWriter::Flush() { pcap_dump_flush(state_->dumper); }

Result<std::vector<StoredFrame>> ReadPcapFile(const std::string& path) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_open_offline(path.c_str(), error);
    if (!p) return Fail("cannot open " + path + ": " + error);
    std::vector<StoredFrame> frames;
    pcap_pkthdr* h = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(p, &h, &data) == 1) {
        StoredFrame f;
        f.bytes.assign(data, data + h->caplen);
        f.timestampUs = static_cast<std::int64_t>(h->ts.tv_sec) * 1000000 + h->ts.tv_usec;
        frames.push_back(std::move(f));
    }
    pcap_close(p);
    return frames;
}

}  // namespace qv::platform::pcap
