// One simulated recorder while a scenario plays: applies its events in time
// order to its line states and produces its byte stream frame by frame
// through the kind's framer. Plug events stop the production so the server
// can act on them between the bytes before and after.
//
// A ZSX also carries its D-channel (call set-ups queued by setup events, one
// HDLC encoder per direction); a ZSX or a ZKX answers the host: a DeviceQuery
// (06 05 04 03 02 01 "QUE") with "ANS" and its 27 answer bytes at the next
// frame boundary, a parameter block (06 05 04 03 02 01 "PRO", 49 bytes) by
// taking its bytes 9..35 as its new answer. A ZM4 answers the same way with
// 32 bytes (a parameter block's bytes 9..40 become them) and logs every
// announcement frame (06 05 04 03 02 01 'V', 169 bytes) the host writes. In
// an answer mode other than 1 (USB streaming) these stream no frames over USB.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/framing/dchannel_encoder.h"
#include "sim/framing/framer.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"

namespace qvsim {

class DeviceSim {
public:
    DeviceSim(DeviceScenario scenario, std::unique_ptr<Framer> framer, SimLog& log);

    const std::string& serial() const { return scenario_.serial; }
    Kind kind() const { return scenario_.kind; }

    // Appends the bytes of every frame that starts before `upTo` seconds of
    // scenario time, applying the events due on the way. Returns early with
    // the plug event (Unplug or Replug) just applied, if one comes first.
    std::optional<EventType> Advance(double upTo, std::vector<std::uint8_t>& out);
    bool Finished() const { return roundSeconds_ == 0 && nextEvent_ == scenario_.events.size(); }

    // Plays the events again from the start every `roundSeconds` of scenario
    // time, for ever (above 0). The stream goes on without a break; the line
    // states carry over from one round into the next.
    void RepeatEvery(double roundSeconds) { roundSeconds_ = roundSeconds; }

    // Bytes the host wrote to the device: logged.
    void HostWrote(const std::uint8_t* data, std::size_t size, double now);

private:
    struct LineState {
        bool active = false;
        bool ringing = false;
        AudioSource channel1, channel2;
        std::uint64_t sample = 0;  // samples since the call started
        // Analogue lines: busy from the first ring to the call or the hang-up.
        bool seized = false;
        std::uint64_t ringSample = 0;  // samples since the ring began
        LineSignal signal;             // a caller-ID or DTMF burst being played
        std::size_t signalAt = 0;
    };

    double FrameTime(std::uint64_t frame) const;
    std::optional<EventType> Apply(const Event& e);
    void TakeHostCommands(double now);

    DeviceScenario scenario_;
    std::unique_ptr<Framer> framer_;
    SimLog& log_;
    std::vector<LineState> lines_;
    std::vector<std::int16_t> samples_;  // lines x 2 channels x samples per frame
    std::vector<LineFrame> frames_;
    bool signal_ = true;
    int dropBytes_ = 0;
    std::uint64_t nextFrame_ = 0;
    std::size_t nextEvent_ = 0;
    double roundSeconds_ = 0;  // 0: the events play once
    double roundStart_ = 0;    // scenario time at which the current round began
    std::uint64_t round_ = 1;
    std::array<HdlcTimeslotEncoder, 2> dchannel_{HdlcTimeslotEncoder(0), HdlcTimeslotEncoder(0)};
    std::uint16_t callReference_ = 1;
    std::vector<std::uint8_t> hostBytes_;      // written by the host, not yet taken
    std::vector<std::uint8_t> pendingAnswer_;  // sent before the next frame
};

}  // namespace qvsim
