// The live back end: libpcap on every Ethernet adapter.
#include <net/if.h>
#include <poll.h>
#include <pcap/pcap.h>

#include <mutex>

#include "platform/pcap/pcap.h"
#include "platform/mutex/ranked_mutex.h"

namespace qv::platform::pcap {

namespace {

// An activated handle with the capture settings, or the reason it failed.
Result<pcap_t*> Activate(const std::string& name) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(name.c_str(), error);
    if (!p) return Fail(name + ": " + error);
    pcap_set_snaplen(p, kLiveSnapshotLength);
    pcap_set_promisc(p, 1);
    pcap_set_immediate_mode(p, 1);
    pcap_set_buffer_size(p, kKernelBufferBytes);
    const int rc = pcap_activate(p);
    if (rc < 0) {
        std::string why = name + ": " + pcap_statustostr(rc);
        if (const char* detail = pcap_geterr(p); detail && *detail) why += " (" + std::string(detail) + ")";
        pcap_close(p);
        return Fail(why);
    }
    return p;
}

class LiveSource final : public CaptureSource {
public:
    LiveSource(std::string name, pcap_t* handle) : name_(std::move(name)), handle_(handle) {}
    ~LiveSource() override { pcap_close(handle_); }

    const std::string& name() const override { return name_; }

    NextFrame Next(int timeoutMs) override {
        NextFrame out;
        pcap_pkthdr* h = nullptr;
        const u_char* data = nullptr;
        int rc = pcap_next_ex(handle_, &h, &data);
        if (rc == 0) {
            pollfd fd{pcap_get_selectable_fd(handle_), POLLIN, 0};
            if (::poll(&fd, 1, timeoutMs) <= 0) return out;
            rc = pcap_next_ex(handle_, &h, &data);
        }
        if (rc == 1) {
            out.kind = NextFrame::Kind::Frame;
            out.bytes = std::span<const std::uint8_t>(data, h->caplen);
            out.capturedLength = h->caplen;
            out.timestampUs = static_cast<std::int64_t>(h->ts.tv_sec) * 1000000 + h->ts.tv_usec;
        } else if (rc < 0) {
            out.kind = NextFrame::Kind::Error;
            out.error = name_ + ": " + pcap_geterr(handle_);
        }
        return out;
    }

    Status Inject(std::span<const std::uint8_t> frame) override {
        std::lock_guard lock(inject_);
        if (pcap_inject(handle_, frame.data(), frame.size()) < 0) return Fail(name_ + ": " + pcap_geterr(handle_));
        return {};
    }

private:
    std::string name_;
    pcap_t* handle_;
    RankedMutex inject_{"PcapLiveInject", kPlatformLeafRank};
};

class LiveBackend final : public CaptureBackend {
public:
    Result<std::vector<std::string>> ListAdapters() override {
        char error[PCAP_ERRBUF_SIZE] = {};
        pcap_if_t* all = nullptr;
        if (pcap_findalldevs(&all, error) != 0) return Fail(std::string("pcap_findalldevs: ") + error);
        std::vector<std::string> names;
        for (pcap_if_t* d = all; d; d = d->next) {
            const std::string name = d->name;
            // Network adapters only: not "any", not the bus and D-Bus
            // monitors libpcap also lists.
            if (name == "any" || ::if_nametoindex(name.c_str()) == 0) continue;
            // The link type is known only once a handle is activated; an
            // adapter that cannot be activated now is kept, and its capture
            // thread reports and retries the open.
            if (auto probe = Activate(name)) {
                const bool ethernet = pcap_datalink(*probe) == DLT_EN10MB;
                pcap_close(*probe);
                if (!ethernet) continue;
            }
            names.push_back(name);
        }
        pcap_freealldevs(all);
        return names;
    }

    Result<std::unique_ptr<CaptureSource>> Open(const std::string& adapter) override {
        auto p = Activate(adapter);
        if (!p) return tl::unexpected(p.error());
        pcap_t* handle = *p;
        auto fail = [&](const std::string& what) -> Result<std::unique_ptr<CaptureSource>> {
            std::string why = adapter + ": " + what + ": " + pcap_geterr(handle);
            pcap_close(handle);
            return Fail(why);
        };
        if (pcap_datalink(handle) != DLT_EN10MB) {
            pcap_close(handle);
            return Fail(adapter + ": not an Ethernet adapter");
        }
        if (pcap_setdirection(handle, PCAP_D_INOUT) != 0) return fail("pcap_setdirection");
        bpf_program filter{};
        if (pcap_compile(handle, &filter, kCaptureFilter, 1, PCAP_NETMASK_UNKNOWN) != 0) return fail("pcap_compile");
        const int set = pcap_setfilter(handle, &filter);
        pcap_freecode(&filter);
        if (set != 0) return fail("pcap_setfilter");
        char error[PCAP_ERRBUF_SIZE] = {};
        if (pcap_setnonblock(handle, 1, error) != 0) {
            pcap_close(handle);
            return Fail(adapter + ": pcap_setnonblock: " + error);
        }
        return std::unique_ptr<CaptureSource>(std::make_unique<LiveSource>(adapter, handle));
    }
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeLiveBackend() { return std::make_unique<LiveBackend>(); }

}  // namespace qv::platform::pcap
