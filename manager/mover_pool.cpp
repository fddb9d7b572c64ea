#include "manager/mover_pool.h"
#include "platform/process/thread_name.h"


#include <algorithm>

namespace qvmanager {

namespace {
thread_local MoverPool* tWorkerPool = nullptr;  // the pool whose worker this thread is
}

MoverWait::MoverWait() : pool_(tWorkerPool) {
    if (pool_) pool_->BeginWait();
}

MoverWait::~MoverWait() {
    if (pool_) pool_->EndWait();
}

MoverPool::MoverPool(std::size_t workers, std::size_t queueCapacity, Handler handler)
    : size_(workers == 0 ? 1 : workers), capacity_(queueCapacity == 0 ? 1 : queueCapacity), handler_(std::move(handler)) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < size_; ++i) StartWorker();
}

void MoverPool::StartWorker() {
    const std::size_t index = workers_.size();
    ++starting_;
    workers_.emplace_back([this, index](std::stop_token stop) { Work(stop, index); });
}

void MoverPool::StartWorkersIfNeeded() {
    if (stopping_ || moving_ >= size_) return;
    const std::size_t startable = std::min(queue_.size(), size_ - moving_);
    while (idle_ + starting_ < startable && workers_.size() < size_ + kMaxWaitingMovers) StartWorker();
}

void MoverPool::BeginWait() {
    {
        std::lock_guard lock(mutex_);
        --moving_;
        StartWorkersIfNeeded();
    }
    changed_.notify_all();
}

void MoverPool::EndWait() {
    std::lock_guard lock(mutex_);
    ++moving_;
}

std::size_t MoverPool::threads() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

MoverPool::~MoverPool() { Stop(); }

MoverPool::SubmitResult MoverPool::Submit(MoverJob job, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (inFlight_.count(job.rawName)) return SubmitResult::Duplicate;
    changed_.wait(lock, stop, [this] { return stopping_ || queue_.size() < capacity_; });
    if (stopping_ || stop.stop_requested()) return SubmitResult::Stopped;
    if (!inFlight_.insert(job.rawName).second) return SubmitResult::Duplicate;
    queue_.push_back(std::move(job));
    StartWorkersIfNeeded();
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
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
        queue_.clear();
        workers.swap(workers_);  // no worker is started once stopping_ is set
    }
    changed_.notify_all();
    for (std::jthread& worker : workers) worker.request_stop();
    workers.clear();  // joins; each worker finishes the recording in hand
    std::lock_guard lock(mutex_);
    inFlight_.clear();
}

void MoverPool::Work(std::stop_token stop, std::size_t index) {
    const std::string name = "MoveFileTh" + std::to_string(index);
    qv::platform::NameCurrentThread(name);
    tWorkerPool = this;
    {
        std::lock_guard lock(mutex_);
        --starting_;
    }
    while (true) {
        MoverJob job;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            changed_.wait(lock, stop, [this] { return stopping_ || (!queue_.empty() && moving_ < size_); });
            --idle_;
            if (stopping_ || stop.stop_requested()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++moving_;
        }
        changed_.notify_all();  // room in the queue
        handler_(job);
        {
            std::lock_guard lock(mutex_);
            --moving_;
            inFlight_.erase(job.rawName);
        }
        changed_.notify_all();
    }
}

}  // namespace qvmanager
