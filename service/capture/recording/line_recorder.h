// LineRecorder: the recording machinery of one reader (one recorder), the
// RecordingSink every capture source writes into. Per line: a ring of four
// seconds of audio, the file "3<start> <DeviceId> - <line>.wav" in
// DataFolder/TempData (created exclusively, a taken name moves its start
// second on), the pending audio appended once a second with the header
// rewritten to match, and the hand-over (RenFileThread) at call end.
// Failures are ServiceLog lines ("Ошибка начала записи файла ", "Ошибка
// записи файла ", "Ошибка конца записи файла " + path); the line stays
// recording; audio TempData does not take is counted (TempDataLosses).
// Limits: owned by one thread (the reader's); not thread-safe. Audio beyond
// four seconds between two writes overwrites the ring's oldest. A recording
// line holds one file descriptor during its call.
// The file layout and the write rules: docs/capture.md.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/service_log.h"
#include "platform/clock/clock.h"
#include "platform/fs/file.h"
#include "service/capture/recording/hand_over.h"
#include "service/capture/recording/recording_sink.h"
#include "service/capture/recording/tempdata_losses.h"

namespace qvservice::recording {

inline constexpr std::size_t kAlawRingBytes = 64000;
inline constexpr std::size_t kPcmRingBytes = 32000;
inline constexpr std::int64_t kFlushIntervalMs = 1000;

struct RecorderSettings {
    std::string deviceId;                 // 15 characters, as the FTDI list gives it
    std::filesystem::path dataFolder;     // recordings go to dataFolder/TempData
    std::vector<int> lines;               // line fields this recorder records (1..99)
    RecordingFormat format = RecordingFormat::Alaw2ch;  // sizes the rings
    RenFileThread* handOver = nullptr;    // required
    qv::platform::Clock* clock = nullptr; // null: the real clock
    int logAttempts = 1;                  // opens per ServiceLog line (1 or 100)
    TempDataLosses* losses = nullptr;     // null: the service's one
};

// Line fields 1..count.
std::vector<int> LinesOneTo(int count);

// Settings of a recorder whose lines are numbered 1..lineCount.
RecorderSettings SettingsForLines(std::string deviceId, std::filesystem::path dataFolder, int lineCount,
                                  RecordingFormat format, RenFileThread* handOver, qv::platform::Clock* clock,
                                  int logAttempts);

class LineRecorder final : public RecordingSink {
public:
    explicit LineRecorder(RecorderSettings settings);
    ~LineRecorder() override;  // does NOT finish recordings: call FinishAll first
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    void CallStarted(int line, RecordingFormat format, std::span<const std::uint8_t> initialAudio = {}) override;
    void AddAudio(int line, std::span<const std::uint8_t> bytes) override;
    void AddFrame(int line, std::uint8_t channel1, std::uint8_t channel2) override;
    void FlushRecordings() override;
    void FlushIfDue() override;
    // The once-a-second write of one line only (the ZK readers write the two
    // pairs of a port together, when a pair has a second of audio pending; a
    // network call writes each of its lines when a second of both directions
    // is complete);
    // its pending audio is dropped from the ring either way.
    void FlushLine(int line) override;
    // AddAudio then FlushLine, the same bytes in the file, but written
    // straight from `bytes` when nothing waits in the ring (a network
    // call's second: no copy through the ring).
    void WriteNow(int line, std::span<const std::uint8_t> bytes);
    void CallEnded(int line) override;
    void FinishAll() override;
    bool IsRecording(int line) const override;

    // The current file of `line` (empty when it never recorded).
    std::filesystem::path FilePath(int line) const;
    // Audio bytes of the current call of `line`.
    std::uint64_t ByteCounter(int line) const;

    const std::string& deviceId() const { return settings_.deviceId; }
    const std::filesystem::path& tempData() const { return tempData_; }

private:
    struct LineRecording;

    LineRecording* Find(int line);
    const LineRecording* Find(int line) const;
    void Store(LineRecording& rec, std::span<const std::uint8_t> bytes);
    // Appends the pending audio and rewrites the header; false when the file
    // did not open.
    bool WritePending(LineRecording& rec);
    // Appends `first` then `second` and rewrites the header; false when the
    // file did not open.
    bool Append(LineRecording& rec, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
    // Keeps `file` open as the recording's file, with its identity.
    void Keep(LineRecording& rec, qv::platform::File file);
    // The kept file while the recording's name still names it, else the
    // file of that name opened (and kept); null when none opens.
    qv::platform::File* CurrentFile(LineRecording& rec);
    // WritePending, with the audio it could not write taken off the counter.
    void WriteSecond(LineRecording& rec);
    void Log(const std::string& message) const;

    RecorderSettings settings_;
    qv::platform::Clock& clock_;
    std::filesystem::path tempData_;
    qv::ServiceLog log_;
    TempDataLosses& losses_;
    std::vector<std::unique_ptr<LineRecording>> lines_;
    std::array<LineRecording*, 100> byField_{};
    std::int64_t lastFlushMs_ = 0;
};

}  // namespace qvservice::recording
