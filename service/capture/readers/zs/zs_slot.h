// The ZS DeviceSlotFile fields the E1 readers (ZS and ZSX) use, and the
// IdlePatternFile. Every access opens and closes the file, as the other
// programs that share it do. A reader without a slot index touches no record:
// every function here does nothing (and reports false) for an unset slot.
//
// Fields (record = slot x 2001): +21 / +23 idle bytes, +25 line-signal flag
// '+'/'-', +27 + 19L line names (a line is enabled when its name is not
// blank), +44 sync quality (ZS only), +63 learn request '+'.
// IdlePatternFile: DataFolder/"1" + DeviceId, two bytes, the learned idle
// byte of channel 1 and of channel 2.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "service/capture/readers/common/idle_learner.h"
#include "service/capture/readers/zs/zs_block.h"

namespace qvservice::readers {

using Slot = std::optional<std::uint32_t>;
using LineEnables = std::array<bool, kE1Lines>;

struct ZsSlotSettings {
    std::uint8_t idle1 = 0;
    std::uint8_t idle2 = 0;
    bool learn = false;  // the learn request at +63 is '+'

    bool DetectionOn() const { return idle1 != 0 || idle2 != 0; }
};

// The record holding `deviceId` (the whole file is searched); none when the
// file does not open or no record holds it.
Slot FindZsSlot(const std::filesystem::path& dataFolder, std::string_view deviceId);

// Idle bytes and learn request; false (values kept) when the file does not open.
bool ReadZsSettings(const std::filesystem::path& dataFolder, Slot slot, ZsSlotSettings& settings);
// Line enables from the names; kept when the file does not open.
bool ReadLineEnables(const std::filesystem::path& dataFolder, Slot slot, LineEnables& enables);
// '+' (signal) or '-' at +25; true when written.
bool WriteSignalFlag(const std::filesystem::path& dataFolder, Slot slot, bool signal);
// '-' at +63: the learning pass is done.
bool WriteLearnDone(const std::filesystem::path& dataFolder, Slot slot);
bool WriteSyncQuality(const std::filesystem::path& dataFolder, Slot slot, std::uint8_t quality);

std::filesystem::path IdlePatternFilePath(const std::filesystem::path& dataFolder, std::string_view deviceId);
bool WriteIdlePatternFile(const std::filesystem::path& dataFolder, std::string_view deviceId, IdlePair pair);

}  // namespace qvservice::readers
