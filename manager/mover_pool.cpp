#include "manager/mover_pool.h"
#include "platform/process/thread_name.h"


namespace qvmanager {

MoverPool::MoverPool(std::size_t workers, std::size_t queueCapacity, Handler handler)
    : capacity_(queueCapacity == 0 ? 1 : queueCapacity), handler_(std::move(handler)) {
    if (workers == 0) workers = 1;
    for (std::size_t i = 0; i < workers; ++i)
        workers_.emplace_back([this, i](std::stop_token stop) { Work(stop, i); });
}

MoverPool::~MoverPool() { Stop(); }

MoverPool::SubmitResult MoverPool::Submit(MoverJob job, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (inFlight_.count(job.rawName)) return SubmitResult::Duplicate;
    changed_.wait(lock, stop, [this] { return stopping_ || queue_.size() < capacity_; });
    if (stopping_ || stop.stop_requested()) return SubmitResult::Stopped;
    if (!inFlight_.insert(job.rawName).second) return SubmitResult::Duplicate;
    queue_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
    return SubmitResult::Queued;
}

bool MoverPool::Busy(const std::string& rawName) const {
    std::lock_guard lock(mutex_);
    return inFlight_.count(rawName) != 0;
}

void MoverPool::WaitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inFlight_.empty() || stopping_; });
}

void MoverPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    for (std::jthread& worker : workers_) worker.request_stop();
    workers_.clear();  // joins; each worker finishes the recording in hand
    std::lock_guard lock(mutex_);
    inFlight_.clear();
}

void MoverPool::Work(std::stop_token stop, std::size_t index) {
    const std::string name = "MoveFileTh" + std::to_string(index);
    qv::platform::NameCurrentThread(name);
    while (true) {
        MoverJob job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_ || stop.stop_requested()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();  // room in the queue
        handler_(job);
        {
            std::lock_guard lock(mutex_);
            inFlight_.erase(job.rawName);
        }
        changed_.notify_all();
    }
}

}  // namespace qvmanager
