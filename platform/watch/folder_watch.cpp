#include "platform/watch/folder_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qv::platform {

namespace {

constexpr std::uint32_t kFolderGoneMask = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

std::uint32_t InotifyMask(WatchEvents wanted) {
    std::uint32_t mask = IN_ONLYDIR | IN_EXCL_UNLINK | IN_DELETE_SELF | IN_MOVE_SELF;
    if (Has(wanted, WatchEvent::Written)) mask |= IN_CLOSE_WRITE;
    if (Has(wanted, WatchEvent::MovedIn)) mask |= IN_MOVED_TO;
    if (Has(wanted, WatchEvent::Created)) mask |= IN_CREATE;
    if (Has(wanted, WatchEvent::Deleted)) mask |= IN_DELETE;
    if (Has(wanted, WatchEvent::MovedOut)) mask |= IN_MOVED_FROM;
    if (Has(wanted, WatchEvent::Modified)) mask |= IN_MODIFY;
    return mask;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

const char* WatchEventName(WatchEvent e) {
    switch (e) {
        case WatchEvent::Written: return "written";
        case WatchEvent::MovedIn: return "moved-in";
        case WatchEvent::Created: return "created";
        case WatchEvent::Deleted: return "deleted";
        case WatchEvent::MovedOut: return "moved-out";
        case WatchEvent::Modified: return "modified";
    }
    return "unknown";
}

WatchBatch ParseInotifyBuffer(std::span<const std::byte> buffer, WatchEvents wanted) {
    // One kernel record may carry several bits (never in practice for files,
    // but the order below keeps "created" before "written" if it did).
    static constexpr struct {
        std::uint32_t bit;
        WatchEvent kind;
    } kMap[] = {
        {IN_CREATE, WatchEvent::Created},     {IN_MOVED_FROM, WatchEvent::MovedOut},
        {IN_MOVED_TO, WatchEvent::MovedIn},   {IN_CLOSE_WRITE, WatchEvent::Written},
        {IN_DELETE, WatchEvent::Deleted},     {IN_MODIFY, WatchEvent::Modified},
    };
    WatchBatch batch;
    std::size_t offset = 0;
    while (offset < buffer.size()) {
        inotify_event header;
        if (buffer.size() - offset < sizeof header) {
            batch.truncated = true;
            break;
        }
        // memcpy: a test's buffer need not be aligned like the kernel's.
        std::memcpy(&header, buffer.data() + offset, sizeof header);
        std::size_t nameStart = offset + sizeof header;
        if (header.len > buffer.size() - nameStart) {
            batch.truncated = true;
            break;
        }
        const char* namePtr = reinterpret_cast<const char*>(buffer.data() + nameStart);
        std::string name(namePtr, ::strnlen(namePtr, header.len));
        offset = nameStart + header.len;

        if (header.mask & IN_Q_OVERFLOW) batch.overflow = true;
        if (header.mask & kFolderGoneMask) batch.folderGone = true;
        if ((header.mask & IN_ISDIR) || name.empty()) continue;
        for (const auto& m : kMap) {
            if ((header.mask & m.bit) && Has(wanted, m.kind)) batch.changes.push_back({m.kind, name});
        }
    }
    return batch;
}

Result<std::unique_ptr<FolderWatch>> FolderWatch::Start(const std::filesystem::path& folder, Options options,
                                                        Callback onChange, RescanCallback rescan) {
    if (!onChange) return Fail("folder watch on " + folder.string() + ": no callback given");
    int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) return FailOs(errno, "cannot start a folder watch: inotify_init1: " + std::string(std::strerror(errno)));
    if (::inotify_add_watch(inotifyFd, folder.c_str(), InotifyMask(options.events)) < 0) {
        int err = errno;
        ::close(inotifyFd);
        return FailOs(err, "cannot watch folder " + folder.string() + ": " + std::strerror(err));
    }
    int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        int err = errno;
        ::close(inotifyFd);
        return FailOs(err, "cannot start a folder watch: eventfd: " + std::string(std::strerror(err)));
    }
    std::unique_ptr<FolderWatch> watch(
        new FolderWatch(folder, options.events, inotifyFd, wakeFd, std::move(onChange), std::move(rescan)));
    FolderWatch* self = watch.get();
    watch->thread_ = std::jthread([self, name = std::move(options.threadName)](std::stop_token stop) {
        self->Run(stop, name);
    });
    return watch;
}

FolderWatch::FolderWatch(std::filesystem::path folder, WatchEvents events, int inotifyFd, int wakeFd,
                         Callback onChange, RescanCallback rescan)
    : folder_(std::move(folder)),
      events_(events),
      inotifyFd_(inotifyFd),
      wakeFd_(wakeFd),
      onChange_(std::move(onChange)),
      rescan_(std::move(rescan)) {}

FolderWatch::~FolderWatch() {
    Stop();
    CloseFd(inotifyFd_);
    CloseFd(wakeFd_);
}

void FolderWatch::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    std::uint64_t one = 1;
    // The eventfd counter cannot overflow from one write; the result needs no check.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
}

void FolderWatch::Run(std::stop_token stop, std::string threadName) {
    threadName.resize(std::min<std::size_t>(threadName.size(), 15));
    ::pthread_setname_np(::pthread_self(), threadName.c_str());

    // Aligned for struct inotify_event; room for many records per read.
    alignas(inotify_event) std::byte buffer[64 * 1024];
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0 || stop.stop_requested()) return;
        if ((fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            continue;
        }
        ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        WatchBatch batch = ParseInotifyBuffer(std::span<const std::byte>(buffer, static_cast<std::size_t>(n)), events_);
        for (const auto& change : batch.changes) {
            if (stop.stop_requested()) return;
            onChange_(change.kind, change.name);
        }
        if (batch.overflow && rescan_ && !stop.stop_requested()) rescan_();
        if (batch.folderGone) return;
    }
}

}  // namespace qv::platform
