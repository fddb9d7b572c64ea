#include "sim/sim_log.h"

#include <cerrno>
#include <cstring>

namespace qvsim {

SimLog::~SimLog() {
    if (file_ != nullptr) std::fclose(file_);
}

qv::Status SimLog::OpenFile(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) return qv::Fail("log " + path.string() + ": " + std::strerror(errno));
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = f;
    return {};
}

void SimLog::Line(double scenarioTime, const std::string& serial, const std::string& text) {
    std::lock_guard lock(mutex_);
    std::FILE* out = file_ != nullptr ? file_ : stdout;
    std::fprintf(out, "t=%.3f %s: %s\n", scenarioTime, serial.c_str(), text.c_str());
    std::fflush(out);
}

std::string HexBytes(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size && i < limit; ++i) {
        if (i) text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0xF];
    }
    if (size > limit) text += " ...";
    return text;
}

}  // namespace qvsim
