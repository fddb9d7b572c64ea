// The simulator's log: one line per event played and per host command
// received, "t=<scenario seconds> <serial>: <text>", to standard output or a
// file; each line is flushed at once so tests can follow it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/result.h"

namespace qvsim {

class SimLog {
public:
    SimLog() = default;  // standard output
    ~SimLog();
    SimLog(const SimLog&) = delete;
    SimLog& operator=(const SimLog&) = delete;

    qv::Status OpenFile(const std::filesystem::path& path);  // appends
    void Line(double scenarioTime, const std::string& serial, const std::string& text);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// "06 05 04 ..." of at most `limit` bytes, "..." when cut.
std::string HexBytes(const std::uint8_t* data, std::size_t size, std::size_t limit = 64);

}  // namespace qvsim
