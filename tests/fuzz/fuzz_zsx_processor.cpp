// The ZSX line processor on arbitrary streams: framing, D-channel decoder,
// call detection and recording on the lines the input's header names, and,
// with the learn request set, one whole idle-pattern learning pass (the
// stream repeated until the pass ends, so it is bounded) before detection.
// The processor must neither crash nor leave a recording unfinished or with
// a header that does not match its length; every DChannelFile must parse
// and rebuild to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "service/capture/readers/zsx/zsx_processor.h"
#include "tests/fuzz/e1_processor_fixture.h"

using namespace qvservice::readers;

namespace {

void Feed(ZSX& zsx, std::span<const std::uint8_t> stream, std::size_t chunk) {
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        zsx.ProcessBlock(stream.subspan(at, std::min(chunk, stream.size() - at)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qvfuzz::E1Fixture fixture("zsx", "KOLVEN_ZS0X0001");
    qvfuzz::Input in(data, size);
    const qvfuzz::E1Header header = qvfuzz::E1Header::Take(in);
    const auto stream = in.Rest();
    const std::size_t chunk = 1 + header.chunk * 4u;
    fixture.Prepare(header);
    {
        ZSX zsx(ZsxSettings{fixture.deviceId(), fixture.DataFolder(), fixture.ServiceFolder(), &fixture.handOver,
                            &fixture.clock});
        std::size_t fed = 0;
        if (header.learn && !stream.empty()) {
            // One learning pass needs kZsxLearnFrames frames of 64 bytes.
            const std::size_t passBytes = (kZsxLearnFrames + 1) * std::size_t{kZsxFrameBytes + 2};
            for (; fed < passBytes; fed += stream.size()) Feed(zsx, stream, chunk);
        }
        Feed(zsx, stream, chunk);
        fed += stream.size();
        qvfuzz::Check(zsx.droppedFrames() <= fed);
    }
    fixture.Collect();
    return 0;
}
