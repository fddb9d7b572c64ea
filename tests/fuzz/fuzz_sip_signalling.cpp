// Fuzz target of the SIP parser: each input is one forwarded UDP payload
// (the message and its 8 trailer bytes) in a buffer of exactly its size, so
// AddressSanitizer catches any read beyond it. The call list lives across
// inputs; it never holds a user of more than 40 characters nor more entries
// than its cap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/network/numbers/signalling.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qvservice::network::SignallingCalls list;
    static std::uint32_t now = 0;
    const std::vector<std::uint8_t> message(data, data + size);
    qvservice::network::ParseSip(message, list, now += 997);
    qvfuzz::Check(list.calls.size() <= qvservice::network::kCallListCap);
    for (const auto& c : list.calls) qvfuzz::Check(c.numberA.size() <= 40 && c.numberB.size() <= 40);
    const std::string user = qvservice::network::ParseSipUser(message);
    qvfuzz::Check(user.size() <= 40);
    return 0;
}
