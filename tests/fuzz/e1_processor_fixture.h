// The set-up the E1 line-processor targets share: a DataFolder whose ZS
// DeviceSlotFile gives the device under test record 0, with the idle bytes,
// learn request and named lines the input's header asks for; a manual clock;
// the hand-over thread. After each input the recordings are finished and
// checked: every file left in TempData is handed over ("0" name) and its WAV
// header sizes match its length; every DChannelFile parses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/dchannel_file.h"
#include "common/device_slot_file.h"
#include "common/wav_header.h"
#include "platform/clock/clock.h"
#include "service/capture/readers/zs/zs_slot.h"
#include "service/capture/recording/device_loss.h"
#include "service/capture/recording/hand_over.h"
#include "tests/fuzz/fuzz_support.h"

namespace qvfuzz {

// Header of a processor input: flags (bit 0 learn request), the two idle
// bytes, a 32-bit mask of named lines, a chunk-size byte; then the stream.
struct E1Header {
    bool learn = false;
    std::uint8_t idle1 = 0, idle2 = 0;
    std::uint32_t lines = 0;
    std::uint8_t chunk = 0;
    static constexpr std::size_t kSize = 8;
    static E1Header Take(Input& in) {
        E1Header h;
        h.learn = in.Byte() & 1;
        h.idle1 = in.Byte();
        h.idle2 = in.Byte();
        h.lines = in.Word() | static_cast<std::uint32_t>(in.Word()) << 16;
        h.chunk = in.Byte();
        return h;
    }
};

// What the targets count over a whole run, printed at exit to show which
// deep paths the inputs reached.
struct Reached {
    unsigned long inputs = 0, recordings = 0, dchannelFiles = 0, learnedPatterns = 0;
    ~Reached() {
        std::fprintf(stderr, "reached: %lu inputs, %lu recordings, %lu DChannelFiles, %lu learned idle patterns\n",
                     inputs, recordings, dchannelFiles, learnedPatterns);
    }
};

class NoHost final : public qvservice::recording::DeviceHost {
public:
    bool IsAttached(std::string_view) override { return false; }
    bool NewerReaderRuns(std::string_view, std::uint64_t) override { return false; }
    bool TakeRestartTicket(std::string_view) override { return false; }
    void SetUsbPortState(std::string_view, int) override {}
};

class E1Fixture {
public:
    explicit E1Fixture(const char* target, std::string deviceId)
        : deviceId_(std::move(deviceId)), root_(Scratch(target)) {
        fs::create_directories(TempData());
        fs::create_directories(ServiceFolder());
    }

    fs::path DataFolder() const { return root_ / "QVManager"; }
    fs::path ServiceFolder() const { return root_ / "QVService"; }
    fs::path TempData() const { return DataFolder() / "TempData"; }
    const std::string& deviceId() const { return deviceId_; }

    void Prepare(const E1Header& h) {
        WriteFile(DataFolder() / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        Check(f.has_value());
        Check(f->WriteText(0, qv::SlotField::DeviceId, 0, deviceId_).has_value());
        Check(f->WriteByte(0, qv::SlotField::IdleByte1, 0, h.idle1).has_value());
        Check(f->WriteByte(0, qv::SlotField::IdleByte2, 0, h.idle2).has_value());
        Check(f->WriteByte(0, qv::SlotField::LearnRequest, 0, h.learn ? '+' : '-').has_value());
        for (std::uint32_t line = 0; line < 30; ++line)
            if (h.lines >> line & 1) Check(f->WriteText(0, qv::SlotField::LineName, line, "L" + std::to_string(line + 1)).has_value());
        ++reached_.inputs;
    }

    // After the processor is gone: the checks, then an empty folder for the next input.
    void Collect() {
        Check(handOver_.Drain(std::chrono::seconds(20)));
        for (const auto& e : fs::directory_iterator(TempData())) {
            const std::string name = e.path().filename().string();
            Check(name[0] == '0');
            const std::string bytes = ReadFile(e.path());
            const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            const auto header = qv::ParseWavHeader(span);
            Check(header.has_value() && header->headerSize + header->dataSize == bytes.size());
            ++reached_.recordings;
        }
        for (const auto& e : fs::directory_iterator(ServiceFolder())) {
            if (e.path().filename().string().starts_with("dch")) {
                const std::string bytes = ReadFile(e.path());
                const auto report = qv::ParseDChannelFile(bytes);
                Check(report.has_value() && qv::BuildDChannelFile(*report) == bytes);
                ++reached_.dchannelFiles;
            }
        }
        const fs::path learned = qvservice::readers::IdlePatternFilePath(DataFolder(), deviceId_);
        if (fs::exists(learned)) {
            Check(fs::file_size(learned) == 2);
            ++reached_.learnedPatterns;
        }
        Empty(TempData());
        Empty(ServiceFolder());
        std::error_code ec;
        fs::remove(learned, ec);
        fs::remove(DataFolder() / "QVService.log", ec);
    }

    qv::platform::ManualClock clock{qv::platform::ManualClock::SleepMode::Advances, 0, 1710666900};
    qvservice::recording::RenFileThread handOver;
    NoHost host;

private:
    std::string deviceId_;
    fs::path root_;
    qvservice::recording::RenFileThread& handOver_ = handOver;
    Reached reached_;
};

}  // namespace qvfuzz
