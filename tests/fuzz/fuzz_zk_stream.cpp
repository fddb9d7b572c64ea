// Fuzz target of the ZK stream: the input is cut into chunks whose sizes
// come from its first two bytes and fed to the ZK framing as raw bytes, then
// laid out as frames (marker, port byte, four data bytes) to the framing and
// to a ZKX line processor (which writes its recordings into a temporary
// DataFolder), so that most bytes reach call detection and the recordings. One
// processor serves many inputs, so its state carries from input to input.
// Aborts when the framing state or a delivered group leaves its range.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "service/capture/readers/zk/zk_framing.h"
#include "service/capture/readers/zk/zkx_processor.h"
#include "platform/process/process.h"

using namespace qvservice;
namespace fs = std::filesystem;

namespace {

// The temporary DataFolder and the processor writing into it; the processor
// goes first at exit, so its last recordings are finished before the folder
// is removed.
struct Fixture {
    fs::path folder = fs::temp_directory_path() / ("qv-fuzz-zk-" + std::to_string(qv::platform::CurrentProcessId()));
    std::unique_ptr<readers::ZKX> zkx;
    unsigned uses = 0;

    Fixture() { fs::create_directories(folder / "TempData"); }
    ~Fixture() {
        zkx.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// Renewed every 256 inputs: the old one finishes its recordings, so no file
// grows for the whole run.
readers::ZKX& Processor() {
    Fixture& f = TheFixture();
    if (!f.zkx || ++f.uses % 256 == 0) {
        f.zkx.reset();
        f.zkx = std::make_unique<readers::ZKX>(
            readers::ZkxSettings{"KOLVEN_ZK0X0001", f.folder, nullptr, nullptr, qv::DeviceKind::ZKX});
    }
    return *f.zkx;
}

// The framing's own checks, and `zkx` (when given) fed the same chunks.
void Feed(readers::ZKX* zkx, std::span<const std::uint8_t> stream, std::size_t chunkA, std::size_t chunkB) {
    readers::ZkFramingState framing;
    std::size_t at = 0;
    for (int turn = 0; at < stream.size(); ++turn) {
        const std::size_t n = std::min(turn % 2 ? chunkA : chunkB, stream.size() - at);
        const auto chunk = stream.subspan(at, n);
        readers::FrameZkBytes(chunk, framing, [](const readers::ZkGroup&, int port) {
            if (port < 1 || port > readers::kZkPorts) std::abort();
        });
        if (framing.port < -1 || framing.port > 256) std::abort();
        for (std::uint8_t fill : framing.fill)
            if (fill > 4) std::abort();
        if (zkx) zkx->ProcessBlock(chunk);
        at += n;
    }
}

// Handed-over recordings are removed so the run does not fill the disk.
void RemoveFinished() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(TheFixture().folder / "TempData", ec))
        if (e.path().filename().string().starts_with("0")) fs::remove(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunkA = 1 + data[0] % 97;
    const std::size_t chunkB = 1 + data[1] * 5u;
    // 2 KiB of stream per input say all the framing can say; the rest would
    // only lengthen the run.
    const std::span<const std::uint8_t> stream(data + 2, std::min<std::size_t>(size - 2, 2048));
    Feed(nullptr, stream, chunkA, chunkB);

    std::vector<std::uint8_t> framed;
    framed.reserve(stream.size() * 3 / 2 + 6);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (i % 4 == 0) framed.insert(framed.end(), {0xFF, static_cast<std::uint8_t>(i / 4 % 5)});
        framed.push_back(stream[i] == 0xFF ? 0xFE : stream[i]);
    }
    framed.push_back(0xFF);
    // The processor's state carries on from input to input, so calls, writes
    // and hand-overs span many inputs.
    Feed(&Processor(), framed, chunkA, chunkB);
    RemoveFinished();
    return 0;
}
