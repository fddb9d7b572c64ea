#include "sim/device_sim.h"

#include <algorithm>
#include <cmath>

#include "sim/framing/network_frames.h"
#include "sim/framing/z1w_frames.h"

namespace qvsim {

namespace {
constexpr std::size_t kAnnouncementFrameSize = 169;
constexpr double kNetworkAnnouncementSeconds = 1.0;

template <std::size_t N>
std::array<std::uint8_t, N> Field(const std::uint8_t* at) {
    std::array<std::uint8_t, N> a{};
    std::copy_n(at, N, a.begin());
    return a;
}

// A packet in the ZWN's compact form (2 bytes, UDP header, payload, the
// call's IPv4 source and destination) as the frame a ZWN in mode 2 sends:
// from its hardware and IPv4 address (answer bytes 0-9) to the receiver's
// (bytes 10-19).
std::vector<std::uint8_t> ForwardedFrame(const std::vector<std::uint8_t>& answer,
                                         const std::vector<std::uint8_t>& packet) {
    net::Forwarding via;
    via.recorderMac = Field<6>(&answer[0]);
    via.recorderIp = Field<4>(&answer[6]);
    via.computerMac = Field<6>(&answer[10]);
    via.computerIp = Field<4>(&answer[16]);
    const auto port = [&](std::size_t at) { return static_cast<std::uint16_t>(packet[at] << 8 | packet[at + 1]); };
    const std::span<const std::uint8_t> payload(packet.data() + 10, packet.size() - 18);
    return net::ForwardedUdp(via, port(2), port(4), payload, Field<4>(&packet[packet.size() - 8]),
                             Field<4>(&packet[packet.size() - 4]));
}

std::string Dotted(const net::Ipv4& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." + std::to_string(ip[3]);
}
}  // namespace

DeviceSim::DeviceSim(DeviceScenario scenario, std::unique_ptr<Framer> framer, SimLog& log)
    : scenario_(std::move(scenario)), framer_(std::move(framer)), log_(log) {
    const int lines = LineCount(scenario_.kind);
    const int spf = framer_->SamplesPerFrame();
    lines_.resize(lines);
    samples_.resize(static_cast<std::size_t>(lines) * 2 * spf);
    frames_.resize(lines);
}

double DeviceSim::FrameTime(std::uint64_t frame) const {
    return static_cast<double>(frame) * framer_->SamplesPerFrame() / 8000.0;
}

std::optional<EventType> DeviceSim::Apply(const Event& e) {
    const double t = roundStart_ + e.time;
    LineState* line = e.line > 0 ? &lines_[e.line - 1] : nullptr;
    const std::string lineText = "line " + std::to_string(e.line);
    switch (e.type) {
        case EventType::Call: {
            // A call answers a ringing line; a burst still playing goes on.
            LineSignal signal = line->signal;
            const std::size_t signalAt = line->signalAt;
            *line = LineState{};
            line->active = true;
            line->channel1 = e.channel1;
            line->channel2 = e.channel2;
            line->signal = signal;
            line->signalAt = signalAt;
            log_.Line(t, serial(), "call " + lineText + ": " + e.channel1.description + " / " + e.channel2.description);
            break;
        }
        case EventType::Hangup:
            line->active = false;
            line->ringing = false;
            line->seized = false;
            line->signal.reset();
            log_.Line(t, serial(), "hangup " + lineText);
            break;
        case EventType::Ring:
            line->ringing = true;
            line->seized = true;
            line->ringSample = 0;
            log_.Line(t, serial(), "ring " + lineText);
            break;
        case EventType::CallerId:
        case EventType::Dtmf:
            line->signal = e.signal;
            line->signalAt = 0;
            log_.Line(t, serial(), std::string(e.type == EventType::Dtmf ? "dtmf " : "caller id ") + lineText + ": " +
                                       e.text + ", " + std::to_string(e.signal->size()) + " samples");
            break;
        case EventType::RingOff:
            line->ringing = false;
            log_.Line(t, serial(), "ringoff " + lineText);
            break;
        case EventType::SignalOff:
        case EventType::SignalOn:
            signal_ = e.type == EventType::SignalOn;
            log_.Line(t, serial(), signal_ ? "signal on" : "signal off");
            break;
        case EventType::Slip:
            dropBytes_ += e.count;
            log_.Line(t, serial(), "slip: " + std::to_string(e.count) + " byte(s) dropped from the stream");
            break;
        case EventType::Unplug:
            if (kind() == Kind::Z1W) onNetwork_ = false;
            log_.Line(t, serial(), kind() == Kind::Z1W ? "unplug: off the network" : "unplug");
            return EventType::Unplug;
        case EventType::Replug:
            if (kind() == Kind::Z1W) onNetwork_ = true;
            log_.Line(t, serial(), kind() == Kind::Z1W ? "replug: on the network again" : "replug");
            return EventType::Replug;
        case EventType::Setup: {
            const SetupMessage setup{callReference_++, e.line, e.calling, e.called};
            const auto q931 = BuildQ931Setup(setup);
            dchannel_[static_cast<std::size_t>(e.count - 1)].QueueFrame(BuildLapdFrame(q931));
            log_.Line(t, serial(), "setup on D-channel direction " + std::to_string(e.count) + ": channel " +
                                       std::to_string(e.line) + ", calling " + e.calling + ", called " + e.called);
            break;
        }
        case EventType::Forward:
            for (std::size_t k = 0; k < e.packets.size(); ++k) forward_.push_back({t + e.packetTimes[k], &e.packets[k]});
            std::stable_sort(forward_.begin() + static_cast<std::ptrdiff_t>(forwardAt_), forward_.end(),
                             [](const ForwardedPacket& a, const ForwardedPacket& b) { return a.due < b.due; });
            log_.Line(t, serial(), "forward " + e.text + ": " + std::to_string(e.packets.size()) + " packet(s)");
            break;
        case EventType::End:
            log_.Line(t, serial(), "end");
            break;
    }
    return std::nullopt;
}

std::optional<EventType> DeviceSim::Advance(double upTo, std::vector<std::uint8_t>& out) {
    const int spf = framer_->SamplesPerFrame();
    const auto& events = scenario_.events;
    for (;;) {
        const double frameTime = FrameTime(nextFrame_);
        const double horizon = std::min(frameTime, upTo);
        // Events due by this frame's start (or, past the last frame, by upTo);
        // a repeated scenario begins its next round once the last event of
        // this one has played and the round's time is over.
        for (;;) {
            while (nextEvent_ < events.size() && roundStart_ + events[nextEvent_].time <= horizon) {
                if (auto plug = Apply(events[nextEvent_++])) return plug;
            }
            if (roundSeconds_ <= 0 || nextEvent_ < events.size() || roundStart_ + roundSeconds_ > horizon) break;
            roundStart_ += roundSeconds_;
            nextEvent_ = 0;
            log_.Line(roundStart_, serial(), "round " + std::to_string(++round_) + " begins");
        }
        if (frameTime >= upTo) return std::nullopt;

        for (std::size_t i = 0; i < lines_.size(); ++i) {
            LineState& l = lines_[i];
            std::int16_t* c1 = &samples_[i * 2 * spf];
            std::int16_t* c2 = c1 + spf;
            const bool playing = l.signal != nullptr;
            for (int s = 0; s < spf; ++s) {
                if (l.signal && l.signalAt < l.signal->size()) {
                    c1[s] = c2[s] = (*l.signal)[l.signalAt++];
                    continue;
                }
                c1[s] = l.active ? SampleAt(l.channel1, l.sample + s) : 0;
                c2[s] = l.active ? SampleAt(l.channel2, l.sample + s) : 0;
            }
            if (l.signal && l.signalAt >= l.signal->size()) l.signal.reset();
            LineFrame frame;
            frame.active = l.active || l.seized || playing;
            frame.ringing = l.ringing;
            frame.ringSample = l.ringSample;
            frame.channel1 = {c1, static_cast<std::size_t>(spf)};
            frame.channel2 = {c2, static_cast<std::size_t>(spf)};
            frames_[i] = frame;
            if (l.active) l.sample += spf;
            if (l.ringing) l.ringSample += spf;
        }
        if (!pendingAnswer_.empty()) {
            out.insert(out.end(), pendingAnswer_.begin(), pendingAnswer_.end());
            pendingAnswer_.clear();
        }
        if (kind() == Kind::ZWN) AppendForwarded(frameTime, out);
        Announce(frameTime);
        FrameInput input{signal_, frames_};
        if (kind() == Kind::ZSX) input.dchannel = {dchannel_[0].NextByte(), dchannel_[1].NextByte()};
        const std::size_t before = out.size();
        framer_->AppendFrame(input, out);
        // Streaming over Ethernet: the USB connection carries only answers.
        if (AnswersQueries(kind()) && scenario_.answer.bytes[26] != 1) out.resize(before);
        if (dropBytes_ > 0) {
            const std::size_t drop = std::min<std::size_t>(dropBytes_, out.size() - before);
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(before),
                      out.begin() + static_cast<std::ptrdiff_t>(before + drop));
            dropBytes_ -= static_cast<int>(drop);
        }
        ++nextFrame_;
    }
}

void DeviceSim::HostWrote(const std::uint8_t* data, std::size_t size, double now) {
    log_.Line(now, serial(), "host wrote " + std::to_string(size) + " byte(s): " + HexBytes(data, size));
    if (kind() == Kind::ZWN) {
        hostBytes_.insert(hostBytes_.end(), data, data + size);
        TakeZwnCommands(now);
        return;
    }
    if (!AnswersQueries(kind())) return;
    hostBytes_.insert(hostBytes_.end(), data, data + size);
    TakeHostCommands(now);
}

void DeviceSim::TakeZwnCommands(double now) {
    static constexpr std::uint8_t kHead[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    static constexpr std::uint8_t kQuery[5] = {'Q', 'U', 'E', 'R', 'Y'};
    for (;;) {
        auto head = std::search(hostBytes_.begin(), hostBytes_.end(), std::begin(kHead), std::end(kHead));
        if (head == hostBytes_.end()) {
            std::size_t keep = std::min<std::size_t>(hostBytes_.size(), std::size(kHead) - 1);
            while (keep > 0 && !std::equal(hostBytes_.end() - static_cast<std::ptrdiff_t>(keep), hostBytes_.end(), kHead)) --keep;
            head = hostBytes_.end() - static_cast<std::ptrdiff_t>(keep);
        }
        hostBytes_.erase(hostBytes_.begin(), head);
        if (hostBytes_.size() < 13) return;
        if (std::equal(std::begin(kQuery), std::end(kQuery), hostBytes_.begin() + 8)) {
            hostBytes_.erase(hostBytes_.begin(), hostBytes_.begin() + 13);
            pendingAnswer_ = {'A', 'N', 'S'};
            pendingAnswer_.insert(pendingAnswer_.end(), scenario_.zwnAnswer.begin(), scenario_.zwnAnswer.end());
            log_.Line(now, serial(), "QUERY answered, mode " + std::to_string(scenario_.zwnAnswer[20]));
            continue;
        }
        if (hostBytes_.size() < 53) return;
        std::copy(hostBytes_.begin() + 8, hostBytes_.begin() + 49, scenario_.zwnAnswer.begin());
        hostBytes_.erase(hostBytes_.begin(), hostBytes_.begin() + 53);
        log_.Line(now, serial(), "parameters taken, mode " + std::to_string(scenario_.zwnAnswer[20]));
    }
}

void DeviceSim::AppendForwarded(double frameTime, std::vector<std::uint8_t>& out) {
    static constexpr std::uint8_t kSeparator[5] = {0x0A, 0xFF, 0x0A, 0xFF, 0x0A};
    constexpr double kBytesPerSecond = 460800.0 / 10.0;  // 8 data bits, start and stop bit
    const double period = static_cast<double>(framer_->SamplesPerFrame()) / 8000.0;
    usbBudget_ = std::min(usbBudget_ + kBytesPerSecond * period, 4096.0);
    const bool usb = scenario_.zwnAnswer[20] == 1;
    while (forwardAt_ < forward_.size() && forward_[forwardAt_].due <= frameTime) {
        const auto& packet = *forward_[forwardAt_].bytes;
        if (!usb) {
            if (ethernet_) {
                ethernetOut_.push_back({frameTime, ForwardedFrame(scenario_.zwnAnswer, packet)});
            } else if (!ethernetLogged_) {
                log_.Line(frameTime, serial(),
                          "mode 2: forwarded packets go over Ethernet, which this run has not (--netif or --pcap-out); dropped");
                ethernetLogged_ = true;
            }
            ++forwardAt_;
            continue;
        }
        std::vector<std::uint8_t> bytes;
        const bool first = !streamStarted_;
        if (first) {
            // A reader never sees the stream from its start: a cut packet first.
            bytes.assign(40, 0x00);
            bytes.insert(bytes.end(), std::begin(kSeparator), std::end(kSeparator));
            streamStarted_ = true;
        }
        bytes.insert(bytes.end(), packet.begin(), packet.end());
        bytes.insert(bytes.end(), std::begin(kSeparator), std::end(kSeparator));
        if (static_cast<double>(bytes.size()) > usbBudget_ && usbBudget_ < 4096.0) {
            if (first) streamStarted_ = false;
            break;  // the link is full: the rest waits for the next period
        }
        usbBudget_ -= static_cast<double>(bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
        ++forwardAt_;
    }
}

void DeviceSim::TakeHostCommands(double now) {
    static constexpr std::uint8_t kHead[6] = {6, 5, 4, 3, 2, 1};
    for (;;) {
        auto head = std::search(hostBytes_.begin(), hostBytes_.end(), std::begin(kHead), std::end(kHead));
        if (head == hostBytes_.end()) {
            // A head cut by the end of this write continues in the next one:
            // keep the longest tail that begins it.
            std::size_t keep = std::min<std::size_t>(hostBytes_.size(), std::size(kHead) - 1);
            while (keep > 0 && !std::equal(hostBytes_.end() - static_cast<std::ptrdiff_t>(keep), hostBytes_.end(), kHead)) --keep;
            head = hostBytes_.end() - static_cast<std::ptrdiff_t>(keep);
        }
        hostBytes_.erase(hostBytes_.begin(), head);  // bytes before a command mean nothing
        if (kind() == Kind::ZM4 && hostBytes_.size() >= 7 && hostBytes_[6] == 0x56) {
            // An announcement frame: counter, line mask, 160 bytes of audio.
            if (hostBytes_.size() < kAnnouncementFrameSize) return;
            log_.Line(now, serial(), "announcement counter " + std::to_string(hostBytes_[7]) + " mask " +
                                         std::to_string(hostBytes_[8]));
            hostBytes_.erase(hostBytes_.begin(), hostBytes_.begin() + kAnnouncementFrameSize);
            continue;
        }
        if (hostBytes_.size() < 9) return;
        const std::string word(hostBytes_.begin() + 6, hostBytes_.begin() + 9);
        if (word == "QUE") {
            hostBytes_.erase(hostBytes_.begin(), hostBytes_.begin() + 9);
            if (!scenario_.answer.answers) {
                log_.Line(now, serial(), "query not answered (scenario: answer none)");
                continue;
            }
            const std::vector<std::uint8_t> answer = AnswerBytes(kind(), scenario_.answer);
            pendingAnswer_ = {'A', 'N', 'S'};
            pendingAnswer_.insert(pendingAnswer_.end(), answer.begin(), answer.end());
            log_.Line(now, serial(), "query answered: " + HexBytes(answer.data(), answer.size()));
        } else if (word == "PRO") {
            if (hostBytes_.size() < 49) return;
            std::copy(hostBytes_.begin() + 9, hostBytes_.begin() + 36, scenario_.answer.bytes.begin());
            // A ZM4 also takes bytes 36..40 (FF and its offset) as its answer bytes 27..31.
            if (kind() == Kind::ZM4) std::copy(hostBytes_.begin() + 36, hostBytes_.begin() + 41, scenario_.answer.tail.begin());
            hostBytes_.erase(hostBytes_.begin(), hostBytes_.begin() + 49);
            log_.Line(now, serial(), "parameters taken, mode " + std::to_string(scenario_.answer.bytes[26]) +
                                         (kind() == Kind::ZM4 ? ", offset " + HexBytes(&scenario_.answer.tail[1], 4) : ""));
        } else {
            hostBytes_.erase(hostBytes_.begin());
        }
    }
}

std::vector<DeviceSim::EthernetFrame> DeviceSim::TakeEthernetFrames() {
    std::vector<EthernetFrame> frames;
    frames.swap(ethernetOut_);
    return frames;
}

void DeviceSim::Announce(double frameTime) {
    if (frameTime < nextAnnouncement_) return;
    // The next whole period after this frame (periods missed are not made up).
    nextAnnouncement_ +=
        kNetworkAnnouncementSeconds * (1 + std::floor((frameTime - nextAnnouncement_) / kNetworkAnnouncementSeconds));
    net::Mac mac{};
    net::Ipv4 ip{};
    if (kind() == Kind::ZWN && scenario_.zwnAnswer[20] == 2) {
        mac = Field<6>(&scenario_.zwnAnswer[0]);
        ip = Field<4>(&scenario_.zwnAnswer[6]);
    } else if (kind() == Kind::Z1W && onNetwork_) {
        mac = Field<6>(&scenario_.z1wSettings[0]);
        ip = Field<4>(&scenario_.z1wSettings[6]);
    } else {
        return;
    }
    if (!ethernet_) return;
    if (!announcementLogged_)
        log_.Line(frameTime, serial(),
                  "announces itself once a second: ARP from " + HexBytes(mac.data(), mac.size()) + ", " + Dotted(ip));
    announcementLogged_ = true;
    ethernetOut_.push_back({frameTime, net::ArpAnnouncement(mac, ip)});
}

void DeviceSim::EthernetReceived(std::span<const std::uint8_t> frame, double now) {
    if (kind() != Kind::Z1W || !onNetwork_) return;
    net::Z1wSettings& settings = scenario_.z1wSettings;
    const net::Mac own = Field<6>(&settings[0]);
    const auto command = net::ParseZ1wCommand(frame, own);
    if (!command) return;
    const std::string sender = Dotted(command->senderIp) + " port " + std::to_string(command->senderPort);
    if (command->type == net::Z1wCommand::Type::Settings) {
        const auto& written = command->settings;
        std::string note;
        if (!std::equal(own.begin(), own.end(), written.begin()))
            note = " (hardware address " + HexBytes(written.data(), 6) + " not taken: the recorder keeps its own)";
        std::copy(written.begin() + 6, written.end(), settings.begin() + 6);
        log_.Line(now, serial(),
                  "PRO from " + sender + ", settings taken: " + HexBytes(written.data(), written.size()) + note);
        return;
    }
    if (!scenario_.answer.answers) {
        log_.Line(now, serial(), "QUE from " + sender + ": not answered (scenario: answer none)");
        return;
    }
    ethernetOut_.push_back({now, net::Z1wReply(own, Field<4>(&settings[6]), *command, settings)});
    log_.Line(now, serial(), "QUE from " + sender + ": answered");
}

}  // namespace qvsim
