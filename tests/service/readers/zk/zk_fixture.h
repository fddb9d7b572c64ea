// Shared set-up of the ZK reader tests: the E1 reader set-up (DataFolder,
// manual clock, hand-over) with a ZK DeviceSlotFile whose record 0 belongs
// to the device under test, and a device played by the simulator's own
// device model (qvsim's DeviceSim): its reads return what the modelled
// recorder sent meanwhile (at most one second of it per read, the read
// time-out), it answers the host's writes as the simulator does, and it is
// unplugged once its scenario has played.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/audio.h"
#include "sim/device_sim.h"
#include "sim/framing/alaw.h"
#include "sim/framing/zk_framer.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "tests/service/readers/e1_fixture.h"

namespace qvservice::readers::test {

class SimDevice final : public ftdi::FtdiDevice {
public:
    // Scenario time per read at most (the read time-out) and per step.
    static constexpr double kReadTimeout = 1.0;
    static constexpr double kStep = 0.001;

    SimDevice(const qvsim::DeviceScenario& scenario, qv::platform::ManualClock* clock)
        : sim_(scenario, std::move(*qvsim::MakeFramer(scenario.kind, scenario.options)), log_), clock_(clock) {
        (void)log_.OpenFile("/dev/null");
    }

    std::vector<Bytes> writes;
    std::vector<std::size_t> readSizes;
    // Called before each read with the scenario time.
    std::function<void(double)> onRead;
    bool closed = false;
    int resets = 0;
    double now() const { return now_; }

    ftdi::ReadResult Read(std::span<std::uint8_t> buffer) override {
        readSizes.push_back(buffer.size());
        if (onRead) onRead(now_);
        const double until = now_ + kReadTimeout;
        while (!gone_ && pending_.size() < buffer.size() && now_ < until) {
            now_ += kStep;
            if (clock_) clock_->Advance(1);
            if (auto plug = sim_.Advance(now_, pending_); plug == qvsim::EventType::Unplug) gone_ = true;
            if (sim_.Finished() && now_ > end_) gone_ = true;
        }
        const std::size_t n = std::min(buffer.size(), pending_.size());
        std::copy_n(pending_.begin(), n, buffer.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        if (n == 0 && gone_) return {ftdi::FtStatus::IoError, 0, 0};
        return {ftdi::FtStatus::Ok, n, 0};
    }
    ftdi::WriteResult Write(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        sim_.HostWrote(bytes.data(), bytes.size(), now_);
        return {ftdi::FtStatus::Ok, bytes.size()};
    }
    ftdi::FtStatus SetBaudRate(std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetDataCharacteristics(ftdi::WordLength, ftdi::StopBits, ftdi::Parity) override {
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetUsbParameters(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus ResetDevice() override {
        ++resets;
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus Purge(bool, bool) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Close() override {
        closed = true;
        return ftdi::FtStatus::Ok;
    }
    const std::string& serial() const override { return sim_.serial(); }

    void SetEnd(double end) { end_ = end; }

private:
    qvsim::SimLog log_;
    qvsim::DeviceSim sim_;
    qv::platform::ManualClock* clock_;
    Bytes pending_;
    double now_ = 0;
    double end_ = 0;
    bool gone_ = false;
};

class ZkTest : public E1Test {
protected:
    explicit ZkTest(std::string deviceId) : E1Test(std::move(deviceId)) {}

    void SetUp() override {
        E1Test::SetUp();
        qv::test::WriteFileBytes(DataFolder() / "ZK", qv::NewSlotFileContent(qv::SlotFileKind::ZK));
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZK, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, qv::SlotField::DeviceId, 0, deviceId_));
        ASSERT_TRUE(f->WriteByte(0, qv::SlotField::Presence, 0, '+'));
        context_.kind = deviceId_[10] == 'X' ? qv::DeviceKind::ZKX : qv::DeviceKind::ZK;
    }

    std::uint8_t ZkPresence() {
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZK, qv::DeviceSlotFile::Access::Read);
        return f ? f->ReadByte(0, qv::SlotField::Presence).value_or(0) : 0;
    }

    static qvsim::Scenario Parse(const std::string& text) {
        auto s = qvsim::ParseScenario(text, "test.scn", qv::test::SourcePath("sim/scenarios"));
        EXPECT_TRUE(s) << s.error().message;
        return s ? *s : qvsim::Scenario{};
    }
    static qvsim::Scenario Load(const std::string& file) {
        auto s = qvsim::LoadScenario(qv::test::SourcePath(file));
        EXPECT_TRUE(s) << s.error().message;
        return s ? *s : qvsim::Scenario{};
    }

    std::unique_ptr<SimDevice> Device(const qvsim::Scenario& scenario) {
        auto d = std::make_unique<SimDevice>(scenario.devices.at(0), &clock_);
        d->SetEnd(qvsim::ScenarioEnd(scenario));
        return d;
    }

    // The whole stream the scenario's first device sends (no host commands).
    static Bytes StreamOf(const qvsim::Scenario& scenario) {
        qvsim::SimLog log;
        (void)log.OpenFile("/dev/null");
        const auto& device = scenario.devices.at(0);
        qvsim::DeviceSim sim(device, std::move(*qvsim::MakeFramer(device.kind, device.options)), log);
        Bytes stream;
        while (!sim.Finished()) sim.Advance(qvsim::ScenarioEnd(scenario) + 0.001, stream);
        return stream;
    }

    struct Call {
        int line = 0;  // scenario line 1..8
        qvsim::AudioSource channel[2];
        std::size_t samples = 0;  // from the call to its hang-up
        int Field() const { return qvsim::ZkPortOfLine(line) * 10 + qvsim::ZkPairOfLine(line); }
    };
    static std::vector<Call> CallsOf(const qvsim::Scenario& scenario) {
        std::vector<Call> calls;
        for (const auto& e : scenario.devices.at(0).events) {
            const auto at = static_cast<std::size_t>(std::llround(e.time * 8000));
            if (e.type == qvsim::EventType::Call) calls.push_back({e.line, {e.channel1, e.channel2}, at});
            if (e.type == qvsim::EventType::Hangup)
                for (auto& c : calls)
                    if (c.line == e.line) c.samples = at - c.samples;
        }
        return calls;
    }

    // One recording of a call: per channel, the call's samples from one start
    // in 32..60 (the 33rd active sample, later when the call's first samples
    // encode as idle bytes) to the hang-up, then the idle bytes D5 until the
    // 16383rd idle sample in a row, which ends the recording and is not
    // stored (16382 of them, a few less when the call's last samples are
    // idle bytes already).
    static void ExpectCallAudio(const Bytes& audio, const Call& call) {
        ASSERT_EQ(audio.size() % 2, 0u);
        const std::size_t frames = audio.size() / 2;
        auto matches = [&](std::size_t start) {
            for (std::size_t k = 0; k < frames; ++k) {
                const std::size_t n = start + k;
                for (int ch = 0; ch < 2; ++ch) {
                    const std::uint8_t want =
                        n < call.samples
                            ? qvsim::ZkDataByte(qvsim::LinearToAlaw(qvsim::SampleAt(call.channel[ch], n)))
                            : qvsim::kZkIdleByte;
                    if (audio[2 * k + static_cast<std::size_t>(ch)] != want) return false;
                }
            }
            return true;
        };
        for (std::size_t start = 32; start <= 60; ++start) {
            if (start + frames < call.samples) continue;
            const std::size_t tail = start + frames - call.samples;
            if (tail > 16382 || tail < 16370) continue;
            if (matches(start)) return;
        }
        ADD_FAILURE() << "line field " << call.Field() << ": " << frames
                      << " sample pairs that are not the call's audio from a start in 32..60 and its idle tail";
    }
};
}  // namespace qvservice::readers::test
