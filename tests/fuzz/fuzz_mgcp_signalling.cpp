// Fuzz target of the MGCP parser: each input is one forwarded payload (the
// request and its 8 trailer bytes) in a buffer of exactly its size, with an
// ipext list naming some telephones. The call list lives across inputs and
// stays within its cap; a DLCX leaves no entry of its telephone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/network/numbers/signalling.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qvservice::network::SignallingCalls list;
    static const std::vector<qvservice::pai> ipext = {{"192.168.1.20", "201"}, {"10.0.0.8", "305"}};
    static std::uint32_t now = 0;
    const std::vector<std::uint8_t> message(data, data + size);
    qvservice::network::ParseMgcp(message, list, now += 1009, ipext);
    qvfuzz::Check(list.calls.size() <= qvservice::network::kCallListCap);
    if (size > 8 && data[0] == 'D' && data[1] == 'L' && data[2] == 'C' && data[3] == 'X') {
        const qvservice::network::CallAddress phone{data[size - 4], data[size - 3], data[size - 2], data[size - 1]};
        for (const auto& c : list.calls) qvfuzz::Check(c.address != phone);
    }
    if (list.calls.size() > 1000) list.calls.clear();  // keeps the walk short
    return 0;
}
