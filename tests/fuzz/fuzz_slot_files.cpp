// DeviceSlotFiles as the readers find them: the input's first byte picks the
// file (ZS, ZM, ZK, ZWN), the next 15 bytes are a DeviceId to look up, the
// rest is the file. Every record's fields are read, the DeviceId is looked
// up, and the E1 readers' slot reads (slot search, idle bytes and learn
// request, line enables) run on it. A field read must give its width, and a
// found slot must hold the DeviceId looked up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/device_slot_file.h"
#include "service/capture/readers/zs/zs_slot.h"
#include "tests/fuzz/fuzz_support.h"

using qvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto& folder = qvfuzz::Scratch("slots");
    qvfuzz::Input in(data, size);
    const auto kind = static_cast<qv::SlotFileKind>(in.Byte() % 4);
    const std::string deviceId(in.Text(15));
    const auto& layout = qv::SlotLayout(kind);
    qvfuzz::Empty(folder);
    qvfuzz::WriteFile(folder / std::string(layout.fileName), in.RestText());

    auto file = qv::DeviceSlotFile::Open(folder, kind, qv::DeviceSlotFile::Access::Read);
    if (file) {
        for (std::uint32_t r = 0; r < layout.records; ++r) {
            for (const qv::SlotFieldPlace& place : layout.fields) {
                for (std::uint32_t i = 0; i < place.count; ++i) {
                    auto raw = file->Read(r, place.field, i);
                    Check(raw.has_value() && raw->size() == place.width);
                    if (place.text) Check(file->ReadText(r, place.field, i).has_value());
                }
            }
        }
        Check(!file->ReadRecord(layout.records).has_value());
        if (auto found = file->Lookup(deviceId)) {
            if (found->known) {
                // The search compares the stored bytes, before any code page conversion.
                auto held = file->Read(*found->known, qv::SlotField::DeviceId);
                Check(held.has_value() && qv::TrimSlotText(*held) == qv::TrimSlotText(deviceId));
            }
            Check(!found->lowestFree || *found->lowestFree < layout.records);
        }
    }
    if (kind == qv::SlotFileKind::ZS) {
        const auto slot = qvservice::readers::FindZsSlot(folder, deviceId);
        qvservice::readers::ZsSlotSettings settings;
        qvservice::readers::LineEnables enables{};
        (void)qvservice::readers::ReadZsSettings(folder, slot, settings);
        (void)qvservice::readers::ReadLineEnables(folder, slot, enables);
        if (slot) Check(*slot < layout.records);
    }
    return 0;
}
