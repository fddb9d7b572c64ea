// The mover's RecordingConverter on the record manager's own conversion
// (manager/conversion): the move-or-convert rule on format tags, and the
// conversion into the recorder kind's target format of the settings
// snapshot. A failed conversion writes the converter's own log line and is
// reported to the mover, which then stores the raw recording unconverted.
#pragma once

#include "manager/manager_log.h"
#include "manager/mover_hooks.h"

namespace qvmanager {

class TargetFormatConverter final : public RecordingConverter {
public:
    explicit TargetFormatConverter(ManagerLog& log) : log_(log) {}
    bool NeedsConversion(const RecordingFacts& facts, const Settings& settings) override;
    qv::Status Convert(const RecordingFacts& facts, const Settings& settings, const std::filesystem::path& out) override;

private:
    ManagerLog& log_;
};

}  // namespace qvmanager
