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
#include "sim/framing/z1w_frames.h"

namespace qvsim {

enum class EventType { Call, Hangup, Ring, RingOff, SignalOff, SignalOn, Slip, Unplug, Replug, End, Setup, CallerId, Dtmf, Forward };

struct Event {
    double time = 0;  // seconds of scenario time
    EventType type = EventType::End;
    int line = 0;     // 1-based, for line events
    AudioSource channel1, channel2;  // Call
    int count = 0;    // Slip: bytes dropped; Setup: D-channel direction (1 or 2)
    std::string calling, called;  // Setup: the numbers of the call set-up
    LineSignal signal;    // CallerId, Dtmf: the samples played on the line
    std::string text;     // CallerId: number, name, standard; Dtmf: the keys; Forward: the file
    // Forward: the UDP packets of the capture file in the ZWN's compact form
    // (2 bytes, the UDP header, the payload, the IPv4 source and destination),
    // each with its time from the file's first frame.
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<double> packetTimes;
    std::string where;  // "file:line" for the log
};

// The kinds that answer a DeviceQuery over USB.
constexpr bool AnswersQueries(Kind kind) { return kind == Kind::ZSX || kind == Kind::ZKX || kind == Kind::ZM4; }

// The kinds attached to the USB bus (a socket in the bus folder); a Z1W is
// reached over Ethernet only.
constexpr bool OnUsb(Kind kind) { return kind != Kind::Z1W; }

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
// What a ZWN answers to its QUERY: the 241 bytes after "ANS" (hardware
// address 0-5, its IPv4 address 6-9, mode 20); made from the serial's
// device number, mode 1 and 192.168.0.30 unless the scenario says otherwise.
inline constexpr std::size_t kZwnAnswerSize = 241;
std::vector<std::uint8_t> DefaultZwnAnswer(const std::string& serial);

// A Z1W's settings: hardware address "Z1WK" and the serial's device number
// (digits 11 to 14) in two bytes, IPv4 192.168.0.40 unless the scenario
// says otherwise, the recorder's defaults elsewhere.
net::Z1wSettings DefaultZ1wSettings(const std::string& serial);

struct DeviceScenario {
    std::string serial;
    Kind kind = Kind::None;
    FramerOptions options;
    DeviceAnswerScript answer;
    std::vector<std::uint8_t> zwnAnswer;  // ZWN only
    net::Z1wSettings z1wSettings{};       // Z1W only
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
