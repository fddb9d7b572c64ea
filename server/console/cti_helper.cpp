#include "server/console/cti_helper.h"

#include <signal.h>

#include "platform/process/process.h"
#include "server/console/server_log.h"

namespace qvhttp {

using namespace std::chrono_literals;

CtiHelper::CtiHelper(std::filesystem::path program, const ServerLog& log) : program_(std::move(program)), log_(log) {}

CtiHelper::~CtiHelper() { Stop(); }

void CtiHelper::SetWatcherFactory(WatcherFactory factory) {
    std::lock_guard lock(mutex_);
    factory_ = std::move(factory);
}

void CtiHelper::Start() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    if (factory_) watcher_ = factory_();
    std::string error;
    pid_ = qv::platform::SpawnProcess(program_.string(), {}, &error);
    if (!pid_) {
        log_.Write(" QVCti не запущен: " + error);
        return;
    }
    log_.Write(" QVCti запущен (pid " + std::to_string(*pid_) + ")");
    const pid_t pid = *pid_;
    auto exited = std::make_shared<bool>(false);
    exited_ = exited;
    reaper_ = std::jthread([this, pid, exited](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (auto status = qv::platform::WaitProcess(pid, 200ms)) {
                std::lock_guard l(mutex_);
                *exited = true;
                log_.Write(" QVCti завершился (pid " + std::to_string(pid) + ")");
                return;
            }
        }
    });
}

void CtiHelper::Stop() {
    std::unique_ptr<ServerWorker> watcher;
    std::optional<pid_t> pid;
    std::shared_ptr<bool> exited;
    std::jthread reaper;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
        watcher = std::move(watcher_);
        pid = pid_;
        pid_.reset();
        exited = std::move(exited_);
        reaper = std::move(reaper_);
    }
    if (watcher) watcher->RequestStop();
    watcher.reset();
    if (reaper.joinable()) {
        reaper.request_stop();
        reaper.join();
    }
    if (pid && !(exited && *exited)) {
        qv::platform::TerminateProcess(*pid, SIGTERM);
        if (!qv::platform::WaitProcess(*pid, 5s)) {
            qv::platform::TerminateProcess(*pid, SIGKILL);
            qv::platform::WaitProcess(*pid);
        }
        log_.Write(" QVCti остановлен (pid " + std::to_string(*pid) + ")");
    }
}

bool CtiHelper::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<pid_t> CtiHelper::HelperPid() const {
    std::lock_guard lock(mutex_);
    if (exited_ && *exited_) return std::nullopt;
    return pid_;
}

}  // namespace qvhttp
