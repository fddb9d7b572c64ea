#include "service/capture/recording/line_recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "common/raw_recording_name.h"
#include "common/root_folder.h"
#include "common/text.h"
#include "common/wav_header.h"
#include "platform/fs/file.h"

namespace qvservice::recording {

namespace fs = std::filesystem;

namespace {

// How far a call start moves its second to find a free name.
constexpr int kMaxNameBumps = 120;

// Writes all of `bytes` at the file's position; returns what was written.
std::size_t WriteAll(qv::platform::File& file, const std::uint8_t* data, std::size_t size) {
    return file.WriteUpTo(std::span(data, size));
}

bool PwriteAll(qv::platform::File& file, const std::uint8_t* data, std::size_t size, std::uint64_t at) {
    return file.WriteAt(at, std::span(data, size)).has_value();
}

std::size_t HeaderSize(RecordingFormat format) {
    return format == RecordingFormat::Pcm8 ? qv::kPcmWavHeaderSize : qv::kAlawWavHeaderSize;
}

std::string HeaderBytes(RecordingFormat format, std::uint32_t dataSize) {
    switch (format) {
        case RecordingFormat::Alaw2ch: {
            auto h = qv::AlawWavHeader(dataSize);
            return std::string(h.begin(), h.end());
        }
        case RecordingFormat::Pcm8: {
            auto h = qv::PcmWavHeader(dataSize);
            return std::string(h.begin(), h.end());
        }
        case RecordingFormat::Mulaw2ch:
        case RecordingFormat::G729a2ch: {
            auto h = qv::NetworkWavHeader(
                format == RecordingFormat::Mulaw2ch ? qv::audio::kTagMulaw : qv::audio::kTagG729a, dataSize);
            return std::string(h->begin(), h->end());
        }
    }
    return {};
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

struct LineRecorder::LineRecording {
    int field = 0;
    bool recording = false;
    fs::path path;
    // The open recording, kept from one second to the next while `path`
    // still names it (dev and inode as when opened).
    qv::platform::File file;
    std::uint64_t fileDevice = 0, fileInode = 0;
    RecordingFormat format = RecordingFormat::Alaw2ch;
    // Allocated once and not filled: only audio stored into it is ever
    // read, and the memory of a ring that is never used (a network call's
    // seconds go straight to the file) is never touched.
    std::unique_ptr<std::uint8_t[]> ring;
    std::size_t ringSize = 0;
    std::int64_t writeIndex = -1;
    std::int64_t pending = 0;
    std::uint64_t counter = 0;
    bool hasOdd = false;  // A-law: first byte of a pair waiting for its partner
    std::uint8_t oddByte = 0;
};

std::vector<int> LinesOneTo(int count) {
    std::vector<int> lines;
    for (int i = 1; i <= count; ++i) lines.push_back(i);
    return lines;
}

RecorderSettings SettingsForLines(std::string deviceId, std::filesystem::path dataFolder, int lineCount,
                                  RecordingFormat format, RenFileThread* handOver, qv::platform::Clock* clock,
                                  int logAttempts) {
    RecorderSettings r;
    r.deviceId = std::move(deviceId);
    r.dataFolder = std::move(dataFolder);
    r.lines = LinesOneTo(lineCount);
    r.format = format;
    r.handOver = handOver;
    r.clock = clock;
    r.logAttempts = logAttempts;
    return r;
}

LineRecorder::LineRecorder(RecorderSettings settings)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? *settings_.clock : qv::platform::RealClock()),
      tempData_(settings_.dataFolder / std::string(qv::kTempDataFolderName)),
      log_(settings_.dataFolder / "QVService.log", settings_.logAttempts < 1 ? 1 : settings_.logAttempts),
      losses_(settings_.losses ? *settings_.losses : SharedTempDataLosses()) {
    const std::size_t ringBytes = settings_.format == RecordingFormat::Pcm8 ? kPcmRingBytes : kAlawRingBytes;
    for (int field : settings_.lines) {
        if (field < 1 || field >= static_cast<int>(byField_.size()) || byField_[field]) continue;
        auto rec = std::make_unique<LineRecording>();
        rec->field = field;
        rec->format = settings_.format;
        rec->ring = std::make_unique_for_overwrite<std::uint8_t[]>(ringBytes);
        rec->ringSize = ringBytes;
        byField_[field] = rec.get();
        lines_.push_back(std::move(rec));
    }
    std::error_code ec;
    fs::create_directories(tempData_, ec);
    lastFlushMs_ = clock_.NowMs();
}

LineRecorder::~LineRecorder() = default;

LineRecorder::LineRecording* LineRecorder::Find(int line) {
    if (line < 1 || line >= static_cast<int>(byField_.size())) return nullptr;
    return byField_[line];
}

const LineRecorder::LineRecording* LineRecorder::Find(int line) const {
    if (line < 1 || line >= static_cast<int>(byField_.size())) return nullptr;
    return byField_[line];
}

void LineRecorder::Log(const std::string& message) const { (void)log_.Write(settings_.deviceId, message); }

void LineRecorder::CallStarted(int line, RecordingFormat format, std::span<const std::uint8_t> initialAudio) {
    LineRecording* rec = Find(line);
    if (!rec) return;
    if (rec->recording) CallEnded(line);

    const qv::RecordingStart start = qv::RecordingStart::FromLocalTime(qv::LocalTime(clock_.WallNow()));
    const std::string first = qv::FormatRawRecordingName(qv::kStateRecording, start, settings_.deviceId, line);
    rec->format = format;
    rec->hasOdd = false;
    rec->pending = 0;
    rec->counter = 0;

    // A name already in TempData, growing or handed over, is never reused.
    qv::platform::File fd;
    std::string name = first;
    for (int bump = 0; bump <= kMaxNameBumps; ++bump) {
        name = bump == 0 ? first : WithStartMovedOn(first, bump);
        if (Exists(tempData_ / qv::WithState(name, qv::kStateFinished))) continue;
        auto created = qv::platform::File::Open(tempData_ / name, qv::platform::File::Mode::CreateNew);
        if (created) {
            fd = std::move(*created);
            break;
        }
        if (created.error().code != qv::ErrorCode::Exists) break;  // not taken: a failure of its own
    }
    rec->path = tempData_ / name;
    rec->recording = true;
    rec->file = qv::platform::File();
    if (!fd.IsOpen()) {
        Log("Ошибка начала записи файла " + rec->path.string());
        return;
    }
    const bool alaw = format == RecordingFormat::Alaw2ch;
    const std::uint32_t announced = alaw ? qv::kAlawCreationDataSize : static_cast<std::uint32_t>(initialAudio.size());
    const std::string header = HeaderBytes(format, announced);
    std::size_t written = WriteAll(fd, reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    if (!alaw && written == header.size() && !initialAudio.empty()) {
        const std::size_t audio = WriteAll(fd, initialAudio.data(), initialAudio.size());
        rec->counter = audio;
        if (audio != initialAudio.size()) {
            const std::string fixed = HeaderBytes(format, static_cast<std::uint32_t>(audio));
            PwriteAll(fd, reinterpret_cast<const std::uint8_t*>(fixed.data()), fixed.size(), 0);
        }
    }
    Keep(*rec, std::move(fd));
}

void LineRecorder::Keep(LineRecording& rec, qv::platform::File file) {
    rec.file = std::move(file);
    // An unknown identity matches no name: the next second opens the name.
    auto info = rec.file.Info();
    rec.fileDevice = info ? info->device : 0;
    rec.fileInode = info ? info->inode : 0;
}

qv::platform::File* LineRecorder::CurrentFile(LineRecording& rec) {
    // Another program may move, remove or replace the file: the audio goes
    // only to the file that has the recording's name now, as if the name
    // were opened every second.
    if (rec.file.IsOpen()) {
        auto named = qv::platform::InfoOf(rec.path);
        if (named && named->inode != 0 && named->device == rec.fileDevice && named->inode == rec.fileInode)
            return &rec.file;
        rec.file = qv::platform::File();
    }
    auto opened = qv::platform::File::Open(rec.path, qv::platform::File::Mode::ReadWrite);
    if (!opened) return nullptr;
    Keep(rec, std::move(*opened));
    return &rec.file;
}

void LineRecorder::Store(LineRecording& rec, std::span<const std::uint8_t> bytes) {
    const std::int64_t size = static_cast<std::int64_t>(rec.ringSize);
    if (bytes.empty() || size == 0) return;
    if (rec.writeIndex < 0) rec.writeIndex = 0;
    // Copied in stretches up to the ring's end.
    for (std::span<const std::uint8_t> rest = bytes; !rest.empty();) {
        const std::size_t n = std::min<std::size_t>(rest.size(), static_cast<std::size_t>(size - rec.writeIndex));
        std::memcpy(rec.ring.get() + rec.writeIndex, rest.data(), n);
        rec.writeIndex += static_cast<std::int64_t>(n);
        if (rec.writeIndex == size) rec.writeIndex = 0;
        rest = rest.subspan(n);
    }
    // A ring full of unwritten audio loses its oldest bytes: the file will
    // not hold them, so they are not counted either.
    const std::int64_t added = std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), size - rec.pending);
    rec.pending += added;
    rec.counter += static_cast<std::uint64_t>(added);
}

void LineRecorder::AddAudio(int line, std::span<const std::uint8_t> bytes) {
    LineRecording* rec = Find(line);
    if (!rec || !rec->recording || bytes.empty()) return;
    if (!IsTwoChannel(rec->format)) {
        Store(*rec, bytes);
        return;
    }
    // Two-channel audio goes in whole pairs so the channels never swap.
    if (rec->hasOdd) {
        const std::uint8_t pair[2] = {rec->oddByte, bytes[0]};
        Store(*rec, pair);
        rec->hasOdd = false;
        bytes = bytes.subspan(1);
    }
    const std::size_t whole = bytes.size() & ~std::size_t{1};
    Store(*rec, bytes.first(whole));
    if (whole < bytes.size()) {
        rec->hasOdd = true;
        rec->oddByte = bytes[whole];
    }
}

void LineRecorder::AddFrame(int line, std::uint8_t channel1, std::uint8_t channel2) {
    LineRecording* rec = Find(line);
    if (!rec || !rec->recording) return;
    const std::uint8_t pair[2] = {channel1, channel2};
    Store(*rec, pair);
}

bool LineRecorder::WritePending(LineRecording& rec) {
    const std::int64_t size = static_cast<std::int64_t>(rec.ringSize);
    const std::int64_t start = rec.writeIndex - rec.pending;
    if (rec.pending <= 0) return Append(rec, {}, {});
    if (start >= 0) return Append(rec, std::span(rec.ring.get() + start, static_cast<std::size_t>(rec.pending)), {});
    // Crossing the ring's end: the older piece first.
    return Append(rec, std::span(rec.ring.get() + (size + start), static_cast<std::size_t>(-start)),
                  std::span(rec.ring.get(), static_cast<std::size_t>(rec.writeIndex)));
}

bool LineRecorder::Append(LineRecording& rec, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    qv::platform::File* current = CurrentFile(rec);
    if (!current) return false;
    qv::platform::File& fd = *current;
    const std::size_t wanted = first.size() + second.size();
    // Appended at the file's own end (whatever another program left there),
    // in one write.
    const std::size_t written = wanted > 0 ? fd.AppendUpTo(first, second) : 0;
    if (written < wanted) {
        // Disk full or similar: keep the header true to the file, in whole
        // blocks so the channels stay in step.
        std::uint64_t lost = wanted - written;
        if (IsTwoChannel(rec.format) && (written & 1)) ++lost;
        rec.counter = rec.counter >= lost ? rec.counter - lost : 0;
        // A failed truncation leaves the header below to tell how much audio is valid.
        (void)fd.Truncate(HeaderSize(rec.format) + rec.counter);
        std::error_code ec;
        const fs::space_info space = fs::space(tempData_, ec);
        const std::optional<std::uint64_t> free = ec ? std::nullopt : std::optional<std::uint64_t>(space.available);
        if (auto line = losses_.Lost(lost, rec.path.filename().string(), clock_.NowMs(), free))
            (void)log_.Write(*line);
    } else if (wanted > 0 && losses_.Pending()) {
        if (auto line = losses_.Written(clock_.NowMs())) (void)log_.Write(*line);
    }
    const std::string header = HeaderBytes(rec.format, static_cast<std::uint32_t>(rec.counter));
    PwriteAll(fd, reinterpret_cast<const std::uint8_t*>(header.data()), header.size(), 0);
    return true;
}

void LineRecorder::WriteSecond(LineRecording& rec) {
    if (!WritePending(rec)) {
        // That audio is lost: the file does not hold it, so neither may its header.
        Log("Ошибка записи файла " + rec.path.string());
        const std::uint64_t lost = static_cast<std::uint64_t>(rec.pending);
        rec.counter = rec.counter >= lost ? rec.counter - lost : 0;
    }
}

void LineRecorder::FlushRecordings() {
    for (auto& rec : lines_)
        if (rec->recording) WriteSecond(*rec);
    for (auto& rec : lines_) rec->pending = 0;
    lastFlushMs_ = clock_.NowMs();
}

void LineRecorder::FlushLine(int line) {
    LineRecording* rec = Find(line);
    if (!rec) return;
    if (rec->recording) WriteSecond(*rec);
    rec->pending = 0;
}

void LineRecorder::WriteNow(int line, std::span<const std::uint8_t> bytes) {
    LineRecording* rec = Find(line);
    if (!rec) return;
    // Audio already waiting in the ring, a pair half received or more than
    // the ring holds: the ordinary way, so the file gets the same bytes.
    if (!rec->recording || rec->pending != 0 || rec->hasOdd || !IsTwoChannel(rec->format) || (bytes.size() & 1) ||
        bytes.size() > rec->ringSize) {
        AddAudio(line, bytes);
        FlushLine(line);
        return;
    }
    if (bytes.empty()) return;
    rec->counter += bytes.size();
    if (!Append(*rec, bytes, {})) {
        // That audio is lost: the file does not hold it, so neither may its header.
        Log("Ошибка записи файла " + rec->path.string());
        rec->counter = rec->counter >= bytes.size() ? rec->counter - bytes.size() : 0;
    }
}

void LineRecorder::FlushIfDue() {
    if (clock_.NowMs() - lastFlushMs_ >= kFlushIntervalMs) FlushRecordings();
}

void LineRecorder::CallEnded(int line) {
    LineRecording* rec = Find(line);
    if (!rec || !rec->recording) return;
    if (!WritePending(*rec)) Log("Ошибка конца записи файла " + rec->path.string());
    rec->file = qv::platform::File();  // closed before the hand-over renames it
    const std::string name = rec->path.filename().string();
    if (settings_.handOver) {
        settings_.handOver->HandOver(rec->path.parent_path(), name);
    } else {
        RenameAttempt attempt = RenameToFinished(rec->path.parent_path(), name);
        if (attempt.outcome == RenameOutcome::Retry || attempt.outcome == RenameOutcome::Missing)
            Log("Передача записи не удалась: " + rec->path.string() + ": " + attempt.error);
    }
    rec->pending = 0;
    rec->counter = 0;
    rec->recording = false;
    rec->hasOdd = false;
}

void LineRecorder::FinishAll() {
    for (auto& rec : lines_)
        if (rec->recording) CallEnded(rec->field);
}

bool LineRecorder::IsRecording(int line) const {
    const LineRecording* rec = Find(line);
    return rec && rec->recording;
}

fs::path LineRecorder::FilePath(int line) const {
    const LineRecording* rec = Find(line);
    return rec ? rec->path : fs::path();
}

std::uint64_t LineRecorder::ByteCounter(int line) const {
    const LineRecording* rec = Find(line);
    return rec ? rec->counter : 0;
}

}  // namespace qvservice::recording
