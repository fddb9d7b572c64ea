// Shared set-up of the ZM reader tests: a DataFolder with a ZM
// DeviceSlotFile whose record 0 belongs to the device under test, the web
// server and service folders for the number files, a manual clock, the
// hand-over thread, and helpers that play a simulator scenario into the
// reader frame by frame (the clock moving with the stream) and read what
// the reader wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "common/wav_header.h"
#include "platform/clock/clock.h"
#include "service/capture/readers/zm/zm_reader.h"
#include "service/capture/recording/hand_over.h"
#include "sim/device_sim.h"
#include "sim/framing/zm_framer.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "tests/service/readers/analogue_fixture.h"
#include "tests/service/readers/e1_fixture.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::readers::test {

inline constexpr const char* kZmId = "KOLVEN_ZM000001";

// One handed-over recording: its line and its audio after the 44-byte header.
using ZmRecording = AnalogueRecording;

// A file the reader wrote into the web-server folder (all kinds) or the
// service folder (numbers only): name and content.

class ZmTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(DataFolder() / "TempData");
        fs::create_directories(HttpFolder());
        fs::create_directories(ServiceFolder());
        qv::test::WriteFileBytes(DataFolder() / "ZM", qv::NewSlotFileContent(qv::SlotFileKind::ZM));
        WriteSlot([&](qv::DeviceSlotFile& f) {
            ASSERT_TRUE(f.WriteText(0, qv::SlotField::DeviceId, 0, kZmId));
            ASSERT_TRUE(f.WriteText(1, qv::SlotField::DeviceId, 0, "KOLVEN_ZM000002"));
        });
        context_ = MakeContext(kZmId, 0);
    }

    ReaderContext MakeContext(const std::string& id, std::uint32_t slot) {
        ReaderContext c;
        c.deviceId = id;
        c.kind = qv::DeviceKind::ZM;
        c.dataFolder = DataFolder();
        c.httpFolder = HttpFolder();
        c.serviceFolder = ServiceFolder();
        c.slot = slot;
        c.clock = &clock_;
        c.handOver = &handOver_;
        c.host = &host_;
        return c;
    }

    fs::path DataFolder() const { return root_.path() / "QVManager"; }
    fs::path HttpFolder() const { return root_.path() / "QVHttpServer"; }
    fs::path ServiceFolder() const { return root_.path() / "QVService"; }
    fs::path TempData() const { return DataFolder() / "TempData"; }

    void WriteSlot(const std::function<void(qv::DeviceSlotFile&)>& change) {
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        change(*f);
    }
    void NameLines(std::initializer_list<int> lines, std::uint32_t record = 0) {
        WriteSlot([&](qv::DeviceSlotFile& f) {
            for (int line : lines)
                ASSERT_TRUE(f.WriteText(record, qv::SlotField::LineName, static_cast<std::uint32_t>(line - 1),
                                        "Line " + std::to_string(line)));
        });
    }
    std::uint8_t Quality(std::uint32_t record = 0) {
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Read);
        return f ? f->ReadByte(record, qv::SlotField::SyncQuality).value_or(0) : 0;
    }
    void SetQuality(std::uint8_t value, std::uint32_t record = 0) {
        WriteSlot([&](qv::DeviceSlotFile& f) { ASSERT_TRUE(f.WriteByte(record, qv::SlotField::SyncQuality, 0, value)); });
    }

    std::unique_ptr<TGetZMThread> MakeReader(int numberSource = 0) {
        context_.numberSource = numberSource;
        return std::make_unique<TGetZMThread>(context_, nullptr);
    }

    // Plays the first device of a scenario file into `reader`: each 32 ms
    // frame's bytes, with the clock moved on by 32 ms, cut into reads of
    // `readSize` bytes (0: one read per frame).
    void Play(TGetZMThread& reader, const std::string& scenarioFile, double upTo = 0, std::size_t readSize = 0) {
        auto scenario = qvsim::LoadScenario(qv::test::SourcePath(scenarioFile));
        ASSERT_TRUE(scenario) << scenario.error().message;
        PlayDevice(reader, scenario->devices.at(0), upTo > 0 ? upTo : qvsim::ScenarioEnd(*scenario), readSize);
    }
    void PlayText(TGetZMThread& reader, const std::string& text, double upTo, std::size_t readSize = 0) {
        auto scenario = qvsim::ParseScenario(text, "test.scn", root_.path());
        ASSERT_TRUE(scenario) << scenario.error().message;
        PlayDevice(reader, scenario->devices.at(0), upTo, readSize);
    }
    void PlayDevice(TGetZMThread& reader, const qvsim::DeviceScenario& device, double upTo, std::size_t readSize) {
        qvsim::SimLog log;
        ASSERT_TRUE(log.OpenFile("/dev/null"));
        qvsim::DeviceSim sim(device, std::make_unique<qvsim::ZmFramer>(), log);
        std::vector<std::uint8_t> carry;
        for (int frame = 1; frame * 0.032 <= upTo + 1e-9; ++frame) {
            std::vector<std::uint8_t> bytes;
            sim.Advance(frame * 0.032, bytes);
            if (readSize == 0) {
                reader.ProcessBytes(bytes);
            } else {
                carry.insert(carry.end(), bytes.begin(), bytes.end());
                std::size_t at = 0;
                for (; carry.size() - at >= readSize; at += readSize)
                    reader.ProcessBytes(std::span<const std::uint8_t>(carry.data() + at, readSize));
                carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(at));
            }
            clock_.Advance(32);
        }
    }

    // Handed-over recordings in name order; each header must match its file.
    std::vector<ZmRecording> Recordings() { return HandedOverPcmRecordings(handOver_, TempData()); }

    // Files of a folder whose names start with `prefix`, in the order they
    // were written.
    static std::vector<EventFile> Events(const fs::path& folder, const std::string& prefix) {
        return EventFilesInWrittenOrder(folder, prefix);
    }
    // The texts of the number files of one line number (1..4), in order:
    // "i4951234567", "o", "o1", ...
    std::vector<std::string> NumberTexts(int lineNumber, const fs::path& folder) {
        std::vector<std::string> texts;
        for (const auto& f : Events(folder, std::string("numberzm") + kZmId + std::to_string(lineNumber))) {
            EXPECT_FALSE(f.content.empty());
            if (f.content.empty()) continue;
            EXPECT_EQ(static_cast<std::size_t>(static_cast<std::uint8_t>(f.content[0])), f.content.size() - 1) << f.name;
            texts.push_back(f.content.substr(1));
        }
        return texts;
    }
    std::size_t RingFiles(int lineIndex) {
        return Events(HttpFolder(), std::string("iumberzm") + kZmId + std::to_string(lineIndex)).size();
    }
    std::size_t LineEndFiles(int lineIndex) {
        return Events(HttpFolder(), std::string("mumberzm") + kZmId + std::to_string(lineIndex)).size();
    }
    std::string Log() { return qv::test::ReadFileBytes(DataFolder() / "QVService.log"); }

    qv::test::TempFolder root_{"qv-zm"};
    qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Advances, 0, 1710666900};
    recording::RenFileThread handOver_;
    NoHost host_;
    ReaderContext context_;
};

}  // namespace qvservice::readers::test
