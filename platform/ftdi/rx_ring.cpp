#include "platform/ftdi/rx_ring.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qv::platform::ftdi {

RxRing::RxRing(std::size_t capacity) : buffer_(std::max<std::size_t>(capacity, 1)) {}

void RxRing::Push(std::span<const std::uint8_t> bytes) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t capacity = buffer_.size();
        const std::size_t room = capacity - size_;
        const std::size_t take = std::min(room, bytes.size());
        lost_ += bytes.size() - take;
        std::size_t tail = (head_ + size_) % capacity;
        std::size_t first = std::min(take, capacity - tail);
        std::memcpy(buffer_.data() + tail, bytes.data(), first);
        std::memcpy(buffer_.data(), bytes.data() + first, take - first);
        size_ += take;
        lookedAt_ = std::chrono::steady_clock::now();
        wake = wanted_ != 0 && (size_ >= wanted_ || overdue_);
    }
    // Only a reader whose wish is met is woken, so a 64-byte reader costs one
    // wake-up per pump chunk, not one per byte.
    if (wake) readable_.notify_one();
}

void RxRing::MarkGone() {
    {
        std::lock_guard lock(mutex_);
        gone_ = true;
    }
    readable_.notify_all();
}

void RxRing::NoteQuiet() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        lookedAt_ = std::chrono::steady_clock::now();
        wake = wanted_ != 0 && overdue_;
    }
    if (wake) readable_.notify_one();
}

void RxRing::CopyOut(std::span<std::uint8_t> out) {
    const std::size_t capacity = buffer_.size();
    std::size_t first = std::min(out.size(), capacity - head_);
    std::memcpy(out.data(), buffer_.data() + head_, first);
    std::memcpy(out.data() + first, buffer_.data(), out.size() - first);
    head_ = (head_ + out.size()) % capacity;
    size_ -= out.size();
}

ReadResult RxRing::Read(std::span<std::uint8_t> out, std::uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    // A request larger than the ring can never be met whole; wait for a full ring.
    const std::size_t want = std::min(out.size(), buffer_.size());
    auto ready = [&] { return size_ >= want || gone_; };
    if (!ready()) {
        wanted_ = want;
        if (timeoutMs == 0) {
            readable_.wait(lock, ready);
        } else {
            using std::chrono::steady_clock;
            const steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            const steady_clock::time_point limit = deadline + std::chrono::milliseconds(kStarvedReadLimitMs);
            while (!ready()) {
                const steady_clock::time_point now = steady_clock::now();
                // Over only once the pump has looked at the device after the time-out.
                if (now >= deadline && lookedAt_ >= deadline) break;
                if (now >= limit) break;
                overdue_ = now >= deadline;
                readable_.wait_until(lock, now < deadline ? deadline : limit);
            }
            overdue_ = false;
        }
        wanted_ = 0;
    }
    ReadResult result;
    const std::size_t n = std::min(out.size(), size_);
    CopyOut(out.first(n));
    result.bytes = n;
    result.lostBytes = lost_;
    lost_ = 0;
    if (gone_ && n < out.size()) result.status = FtStatus::IoError;
    return result;
}

void RxRing::Clear() {
    std::lock_guard lock(mutex_);
    head_ = 0;
    size_ = 0;
}

std::size_t RxRing::Available() const {
    std::lock_guard lock(mutex_);
    return size_;
}

bool RxRing::Gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

}  // namespace qv::platform::ftdi
