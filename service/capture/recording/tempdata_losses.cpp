#include "service/capture/recording/tempdata_losses.h"

namespace qvservice::recording {

std::optional<std::string> TempDataLosses::Lost(std::uint64_t bytes, const std::string& file, std::int64_t nowMs,
                                                std::optional<std::uint64_t> freeBytes) {
    std::lock_guard lock(mutex_);
    bytes_ += bytes;
    files_.insert(file);
    pending_ = true;
    return LineIfDue(nowMs, freeBytes, false);
}

std::optional<std::string> TempDataLosses::Written(std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (bytes_ == 0) return std::nullopt;
    return LineIfDue(nowMs, std::nullopt, true);
}

bool TempDataLosses::Pending() const { return pending_.load(std::memory_order_relaxed); }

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
    pending_ = false;
    return line;
}

TempDataLosses& SharedTempDataLosses() {
    // Never destroyed: recorders finishing their calls at exit may still report.
    static TempDataLosses* const losses = new TempDataLosses;
    return *losses;
}

}  // namespace qvservice::recording
