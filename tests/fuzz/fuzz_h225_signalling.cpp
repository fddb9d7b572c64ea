// Fuzz target of the H.323 call-signalling parser: each input is one
// forwarded payload (the message and its 8 trailer bytes) in a buffer of
// exactly its size. The call list lives across inputs; one message adds at
// most 13 entries and the list stays within the 200-entry trim.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/network/numbers/signalling.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qvservice::network::SignallingCalls list;
    const std::vector<std::uint8_t> message(data, data + size);
    const std::size_t before = list.calls.size();
    qvservice::network::ParseH323(message, list, 0);
    qvfuzz::Check(list.calls.size() <= 201);
    qvfuzz::Check(list.calls.size() <= before + 13);
    for (const auto& c : list.calls) qvfuzz::Check(!c.numberA.empty() && !c.numberB.empty());
    return 0;
}
