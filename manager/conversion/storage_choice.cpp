#include "manager/conversion/storage_choice.h"

namespace qvmanager {

namespace audio = qv::audio;

bool IsZmKind(qv::DeviceKind kind) { return kind == qv::DeviceKind::ZM || kind == qv::DeviceKind::ZM4; }

StoreMethod ChooseStoreMethod(qv::DeviceKind kind, std::optional<uint16_t> sourceTag, const audio::WaveFormat& target) {
    if (!sourceTag || *sourceTag == audio::kTagG729a) return StoreMethod::Move;
    const uint16_t unchangedTag = IsZmKind(kind) ? audio::kTagPcm : audio::kTagAlaw;
    return target.formatTag == unchangedTag ? StoreMethod::Move : StoreMethod::Convert;
}

Storage ChooseStorage(const StorageInput& in) {
    const bool network = in.kind == qv::DeviceKind::ZWN || in.kind == qv::DeviceKind::Z1W;
    // With number source 3 every recording but a network one gets its call
    // data from the call data matcher, whose transfers the split follows.
    if (!network && in.numberSource == 3 && in.splitSwitch && in.extensionCount > 1 &&
        in.transferCount == in.extensionCount) {
        return Storage::Split;
    }
    return ChooseStoreMethod(in.kind, in.sourceFormatTag, in.target) == StoreMethod::Move ? Storage::Move
                                                                                           : Storage::Convert;
}

}  // namespace qvmanager
