#include "service/capture/recording/tempdata_losses.h"

namespace qvservice::recording {

std::optional<std::string> TempDataLosses::Lost(std::uint64_t bytes, const std::string& file, std::int64_t nowMs,
                                                std::optional<std::uint64_t> freeBytes) {
    std::lock_guard lock(mutex_);
    bytes_ += bytes;
    files_.insert(file);
    return LineIfDue(nowMs, freeBytes, false);
}

std::optional<std::string> TempDataLosses::Written(std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (bytes_ == 0) return std::nullopt;
    return LineIfDue(nowMs, std::nullopt, true);
}

std::optional<std::string> TempDataLosses::LineIfDue(std::int64_t nowMs, std::optional<std::uint64_t> freeBytes,
                                                     bool recovered) {
    if (lastLineMs_ && nowMs - *lastLineMs_ < kTempDataLossLogIntervalMs) return std::nullopt;
    std::string line = recovered ? "TempData снова принимает запись; до того не записано "
                                 : "TempData не принимает запись (диск заполнен?): не записано ";
    line += std::to_string(bytes_) + " байт звука в " + std::to_string(files_.size()) + " записях";
    if (lastLineMs_) line += " с предыдущего сообщения";
    if (freeBytes) line += ", свободно " + std::to_string(*freeBytes) + " байт";
    lastLineMs_ = nowMs;
    bytes_ = 0;
    files_.clear();
    return line;
}

TempDataLosses& SharedTempDataLosses() {
    static TempDataLosses losses;
    return losses;
}

}  // namespace qvservice::recording
