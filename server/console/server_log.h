// QVHttp.log in the QVHttpServer folder: the server's log, one line per
// event, written by every thread through common/service_log (a line that
// cannot be written after its retries is dropped: the log never stops a
// request). Messages begin with a blank, as the programs' texts do.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/service_log.h"
#include "platform/clock/clock.h"

namespace qvhttp {

inline constexpr std::string_view kServerLogName = "QVHttp.log";

class ServerLog {
public:
    explicit ServerLog(const std::filesystem::path& httpFolder) : log_(httpFolder / kServerLogName) {}
    // Lines stamped with `clock`'s date and time.
    ServerLog(const std::filesystem::path& httpFolder, qv::platform::Clock& clock)
        : log_(httpFolder / kServerLogName, 20, [&clock] { return clock.WallNow(); }) {}
    void Write(std::string_view message) const { (void)log_.Write(message); }
    const std::filesystem::path& path() const { return log_.path(); }

private:
    qv::ServiceLog log_;
};

}  // namespace qvhttp
