#include "service/capture/readers/zm4/zm4_announcement.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>

#include "common/announcement_file.h"
#include "platform/fs/file_ops.h"

namespace qvservice::readers {

namespace fs = std::filesystem;

std::uint8_t NextAnnouncementCounter() {
    static std::atomic<std::uint8_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);  // wraps 255 -> 0
}

qv::Result<fs::path> AnnouncementWavPath(std::string_view windowsPath) {
    std::string path(windowsPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return qv::Fail("путь «" + path + "» с буквой диска здесь ничего не называет");
    if (path.empty() || path[0] != '/') return qv::Fail("путь «" + path + "» не абсолютный");
    return fs::path(path);
}

AnnouncementLoader::AnnouncementLoader(fs::path dataFolder, std::string deviceId, LogFn log)
    : dataFolder_(std::move(dataFolder)), deviceId_(std::move(deviceId)), log_(std::move(log)) {}

AnnouncementLoader::Stamp AnnouncementLoader::StampOf(const fs::path& path) {
    std::error_code ec;
    Stamp s;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::is_regular_file(st)) return s;
    s.size = fs::file_size(path, ec);
    if (ec) return s;
    s.mtime = fs::last_write_time(path, ec);
    if (ec) return s;
    s.exists = true;
    return s;
}

LoadedAnnouncement AnnouncementLoader::Load(int n) {
    auto name = qv::AnnouncementFileName(deviceId_, n);
    if (!name) return {};
    Entry& entry = entries_[static_cast<std::size_t>(n - 1)];
    const fs::path file = dataFolder_ / *name;
    const Stamp fileStamp = StampOf(file);
    if (!fileStamp.exists) {
        entry = Entry{};  // no message chosen: nothing to say about it
        entry.known = true;
        return {};
    }
    const bool same = entry.known && entry.file == fileStamp &&
                      (entry.wavPath.empty() || entry.wav == StampOf(entry.wavPath));
    if (!same) Reload(entry, file, *name);
    return entry.loaded;
}

void AnnouncementLoader::Reload(Entry& entry, const fs::path& file, const std::string& name) {
    entry = Entry{};
    entry.known = true;
    entry.file = StampOf(file);
    ++reads_;
    auto fail = [&](const std::string& why) {
        if (log_) log_("Файл объявления " + name + ": " + why + "; объявление не воспроизводится");
    };
    auto bytes = qv::platform::ReadWholeFile(file);
    if (!bytes) {
        fail(bytes.error().message);
        return;
    }
    auto parsed = qv::ParseAnnouncementFile(*bytes);
    if (!parsed) {
        fail(parsed.error().message);
        return;
    }
    if (parsed->wavPath.empty()) return;  // no message
    auto wav = AnnouncementWavPath(parsed->wavPath);
    if (!wav) {
        fail(wav.error().message);
        return;
    }
    entry.wavPath = *wav;
    entry.wav = StampOf(*wav);
    if (!entry.wav.exists) {
        fail("файл " + wav->string() + " не найден");
        return;
    }
    if (entry.wav.size <= kAnnouncementWavHeaderBytes) {
        fail("файл " + wav->string() + " не содержит звука (" + std::to_string(entry.wav.size) + " байт)");
        return;
    }
    if (entry.wav.size - kAnnouncementWavHeaderBytes > kMaxAnnouncementAudioBytes) {
        fail("файл " + wav->string() + " слишком велик (" + std::to_string(entry.wav.size) + " байт, не более " +
             std::to_string(kMaxAnnouncementAudioBytes / 8000 / 60) + " минут звука)");
        return;
    }
    std::ifstream in(*wav, std::ios::binary);
    auto audio = std::make_shared<std::vector<std::uint8_t>>(entry.wav.size - kAnnouncementWavHeaderBytes);
    in.seekg(static_cast<std::streamoff>(kAnnouncementWavHeaderBytes));
    in.read(reinterpret_cast<char*>(audio->data()), static_cast<std::streamsize>(audio->size()));
    if (!in || static_cast<std::size_t>(in.gcount()) != audio->size()) {
        fail("файл " + wav->string() + " не прочитан");
        return;
    }
    entry.loaded.audio = std::move(audio);
    entry.loaded.delaySeconds = parsed->delaySeconds;
}

void InterleaveAnnouncementAudio(const std::array<std::span<const std::uint8_t>, 4>& lines,
                                 std::span<std::uint8_t, kAnnouncementAudioBytes> out) {
    for (std::size_t i = 0; i < kAnnouncementSamplesPerLine; ++i)
        for (std::size_t k = 0; k < 4; ++k) out[4 * i + k] = i < lines[k].size() ? lines[k][i] : 0;
}

}  // namespace qvservice::readers
