#include "manager/manager_log.h"

namespace qvmanager {

ManagerLog::ManagerLog(const std::filesystem::path& dataFolder, qv::ServiceLog::Clock clock)
    : log_(dataFolder / "QVManager.log", 20, std::move(clock)) {}

void ManagerLog::Write(std::string_view message) const {
    // A line that cannot be written after its tries is dropped; nothing
    // depends on the log.
    (void)log_.Write(message);
}

void ManagerLog::WriteOnce(const std::string& key, std::string_view message) {
    {
        std::lock_guard lock(onceMutex_);
        if (once_.size() >= kMaxOnceKeys) once_.clear();
        if (!once_.insert(key).second) return;
    }
    Write(message);
}

void ManagerLog::Forget(const std::string& key) {
    std::lock_guard lock(onceMutex_);
    once_.erase(key);
}

}  // namespace qvmanager
