// What the ZM4 plays into its lines: the messages chosen on the console
// (AnnouncementFiles, common/announcement_file.h) and the frames that carry
// their audio to the recorder.
//
//  - AnnouncementWavPath maps the Windows path of an AnnouncementFile onto
//    this system: '\' becomes '/'; a path with a drive letter ("C:...") or
//    a relative one names nothing here and is refused.
//  - AnnouncementLoader reads the message of file n (DataFolder/<DeviceId>
//    Line<n>, n 1..8) and the WAV it names (the audio from byte 44 on, raw
//    8-bit samples). A file is read again only when it or its WAV changed
//    (size or modification time), so a line waiting for its delay costs two
//    stat calls per pass, not two reads. A bad file (path length outside
//    0..500, truncated, a path that names nothing here, a WAV missing, of 44
//    bytes or less, or longer than ten minutes of audio) gives no message and
//    one log line per change of the files.
//  - The frames: over USB 169 bytes (06 05 04 03 02 01 'V', counter, line
//    mask, 160 interleaved audio bytes), over the network 162 bytes (counter,
//    mask, audio). The counter is one value for all ZM4 processors of the
//    process, 0 first, 255 followed by 0.
//
// Limits: one thread uses a loader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qvservice::readers {

inline constexpr std::size_t kAnnouncementFrameBytes = 169;
inline constexpr std::size_t kAnnouncementBlockBytes = 162;
inline constexpr std::size_t kAnnouncementAudioBytes = 160;
inline constexpr std::size_t kAnnouncementSamplesPerLine = 40;
inline constexpr std::array<std::uint8_t, 7> kAnnouncementHead{0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x56};
inline constexpr std::size_t kAnnouncementWavHeaderBytes = 44;
inline constexpr std::size_t kMaxAnnouncementAudioBytes = 10 * 60 * 8000;  // ten minutes

// Where a ZM4 processor's frames go: the recorder's USB device (always ready)
// or its network sender (ready when the previous block was acknowledged).
class AnnouncementPort {
public:
    virtual ~AnnouncementPort() = default;
    // False while a block sent before has not been acknowledged.
    virtual bool IsIdle() = 0;
    // One frame (USB, 169 bytes) or block (network, 162 bytes).
    virtual void Send(std::span<const std::uint8_t> bytes) = 0;
};

// The shared frame counter's next value (0 first; 255 is followed by 0).
std::uint8_t NextAnnouncementCounter();

// The AnnouncementFile's path (UTF-8, as the codec gives it) as a path here.
qv::Result<std::filesystem::path> AnnouncementWavPath(std::string_view windowsPath);

struct LoadedAnnouncement {
    std::shared_ptr<const std::vector<std::uint8_t>> audio;  // null: no message
    std::uint8_t delaySeconds = 0;
};

class AnnouncementLoader {
public:
    using LogFn = std::function<void(const std::string&)>;

    AnnouncementLoader(std::filesystem::path dataFolder, std::string deviceId, LogFn log);

    // The message of file n (1..8); n outside gives no message.
    LoadedAnnouncement Load(int n);

    // Reads of AnnouncementFiles so far (for tests).
    int reads() const { return reads_; }

private:
    struct Stamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type mtime{};
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        bool known = false;
        Stamp file, wav;
        std::filesystem::path wavPath;  // empty when the file gave none
        LoadedAnnouncement loaded;
    };

    static Stamp StampOf(const std::filesystem::path& path);
    void Reload(Entry& entry, const std::filesystem::path& file, const std::string& name);

    std::filesystem::path dataFolder_;
    std::string deviceId_;
    LogFn log_;
    std::array<Entry, 8> entries_;
    int reads_ = 0;
};

// Audio of one frame: sample i of line k+1 at byte 4i + k.
void InterleaveAnnouncementAudio(const std::array<std::span<const std::uint8_t>, 4>& lines,
                                 std::span<std::uint8_t, kAnnouncementAudioBytes> out);

}  // namespace qvservice::readers
