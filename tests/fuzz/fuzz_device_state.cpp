// Feeds arbitrary bytes to the device state parsers (answer files and
// announcement files in the DataFolder). None may crash or read past its
// input; an answer too short for its layout must read as no answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/device_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const qv::ZsDeviceState zs = qv::ParseZsDeviceState(bytes);
    if (size < qv::kZsAnswerMinSize && (zs.mode != 1 || !zs.addresses.mac.empty() || !zs.sourcePort.empty()))
        std::abort();
    for (bool z1w : {false, true}) {
        const qv::ZwnDeviceState zwn = qv::ParseZwnDeviceState(bytes, z1w);
        if (size < qv::kZwnAnswerMinSize && (zwn.mode != 1 || !zwn.values[0].empty())) std::abort();
        if (size >= qv::kZwnAnswerMinSize && z1w && zwn.values[10].empty()) std::abort();
    }
    const qv::AnnouncementState a = qv::ParseAnnouncementState(bytes);
    if (a.path.size() > 2 * size) std::abort();
    return 0;
}
