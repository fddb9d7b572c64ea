// Shared set-up of the ZM4 tests: a DataFolder with a ZM DeviceSlotFile
// whose record 0 belongs to the device under test, the web-server and
// service folders for the number files, a manual clock, the hand-over
// thread, a device that records what the processor writes, and helpers that
// play a simulator scenario into a reader in 165-byte reads (the clock moving
// 5 ms per frame) and read what was written.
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
#include "service/capture/readers/zm4/zm4_reader.h"
#include "service/capture/recording/hand_over.h"
#include "sim/device_sim.h"
#include "sim/framing/zm4_framer.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "tests/service/readers/analogue_fixture.h"
#include "tests/service/readers/e1_fixture.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::readers::test {

inline constexpr const char* kZm4Id = "KOLVEN_ZM400001";
inline constexpr const char* kZm4Scenario = "sim/scenarios/zm4-calls.scn";

using Zm4Recording = AnalogueRecording;

// Announcement frames as the processor hands them on.
class RecordingPort final : public AnnouncementPort {
public:
    bool idle = true;
    std::vector<Bytes> sent;
    bool IsIdle() override { return idle; }
    void Send(std::span<const std::uint8_t> bytes) override { sent.emplace_back(bytes.begin(), bytes.end()); }
};

class Zm4Test : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(DataFolder() / "TempData");
        fs::create_directories(HttpFolder());
        fs::create_directories(ServiceFolder());
        qv::test::WriteFileBytes(DataFolder() / "ZM", qv::NewSlotFileContent(qv::SlotFileKind::ZM));
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, qv::SlotField::DeviceId, 0, kZm4Id));
        context_.deviceId = kZm4Id;
        context_.kind = qv::DeviceKind::ZM4;
        context_.dataFolder = DataFolder();
        context_.httpFolder = HttpFolder();
        context_.serviceFolder = ServiceFolder();
        context_.slot = 0;
        context_.clock = &clock_;
        context_.handOver = &handOver_;
        context_.host = &host_;
    }

    fs::path DataFolder() const { return root_.path() / "QVManager"; }
    fs::path HttpFolder() const { return root_.path() / "QVHttpServer"; }
    fs::path ServiceFolder() const { return root_.path() / "QVService"; }
    fs::path TempData() const { return DataFolder() / "TempData"; }

    Zm4Settings Settings(bool usb = true) const {
        return Zm4Settings{kZm4Id, DataFolder(), HttpFolder(), ServiceFolder(), usb,
                           const_cast<recording::RenFileThread*>(&handOver_), const_cast<qv::platform::ManualClock*>(&clock_)};
    }

    // Plays the first device of a scenario into `reader` in reads of
    // `readSize` bytes (the frames laid end to end), the clock 5 ms on per frame.
    void PlayDevice(GetZM4Thread& reader, const qvsim::DeviceScenario& device, double upTo,
                    std::size_t readSize = kZm4ReadBytes) {
        qvsim::SimLog log;
        ASSERT_TRUE(log.OpenFile("/dev/null"));
        qvsim::DeviceSim sim(device, std::make_unique<qvsim::Zm4Framer>(), log);
        std::vector<std::uint8_t> carry;
        for (long frame = 1; frame * 0.005 <= upTo + 1e-9; ++frame) {
            sim.Advance(static_cast<double>(frame) * 0.005, carry);
            std::size_t at = 0;
            for (; carry.size() - at >= readSize; at += readSize)
                reader.ProcessRead(std::span<const std::uint8_t>(carry.data() + at, readSize));
            carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(at));
            clock_.Advance(5);
        }
    }
    static qvsim::DeviceScenario LoadDevice(const std::string& file = kZm4Scenario) {
        auto scenario = qvsim::LoadScenario(qv::test::SourcePath(file));
        EXPECT_TRUE(scenario) << scenario.error().message;
        return scenario ? scenario->devices.at(0) : qvsim::DeviceScenario{};
    }
    qvsim::DeviceScenario ParseDevice(const std::string& text) {
        auto scenario = qvsim::ParseScenario(text, "test.scn", root_.path());
        EXPECT_TRUE(scenario) << scenario.error().message;
        return scenario ? scenario->devices.at(0) : qvsim::DeviceScenario{};
    }

    // The samples of line `line` (1..4) the scenario's device sends, frame by frame up to `upTo`.
    static Bytes LineStream(const qvsim::DeviceScenario& device, int line, double upTo) {
        qvsim::SimLog log;
        EXPECT_TRUE(log.OpenFile("/dev/null"));
        qvsim::DeviceSim sim(device, std::make_unique<qvsim::Zm4Framer>(), log);
        std::vector<std::uint8_t> all;
        sim.Advance(upTo, all);
        Bytes out;
        for (std::size_t f = 0; f + kZm4ReadBytes <= all.size(); f += kZm4ReadBytes)
            for (std::size_t i = 0; i < 40; ++i) out.push_back(all[f + 4 * i + static_cast<std::size_t>(line - 1)]);
        return out;
    }

    // Handed-over recordings in name order; each header must match its file.
    std::vector<Zm4Recording> Recordings() { return HandedOverPcmRecordings(handOver_, TempData()); }

    // Contents of the files prefix + DeviceId + digit + counter in `folder`,
    // in the order they were written.
    static std::vector<std::string> Files(const fs::path& folder, const std::string& prefix, int digit) {
        std::vector<std::string> out;
        for (auto& f : EventFilesInWrittenOrder(folder, prefix + kZm4Id + std::to_string(digit)))
            out.push_back(std::move(f.content));
        return out;
    }
    static std::vector<std::string> Numbers(const fs::path& folder, int lineNumber) {
        std::vector<std::string> texts;
        for (const auto& c : Files(folder, "numberzm", lineNumber)) {
            EXPECT_EQ(c.empty() ? 0u : static_cast<std::size_t>(static_cast<std::uint8_t>(c[0])), c.size() - 1);
            texts.push_back(c.substr(1));
        }
        return texts;
    }
    std::string Log() { return qv::test::ReadFileBytes(DataFolder() / "QVService.log"); }

    qv::test::TempFolder root_{"qv-zm4"};
    qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Advances, 0, 1710666900};
    recording::RenFileThread handOver_;
    NoHost host_;
    ReaderContext context_;
};

}  // namespace qvservice::readers::test
