// Scenario files of the recorder simulator (format in docs/simulator.md):
// per device, timed events on its lines (calls with their audio, hang-ups,
// rings) and on the device (signal loss, framing slips, unplug, replug).
// Parsing checks everything up front; an error names the file, the line and
// the field.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sim/audio.h"
#include "sim/framing/framer.h"

namespace qvsim {

enum class EventType { Call, Hangup, Ring, RingOff, SignalOff, SignalOn, Slip, Unplug, Replug, End };

struct Event {
    double time = 0;  // seconds of scenario time
    EventType type = EventType::End;
    int line = 0;     // 1-based, for line events
    AudioSource channel1, channel2;  // Call
    int count = 0;    // Slip: bytes dropped
    std::string where;  // "file:line" for the log
};

struct DeviceScenario {
    std::string serial;
    Kind kind = Kind::None;
    FramerOptions options;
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
