// Random bytes as a ZM4 recorder's USB stream: cut into reads whose sizes
// the input's first byte picks, framed by the ZM4 frame sync, every frame fed
// to a ZM4 line processor (the clock moving 5 ms per frame, so answers and
// announcement delays can come due) with its announcements played into a
// port that checks each frame's form. One input in 32 (by its second byte)
// is also played as the samples of all four lines for 3.6 s, so outgoing
// recordings and announcements happen, with line 1's outgoing
// AnnouncementFile a good one or the input's own bytes (bad files too).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/clock/clock.h"
#include "platform/fs/file_ops.h"
#include "service/capture/readers/zm4/zm4_framing.h"
#include "service/capture/readers/zm4/zm4_processor.h"
#include "service/capture/recording/hand_over.h"
#include "platform/process/process.h"

using namespace qvservice;
namespace fs = std::filesystem;

namespace {

class CheckedPort final : public readers::AnnouncementPort {
public:
    bool IsIdle() override { return true; }
    void Send(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() != readers::kAnnouncementFrameBytes) __builtin_trap();
        if ((bytes[8] & 0xF0) != 0) __builtin_trap();
    }
};

struct Feed {
    readers::ZM4& zm4;
    qv::platform::ManualClock& clock;
    void Frame(std::span<const std::uint8_t> frame) {
        if (frame.size() != readers::kZm4FrameBytes) __builtin_trap();
        zm4.ProcessFrame(frame);
        zm4.PlayAnnouncements();
        clock.Advance(5);
    }
};

struct Folder {
    fs::path root = fs::temp_directory_path() / ("qv-fuzz-zm4-" + std::to_string(qv::platform::CurrentProcessId()));
    Folder() {
        fs::create_directories(root / "TempData");
        fs::create_directories(root / "web");
        fs::create_directories(root / "service");
        std::string wav(44 + 400, '\x80');
        (void)qv::platform::WriteFileAtomically(root / "msg.wav", wav);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static Folder folder;
    static qv::platform::ManualClock clock;
    static recording::RenFileThread handOver;
    static CheckedPort port;

    // The AnnouncementFile: a good one naming the WAV, or the input's own bytes.
    const std::string wavPath = (folder.root / "msg.wav").string();
    std::string file;
    if (data[1] % 64 == 0) {
        const auto n = static_cast<std::uint32_t>(wavPath.size());
        for (int i = 0; i < 4; ++i) file += static_cast<char>(n >> (8 * i));
        file += wavPath;
        file += static_cast<char>(data[1] / 64);
    } else {
        file.assign(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 600));
    }

    // Made once (its buffers are large); FinishAll puts every line back to idle.
    static readers::ZM4 zm4(readers::Zm4Settings{"KOLVEN_ZM400001", folder.root, folder.root / "web",
                                                 folder.root / "service", true, &handOver, &clock},
                            &port);
    zm4.FinishAll();
    readers::Zm4SyncState state;
    Feed feed{zm4, clock};
    const std::size_t chunk = 1 + data[0] % 200;
    const std::span<const uint8_t> stream(data + 2, std::min<std::size_t>(size - 2, 4096));
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        readers::SyncZm4Bytes(stream.subspan(at, std::min(chunk, stream.size() - at)), state, feed);
    if (state.markerBytes < 0 || state.markerBytes > 4) __builtin_trap();
    // One input in 32: the same bytes as the samples of all four lines, past
    // the outgoing point, so recordings and announcements happen.
    const std::size_t frames = data[1] % 64 < 2 && !stream.empty() ? 720 : 0;
    if (frames > 0) (void)qv::platform::WriteFileAtomically(folder.root / "KOLVEN_ZM400001Line5", file);
    for (std::size_t i = 0; i < 160 * frames; i += 160) {
        std::array<std::uint8_t, 160> frame{};
        for (std::size_t k = 0; k < 160; ++k) frame[k] = stream[(i + k) % stream.size()];
        feed.Frame(frame);
    }
    zm4.FinishAll();
    handOver.Drain(std::chrono::seconds(5));
    for (const auto& e : fs::directory_iterator(folder.root / "TempData")) fs::remove(e.path());
    for (const char* sub : {"web", "service"})
        for (const auto& e : fs::directory_iterator(folder.root / sub)) fs::remove(e.path());
    return 0;
}
