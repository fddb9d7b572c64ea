// QVManager.log, the record manager's log: one line per event, written by
// every thread of the program through common/service_log (20 open tries,
// 10 ms apart, then the line is dropped: a log never holds up a recording).
// WriteOnce writes a line only the first time its key is seen, for
// conditions that a later sweep meets again (a recording left in TempData for
// the same reason is reported once, not at every sweep).
//
// Limits: the once-keys are kept in memory, at most kMaxOnceKeys; when that
// many are held they are forgotten together and may be reported again.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/service_log.h"
#include "manager/manager_locks.h"

namespace qvmanager {

inline constexpr std::size_t kMaxOnceKeys = 10000;

class ManagerLog {
public:
    explicit ManagerLog(const std::filesystem::path& dataFolder, qv::ServiceLog::Clock clock = {});

    // `message` begins with a blank, as the program's texts do.
    void Write(std::string_view message) const;
    void WriteOnce(const std::string& key, std::string_view message);
    // Forgets a key (the condition is over), so a new occurrence is reported.
    void Forget(const std::string& key);

    const std::filesystem::path& path() const { return log_.path(); }

private:
    qv::ServiceLog log_;
    RankedMutex onceMutex_{"LogOnce", ManagerLock::LogOnce};  // guards once_ only; no I/O under it
    std::unordered_set<std::string> once_;
};

}  // namespace qvmanager
