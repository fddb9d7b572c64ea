#include "manager/call_info_writer.h"


#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/fs/file_ops.h"
#include "platform/mutex/named_mutex.h"
#include "platform/process/process.h"
#include "manager/manager_locks.h"

namespace qvmanager {

CallInfoWriter::CallInfoWriter(std::filesystem::path tempData, std::filesystem::path lockFolder)
    : tempData_(std::move(tempData)), lockFolder_(std::move(lockFolder)) {}

qv::Result<std::string> CallInfoWriter::Write(const qv::CallInfo& info) {
    static std::atomic<unsigned> sequence{0};
    const std::string content = qv::BuildCallInfoFile(info);
    // The file is complete under a name the server does not take before the
    // mutex is taken, so the lock covers only the counter and one rename.
    const std::filesystem::path temporary =
        tempData_ / (".play-" + std::to_string(qv::platform::CurrentProcessId()) + "-" + std::to_string(sequence++) + ".tmp");
    auto created = qv::platform::CreateFileExclusively(temporary, content);
    if (!created) return qv::Fail(created.error().message);
    if (!*created) return qv::Fail("temporary name taken: " + temporary.string());

    qv::platform::NamedMutex mutex("muaddtofile", lockFolder_);
    mutex.SetRank(ManagerLock::MuAddToFile);
    qv::platform::NamedMutexGuard guard(mutex, std::chrono::milliseconds(5000));
    const std::string name = qv::CallInfoFileName(counter_.Next());
    if (std::rename(temporary.c_str(), (tempData_ / name).c_str()) != 0) {
        std::remove(temporary.c_str());
        return qv::Fail("cannot rename to " + (tempData_ / name).string());
    }
    return name;
}

}  // namespace qvmanager
