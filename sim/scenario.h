// Scenario files of the recorder simulator (format in docs/simulator.md):
// per device, timed events on its lines (calls with their audio, hang-ups,
// rings) and on the device (signal loss, framing slips, unplug, replug).
// Parsing checks everything up front; an error names the file, the line and
// the field.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sim/audio.h"
#include "sim/line_signals.h"
#include "sim/framing/framer.h"

namespace qvsim {

enum class EventType { Call, Hangup, Ring, RingOff, SignalOff, SignalOn, Slip, Unplug, Replug, End, Setup, CallerId, Dtmf };

struct Event {
    double time = 0;  // seconds of scenario time
    EventType type = EventType::End;
    int line = 0;     // 1-based, for line events
    AudioSource channel1, channel2;  // Call
    int count = 0;    // Slip: bytes dropped; Setup: D-channel direction (1 or 2)
    std::string calling, called;  // Setup: the numbers of the call set-up
    LineSignal signal;    // CallerId, Dtmf: the samples played on the line
    std::string text;     // CallerId: number, name, standard; Dtmf: the keys (for the log)
    std::string where;  // "file:line" for the log
};

// The kinds that answer a DeviceQuery over USB.
constexpr bool AnswersQueries(Kind kind) { return kind == Kind::ZSX || kind == Kind::ZKX || kind == Kind::ZM4; }

// What a ZSX or ZKX recorder answers to a DeviceQuery: the 27 bytes after "ANS"
// (MAC, IPv4, receiver MAC and IPv4, checksum, ports, mode); a ZM4 answers
// 32, `tail` being its bytes 27..31 (28..31 its offset).
struct DeviceAnswerScript {
    bool answers = true;  // false: the device never answers
    std::array<std::uint8_t, 27> bytes{0x00, 0x4B, 0x4F, 0x4C, 0x56, 0x01, 192, 168, 0, 20,
                                       0x00, 0x4B, 0x4F, 0x4C, 0x56, 0x02, 192, 168, 0, 10,
                                       0x00, 0x00, 0x13, 0x88, 0x13, 0x89, 1};
    std::array<std::uint8_t, 5> tail{};
};

// The bytes after "ANS" a device of `kind` sends.
std::vector<std::uint8_t> AnswerBytes(Kind kind, const DeviceAnswerScript& answer);

struct DeviceScenario {
    std::string serial;
    Kind kind = Kind::None;
    FramerOptions options;
    DeviceAnswerScript answer;
    std::vector<Event> events;  // in time order
    std::string where;
};

struct Scenario {
    std::vector<DeviceScenario> devices;
    std::filesystem::path logPath;  // empty: standard output
};

// `name` is used in messages; relative WAV and log paths are taken from `baseFolder`.
qv::Result<Scenario> ParseScenario(const std::string& text, const std::string& name,
                                   const std::filesystem::path& baseFolder);
qv::Result<Scenario> LoadScenario(const std::filesystem::path& path);

// Seconds of scenario time after which every event has played.
double ScenarioEnd(const Scenario& scenario);

}  // namespace qvsim
