// The replay back end: one pcap file as the only adapter, paced by its
// timestamps; injected frames appended to another pcap file.
#include <pcap/pcap.h>
#include <stdio_ext.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/pcap/pcap.h"
#include "platform/mutex/ranked_mutex.h"

namespace qv::platform::pcap {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// libpcap reads a capture file a frame header and a frame at a time through
// stdio, whose buffer is one filesystem block by default: a read system call
// every few frames. A larger buffer reads the file in big pieces.
constexpr std::size_t kReadBufferBytes = 64 << 10;

class ReplaySource final : public CaptureSource {
public:
    ReplaySource(const ReplaySettings& settings, pcap_t* handle, std::unique_ptr<char[]> readBuffer)
        : name_(settings.file),
          speed_(settings.speed),
          injectFile_(settings.injectFile),
          readBuffer_(std::move(readBuffer)),
          handle_(handle) {}
    ~ReplaySource() override { pcap_close(handle_); }  // closes the stream, then the buffer goes

    const std::string& name() const override { return name_; }

    NextFrame Next(int timeoutMs) override {
        NextFrame out;
        if (ended_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            out.kind = NextFrame::Kind::End;
            return out;
        }
        if (!held_) {
            const int rc = pcap_next_ex(handle_, &header_, &data_);
            if (rc != 1) {
                ended_ = true;
                out.kind = rc == PCAP_ERROR_BREAK ? NextFrame::Kind::End : NextFrame::Kind::Error;
                if (out.kind == NextFrame::Kind::Error) out.error = name_ + ": " + pcap_geterr(handle_);
                return out;
            }
            held_ = true;
        }
        // The frame is due when as much time has passed since the first one
        // as its timestamp says (divided by the speed factor).
        const std::int64_t us = static_cast<std::int64_t>(header_->ts.tv_sec) * 1000000 + header_->ts.tv_usec;
        if (speed_ > 0) {
            if (!started_) {
                started_ = true;
                firstUs_ = us;
                start_ = std::chrono::steady_clock::now();
            }
            const auto due = start_ + std::chrono::microseconds(static_cast<std::int64_t>((us - firstUs_) / speed_));
            const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            if (due > limit) {
                std::this_thread::sleep_until(limit);
                return out;
            }
            std::this_thread::sleep_until(due);
        }
        held_ = false;
        out.kind = NextFrame::Kind::Frame;
        out.bytes = std::span<const std::uint8_t>(data_, header_->caplen);
        out.capturedLength = header_->caplen;
        out.timestampUs = us;
        return out;
    }

    Status Inject(std::span<const std::uint8_t> frame) override {
        std::lock_guard lock(inject_);
        if (injectFile_.empty()) return {};
        if (!writer_) {
            auto w = PcapWriter::Create(injectFile_);
            if (!w) return tl::unexpected(w.error());
            writer_ = std::make_unique<PcapWriter>(std::move(*w));
        }
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        writer_->Write(frame, std::chrono::duration_cast<std::chrono::microseconds>(now).count());
        writer_->Flush();
        return {};
    }

private:
    std::string name_;
    double speed_;
    std::string injectFile_;
    std::unique_ptr<char[]> readBuffer_;  // the stdio buffer of the file pcap reads
    pcap_t* handle_;
    pcap_pkthdr* header_ = nullptr;
    const u_char* data_ = nullptr;
    bool held_ = false;  // a frame read and not yet due
    bool ended_ = false;
    bool started_ = false;
    std::int64_t firstUs_ = 0;
    SteadyTime start_{};
    RankedMutex inject_{"PcapReplayInject", kPlatformLeafRank};
    std::unique_ptr<PcapWriter> writer_;
};

class ReplayBackend final : public CaptureBackend {
public:
    explicit ReplayBackend(ReplaySettings settings) : settings_(std::move(settings)) {}

    Result<std::vector<std::string>> ListAdapters() override { return std::vector<std::string>{settings_.file}; }

    Result<std::unique_ptr<CaptureSource>> Open(const std::string& adapter) override {
        std::FILE* file = std::fopen(adapter.c_str(), "rb");
        if (!file) return FailOs(errno, adapter + ": " + std::strerror(errno));
        // The buffer outlives the stream: the source closes the stream first.
        auto buffer = std::make_unique<char[]>(kReadBufferBytes);
        (void)std::setvbuf(file, buffer.get(), _IOFBF, kReadBufferBytes);
        // One thread reads a source at a time: stdio need not lock the
        // stream for each of the two reads of every frame.
        (void)__fsetlocking(file, FSETLOCKING_BYCALLER);
        char error[PCAP_ERRBUF_SIZE] = {};
        pcap_t* p = pcap_fopen_offline(file, error);  // owns `file` once open
        if (!p) {
            std::fclose(file);
            return Fail(adapter + ": " + error);
        }
        if (pcap_datalink(p) != DLT_EN10MB) {
            pcap_close(p);
            return Fail(adapter + ": not an Ethernet capture");
        }
        ReplaySettings s = settings_;
        s.file = adapter;
        return std::unique_ptr<CaptureSource>(std::make_unique<ReplaySource>(s, p, std::move(buffer)));
    }

private:
    ReplaySettings settings_;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeReplayBackend(ReplaySettings settings) {
    return std::make_unique<ReplayBackend>(std::move(settings));
}

}  // namespace qv::platform::pcap
