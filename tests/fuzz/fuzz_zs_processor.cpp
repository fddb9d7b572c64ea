// The ZS reader's block processing on arbitrary streams (64-byte blocks):
// marker scan, line-signal flag, call detection and recording on the lines
// the input's header names, and, with the learn request set, one whole
// idle-pattern learning pass (the stream repeated until the pass ends, so it
// is bounded) before detection. No crash, no recording left unfinished or
// with a header that does not match its length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/capture/readers/zs/zs_reader.h"
#include "service/capture/scan/reader_factory.h"
#include "tests/fuzz/e1_processor_fixture.h"

using namespace qvservice::readers;

namespace {

void Feed(TGetZSThread& reader, std::span<const std::uint8_t> stream) {
    for (std::size_t at = 0; at + kZsBlockBytes <= stream.size(); at += kZsBlockBytes)
        reader.ProcessBlock(std::span<const std::uint8_t, kZsBlockBytes>(stream.data() + at, kZsBlockBytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qvfuzz::E1Fixture fixture("zs", "KOLVEN_ZS000001");
    qvfuzz::Input in(data, size);
    const qvfuzz::E1Header header = qvfuzz::E1Header::Take(in);
    // The chunk byte shifts the stream against the block boundaries.
    const std::size_t shift = header.chunk % kZsBlockBytes;
    const auto rest = in.Rest();
    const auto stream = rest.subspan(std::min(shift, rest.size()));
    fixture.Prepare(header);

    qvservice::ReaderContext context;
    context.deviceId = fixture.deviceId();
    context.kind = qv::DeviceKind::ZS;
    context.dataFolder = fixture.DataFolder();
    context.serviceFolder = fixture.ServiceFolder();
    context.slot = 0;
    context.clock = &fixture.clock;
    context.handOver = &fixture.handOver;
    context.host = &fixture.host;
    {
        TGetZSThread reader(context, nullptr);
        if (header.learn && stream.size() >= kZsBlockBytes) {
            const std::size_t passBytes = (kZsLearnBlocks + 2) * std::size_t{kZsBlockBytes};
            for (std::size_t fed = 0; fed < passBytes; fed += stream.size() / kZsBlockBytes * kZsBlockBytes)
                Feed(reader, stream);
        }
        Feed(reader, stream);
    }
    fixture.Collect();
    return 0;
}
