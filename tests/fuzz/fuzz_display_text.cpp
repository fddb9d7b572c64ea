// Fuzz target of the MGCP display-text decoders: each input is one field
// (from the character after its introducing letters) in a buffer of exactly
// its size. A decoded text never has more characters than half the field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/network/numbers/signalling.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> field(data, data + size);
    qvfuzz::Check(qvservice::network::DecodeDisplayText(field).size() <= size / 2);
    qvfuzz::Check(qvservice::network::DecodeDisplayText12(field).size() <= size / 2);
    return 0;
}
