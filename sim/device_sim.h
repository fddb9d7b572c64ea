// One simulated recorder while a scenario plays: applies its events in time
// order to its line states and produces its byte stream frame by frame
// through the kind's framer. Plug events stop the production so the server
// can act on them between the bytes before and after. A ZSX carries its
// D-channel; ZSX, ZKX, ZM4, ZWN and Z1W answer the host's queries and
// parameter writes (ZWN and Z1W also over Ethernet).
// What each kind answers and sends: docs/simulator.md.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

    // The Ethernet side (qvsim --netif or --pcap-out): frames this device
    // sends are kept, with their scenario time, until the server takes them.
    struct EthernetFrame {
        double time = 0;
        std::vector<std::uint8_t> bytes;
    };
    void AttachEthernet() { ethernet_ = true; }
    std::vector<EthernetFrame> TakeEthernetFrames();
    // A frame seen on the Ethernet side at scenario time `now` (any frame of
    // the adapter; the device picks out what is meant for it).
    void EthernetReceived(std::span<const std::uint8_t> frame, double now);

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
    // ZWN: forwarded packets waiting for their time and the link's rate.
    struct ForwardedPacket {
        double due;
        const std::vector<std::uint8_t>* bytes;
    };
    void TakeZwnCommands(double now);
    void AppendForwarded(double frameTime, std::vector<std::uint8_t>& out);
    std::vector<ForwardedPacket> forward_;
    std::size_t forwardAt_ = 0;
    double usbBudget_ = 0;       // bytes the 460800-baud link may still carry
    bool streamStarted_ = false;
    bool ethernetLogged_ = false;
    // Ethernet side.
    void Announce(double frameTime);
    bool ethernet_ = false;
    bool onNetwork_ = true;  // a Z1W: between unplug and replug it is silent
    bool announcementLogged_ = false;
    double nextAnnouncement_ = 0;
    std::vector<EthernetFrame> ethernetOut_;
};

}  // namespace qvsim
