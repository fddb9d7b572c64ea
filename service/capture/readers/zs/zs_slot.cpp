#include "service/capture/readers/zs/zs_slot.h"

#include <string>

#include "common/device_slot_file.h"
#include "platform/fs/file_ops.h"

namespace qvservice::readers {

namespace fs = std::filesystem;

namespace {

qv::Result<qv::DeviceSlotFile> OpenZs(const fs::path& dataFolder) {
    return qv::DeviceSlotFile::Open(dataFolder, qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
}

bool WriteByteAt(const fs::path& dataFolder, Slot slot, qv::SlotField field, std::uint8_t value) {
    if (!slot) return false;
    auto file = OpenZs(dataFolder);
    return file && file->WriteByte(*slot, field, 0, value).has_value();
}

}  // namespace

Slot FindZsSlot(const fs::path& dataFolder, std::string_view deviceId) {
    auto file = OpenZs(dataFolder);
    if (!file) return std::nullopt;
    auto found = file->FindSlot(deviceId);
    return found ? *found : std::nullopt;
}

bool ReadZsSettings(const fs::path& dataFolder, Slot slot, ZsSlotSettings& settings) {
    if (!slot) return false;
    auto file = OpenZs(dataFolder);
    if (!file) return false;
    auto idle1 = file->ReadByte(*slot, qv::SlotField::IdleByte1);
    auto idle2 = file->ReadByte(*slot, qv::SlotField::IdleByte2);
    auto learn = file->ReadByte(*slot, qv::SlotField::LearnRequest);
    if (!idle1 || !idle2 || !learn) return false;
    settings.idle1 = *idle1;
    settings.idle2 = *idle2;
    settings.learn = *learn == '+';
    return true;
}

bool ReadLineEnables(const fs::path& dataFolder, Slot slot, LineEnables& enables) {
    if (!slot) return false;
    auto file = qv::DeviceSlotFile::Open(dataFolder, qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Read);
    if (!file) return false;
    for (std::uint32_t line = 0; line < kE1Lines; ++line) {
        auto name = file->Read(*slot, qv::SlotField::LineName, line);
        if (name) enables[line] = !qv::TrimSlotText(*name).empty();
    }
    return true;
}

bool WriteSignalFlag(const fs::path& dataFolder, Slot slot, bool signal) {
    return WriteByteAt(dataFolder, slot, qv::SlotField::LineSignal, signal ? '+' : '-');
}

bool WriteLearnDone(const fs::path& dataFolder, Slot slot) {
    return WriteByteAt(dataFolder, slot, qv::SlotField::LearnRequest, '-');
}

bool WriteSyncQuality(const fs::path& dataFolder, Slot slot, std::uint8_t quality) {
    return WriteByteAt(dataFolder, slot, qv::SlotField::SyncQuality, quality);
}

fs::path IdlePatternFilePath(const fs::path& dataFolder, std::string_view deviceId) {
    std::string name = "1";
    name += deviceId;
    return dataFolder / name;
}

bool WriteIdlePatternFile(const fs::path& dataFolder, std::string_view deviceId, IdlePair pair) {
    const char bytes[2] = {static_cast<char>(pair.byte1), static_cast<char>(pair.byte2)};
    return qv::platform::WriteFileAtomically(IdlePatternFilePath(dataFolder, deviceId), std::string_view(bytes, 2))
        .has_value();
}

}  // namespace qvservice::readers
