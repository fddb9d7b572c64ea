#include "sim/device_sim.h"

#include <algorithm>

namespace qvsim {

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
    const double t = e.time;
    LineState* line = e.line > 0 ? &lines_[e.line - 1] : nullptr;
    const std::string lineText = "line " + std::to_string(e.line);
    switch (e.type) {
        case EventType::Call:
            *line = LineState{true, false, e.channel1, e.channel2, 0};
            log_.Line(t, serial(), "call " + lineText + ": " + e.channel1.description + " / " + e.channel2.description);
            break;
        case EventType::Hangup:
            line->active = false;
            log_.Line(t, serial(), "hangup " + lineText);
            break;
        case EventType::Ring:
            line->ringing = true;
            log_.Line(t, serial(), "ring " + lineText);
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
            log_.Line(t, serial(), "unplug");
            return EventType::Unplug;
        case EventType::Replug:
            log_.Line(t, serial(), "replug");
            return EventType::Replug;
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
        // Events due by this frame's start (or, past the last frame, by upTo).
        while (nextEvent_ < events.size() && events[nextEvent_].time <= horizon) {
            if (auto plug = Apply(events[nextEvent_++])) return plug;
        }
        if (frameTime >= upTo) return std::nullopt;

        for (std::size_t i = 0; i < lines_.size(); ++i) {
            LineState& l = lines_[i];
            std::int16_t* c1 = &samples_[i * 2 * spf];
            std::int16_t* c2 = c1 + spf;
            for (int s = 0; s < spf; ++s) {
                c1[s] = l.active ? SampleAt(l.channel1, l.sample + s) : 0;
                c2[s] = l.active ? SampleAt(l.channel2, l.sample + s) : 0;
            }
            if (l.active) l.sample += spf;
            frames_[i] = LineFrame{l.active, l.ringing, {c1, static_cast<std::size_t>(spf)},
                                   {c2, static_cast<std::size_t>(spf)}};
        }
        const std::size_t before = out.size();
        framer_->AppendFrame(FrameInput{signal_, frames_}, out);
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
}

}  // namespace qvsim
