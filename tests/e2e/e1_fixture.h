// Shared set-up of the E1 end-to-end tests: qvservice with stub server
// programs reading recorders that qvsim plays from a scenario, the ZS
// DeviceSlotFile prepared for the recorder, and the expected line audio
// computed from the same scenario with the simulator's own sources.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "common/wav_header.h"
#include "platform/process/process.h"
#include "sim/audio.h"
#include "sim/framing/alaw.h"
#include "sim/framing/zs_framer.h"
#include "sim/scenario.h"
#include "tests/e2e/service_fixture.h"

namespace qv::test {

using Bytes = std::vector<std::uint8_t>;

// The RTP payloads of sip-call.pcap's call, per direction in packet order:
// direction 0 from the port of the first RTP packet (the caller's 8000),
// read from the capture file itself (pcap records of Ethernet, IPv4, UDP).
inline std::array<std::string, 2> SipCallPayloads() {
    const std::string pcap = ReadFileBytes(SourcePath("sim/scenarios/sip-call.pcap"));
    std::array<std::string, 2> payloads;
    int firstPort = -1;
    auto u16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<std::uint8_t>(pcap[at]) << 8 | static_cast<std::uint8_t>(pcap[at + 1]));
    };
    for (std::size_t at = 24; at + 16 <= pcap.size();) {
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<std::uint8_t>(pcap[at + 8 + static_cast<std::size_t>(i)]);
        const std::size_t frame = at + 16;
        at = frame + length;
        if (at > pcap.size() || length < 14 + 20 + 8) break;
        const std::size_t udp = frame + 14 + (static_cast<std::uint8_t>(pcap[frame + 14]) & 0x0F) * 4u;
        const int source = u16(udp), udpLength = u16(udp + 4);
        if (source == 5060 || udpLength < 8 + 12) continue;  // signalling
        if (firstPort < 0) firstPort = source;
        payloads[source == firstPort ? 0 : 1] += pcap.substr(udp + 8 + 12, static_cast<std::size_t>(udpLength - 8 - 12));
    }
    return payloads;
}

// A recording of sip-call.pcap's call: a network recording holding its two
// seconds each way, every byte as the call's RTP packets carried it (tones
// that change from packet to packet, so a byte out of place shows).
inline void ExpectSipCallAudio(const std::string& wav) {
    ASSERT_GT(wav.size(), kNetworkWavHeaderSize);
    std::string channel[2];
    for (std::size_t k = kNetworkWavHeaderSize; k < wav.size(); ++k) channel[(k - kNetworkWavHeaderSize) % 2] += wav[k];
    const auto sent = SipCallPayloads();
    ASSERT_EQ(sent[0].size(), 16000u);
    ASSERT_EQ(sent[1].size(), 16000u);
    ASSERT_NE(sent[0], sent[1]);
    // No byte printed on failure.
    EXPECT_EQ(channel[0].size(), 16000u);
    EXPECT_EQ(channel[1].size(), 16000u);
    EXPECT_TRUE(channel[0] == sent[0]);
    EXPECT_TRUE(channel[1] == sent[1]);
}

class E1ServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        InstallStub("qvmanager");
        InstallStub("qvhttp");
        bus_ = root_.root() / "bus";
    }
    void TearDown() override {
        sim_ = {};
        ServiceTest::TearDown();
    }

    // Record 0 of the ZS file for `deviceId`: named lines, idle bytes.
    void PrepareSlot(const std::string& deviceId, std::initializer_list<int> lines, std::uint8_t idle1,
                     std::uint8_t idle2) {
        auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->WriteText(0, SlotField::DeviceId, 0, deviceId));
        for (int line : lines)
            ASSERT_TRUE(f->WriteText(0, SlotField::LineName, static_cast<std::uint32_t>(line - 1), "L" + std::to_string(line)));
        ASSERT_TRUE(f->WriteByte(0, SlotField::IdleByte1, 0, idle1));
        ASSERT_TRUE(f->WriteByte(0, SlotField::IdleByte2, 0, idle2));
    }
    std::uint8_t SlotByte(SlotField field) {
        auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Read);
        return f ? f->ReadByte(0, field).value_or(0) : 0;
    }
    void WriteSlotByte(SlotField field, std::uint8_t value) {
        auto f = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f && f->WriteByte(0, field, 0, value));
    }

    // qvsim on the bus folder (the scenario clock starts at the reader's open), then qvservice.
    void StartWithScenario(const std::string& scenario) { StartSimAndService({bus_.string(), SourcePath(scenario).string()}); }
    // qvsim with `simArgs` after its log option, then qvservice on its bus.
    void StartSimAndService(const std::vector<std::string>& simArgs) {
        platform::SpawnOptions options;
        options.args = {"--start-on-open", "--log", (root_.root() / "sim.log").string()};
        options.args.insert(options.args.end(), simArgs.begin(), simArgs.end());
        options.stdoutPath = (root_.root() / "sim.out").string();
        options.stderrPath = (root_.root() / "sim.err").string();
        auto pid = platform::SpawnProcess(BuiltProgram("qvsim").string(), options);
        ASSERT_TRUE(pid);
        sim_ = ChildProcess(*pid);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_) && !fs::is_empty(bus_); }, kPatience));
        const std::size_t before = Count("QVService запущен");
        service_ = root_.Start("qvservice", {}, {{"QV_FTDI_SIM", bus_.string()}});
        ASSERT_TRUE(WaitUntil([&] { return Count("QVService запущен") > before || !service_.running(); }, kPatience))
            << Log();
        ASSERT_TRUE(service_.running()) << ReadFileBytes(root_.root() / "qvservice.out");
    }
    std::string SimLog() const { return ReadFileBytes(root_.root() / "sim.log"); }

    // Contents of the event files prefix + DeviceId + digit + counter in
    // `folder`, in counter order.
    static std::vector<std::string> EventFiles(const fs::path& folder, const std::string& prefix,
                                               const std::string& deviceId, int digit) {
        std::vector<std::pair<int, std::string>> found;
        const std::string start = prefix + deviceId + std::to_string(digit);
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(start, 0) == 0) found.emplace_back(std::stoi(name.substr(24)), ReadFileBytes(e.path()));
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    }
    // "numberzm" contents of line `lineNumber` as "i4951234567", "o1", ...
    // (the length byte checked).
    static std::vector<std::string> NumberTexts(const fs::path& folder, const std::string& deviceId, int lineNumber) {
        std::vector<std::string> texts;
        for (const auto& c : EventFiles(folder, "numberzm", deviceId, lineNumber)) {
            EXPECT_EQ(c.empty() ? 0u : static_cast<std::size_t>(static_cast<std::uint8_t>(c[0])), c.size() - 1);
            texts.push_back(c.substr(1));
        }
        return texts;
    }

    // Handed-over recordings in TempData, by line, in name order; waits for `count`.
    std::map<int, std::vector<Bytes>> WaitForRecordings(std::size_t count) {
        auto handedOver = [&] {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(root_.TempData()))
                if (e.path().filename().string()[0] == '0') files.push_back(e.path());
            std::sort(files.begin(), files.end());
            return files;
        };
        EXPECT_TRUE(WaitUntil([&] { return handedOver().size() >= count; }, std::chrono::seconds(120)))
            << Log() << SimLog();
        std::map<int, std::vector<Bytes>> byLine;
        for (const auto& path : handedOver()) {
            const std::string bytes = ReadFileBytes(path);
            const std::string name = path.filename().string();
            EXPECT_GE(bytes.size(), kAlawWavHeaderSize);
            EXPECT_EQ(bytes.substr(0, kAlawWavHeaderSize), AlawHeader(static_cast<std::uint32_t>(bytes.size() - kAlawWavHeaderSize)))
                << name;
            byLine[std::stoi(name.substr(name.rfind(" - ") + 3))].emplace_back(bytes.begin() + kAlawWavHeaderSize, bytes.end());
        }
        return byLine;
    }

    struct ScenarioCall {
        int line;
        qvsim::AudioSource channel[2];
        std::size_t frames;  // from call to hang-up
    };
    static std::vector<ScenarioCall> CallsOf(const std::string& scenario) {
        auto parsed = qvsim::LoadScenario(SourcePath(scenario));
        EXPECT_TRUE(parsed) << parsed.error().message;
        std::vector<ScenarioCall> calls;
        if (!parsed) return calls;
        for (const auto& e : parsed->devices[0].events) {
            if (e.type == qvsim::EventType::Call) calls.push_back({e.line, {e.channel1, e.channel2}, static_cast<std::size_t>(e.time * 8000)});
            if (e.type == qvsim::EventType::Hangup)
                for (auto& c : calls)
                    if (c.line == e.line) c.frames = static_cast<std::size_t>(e.time * 8000) - c.frames;
        }
        return calls;
    }

    // Checks one channel of a recording: the call's samples from some start
    // in [firstFrom, firstTo] up to the hang-up, then only idle bytes.
    static void ExpectChannel(const Bytes& audio, int channel, const ScenarioCall& call, std::size_t firstFrom,
                              std::size_t firstTo, std::uint8_t idle, std::size_t idleFrames) {
        std::vector<std::uint8_t> got;
        for (std::size_t i = static_cast<std::size_t>(channel); i < audio.size(); i += 2) got.push_back(audio[i]);
        auto sample = [&](std::size_t n) {
            return qvsim::ZsDataByte(qvsim::LinearToAlaw(qvsim::SampleAt(call.channel[channel], n)));
        };
        for (std::size_t start = firstFrom; start <= firstTo; ++start) {
            if (got.size() != call.frames - start + idleFrames) continue;
            bool same = true;
            for (std::size_t k = 0; k < got.size() && same; ++k)
                same = got[k] == (start + k < call.frames ? sample(start + k) : idle);
            if (same) return;  // the recording holds exactly the call's audio and the idle tail
        }
        ADD_FAILURE() << "line " << call.line << " channel " << channel + 1 << ": " << got.size()
                      << " samples that are not the scenario's audio from a start in " << firstFrom << ".." << firstTo;
    }

    fs::path bus_;
    ChildProcess sim_;
};

}  // namespace qv::test
