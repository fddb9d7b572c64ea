#include "sim/scenario.h"

#include "platform/pcap/pcap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qvsim {
namespace {

namespace fs = std::filesystem;

struct Parser {
    std::string name;
    fs::path base;
    int lineNo = 0;
    std::vector<std::string> fields;

    tl::unexpected<qv::Error> Error(const std::string& message) const {
        return qv::Fail(name + ":" + std::to_string(lineNo) + ": " + message);
    }
    tl::unexpected<qv::Error> FieldError(std::size_t index, const std::string& what, const std::string& message) const {
        const std::string value = index < fields.size() ? "'" + fields[index] + "'" : "missing";
        return Error("field " + std::to_string(index + 1) + " (" + what + "): " + value + ": " + message);
    }

    qv::Result<double> Number(std::size_t index, const std::string& what, double low, double high) const {
        if (index >= fields.size()) return FieldError(index, what, "a number is needed");
        const std::string& text = fields[index];
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(value))
            return FieldError(index, what, "not a number");
        if (value < low || value > high) {
            std::ostringstream range;
            range << "outside " << low << ".." << high;
            return FieldError(index, what, range.str());
        }
        return value;
    }

    qv::Result<std::uint8_t> HexByte(std::size_t index, const std::string& what) const {
        if (index >= fields.size()) return FieldError(index, what, "a hex byte is needed");
        const std::string& text = fields[index];
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 16);
        if (text.empty() || text.size() > 2 || *end != '\0' || value < 0 || value > 0xFF)
            return FieldError(index, what, "not a hex byte (00..FF)");
        return static_cast<std::uint8_t>(value);
    }

    // A source at `index`; sets `next` to the field after it.
    qv::Result<AudioSource> Source(std::size_t index, std::size_t& next) const {
        if (index >= fields.size()) return FieldError(index, "audio", "tone, wav or silence is needed");
        AudioSource source;
        const std::string& word = fields[index];
        if (word == "silence") {
            source.description = "silence";
            next = index + 1;
        } else if (word == "tone") {
            auto hz = Number(index + 1, "tone frequency", 1, 3999);
            if (!hz) return tl::unexpected(hz.error());
            source.type = AudioSource::Type::Tone;
            source.hz = *hz;
            next = index + 2;
            if (next < fields.size() && (fields[next][0] == '-' || std::isdigit(static_cast<unsigned char>(fields[next][0])))) {
                auto db = Number(next, "tone level dBFS", -90, 0);
                if (!db) return tl::unexpected(db.error());
                source.dbfs = *db;
                ++next;
            }
            std::ostringstream d;
            d << "tone " << source.hz << " Hz " << source.dbfs << " dBFS";
            source.description = d.str();
        } else if (word == "wav") {
            if (index + 1 >= fields.size()) return FieldError(index + 1, "wav file", "a file name is needed");
            fs::path file = fields[index + 1];
            if (file.is_relative()) file = base / file;
            auto samples = LoadWav(file);
            if (!samples) return FieldError(index + 1, "wav file", samples.error().message);
            source.type = AudioSource::Type::Wav;
            source.samples = *samples;
            source.description = "wav " + fields[index + 1];
            next = index + 2;
        } else {
            return FieldError(index, "audio", "expected tone, wav or silence");
        }
        return source;
    }
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
}

}  // namespace

qv::Result<Scenario> ParseScenario(const std::string& text, const std::string& name, const fs::path& baseFolder) {
    Scenario scenario;
    Parser p;
    p.name = name;
    p.base = baseFolder;
    std::istringstream in(text);
    DeviceScenario* device = nullptr;
    for (std::string line; std::getline(in, line);) {
        ++p.lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        p.fields = Split(line);
        if (p.fields.empty()) continue;
        const std::string& keyword = p.fields[0];
        const std::string where = name + ":" + std::to_string(p.lineNo);

        if (keyword == "log") {
            if (p.fields.size() != 2) return p.Error("log takes one file name");
            scenario.logPath = p.fields[1];
            if (scenario.logPath.is_relative()) scenario.logPath = baseFolder / scenario.logPath;
            continue;
        }
        if (keyword == "device") {
            if (p.fields.size() < 2 || p.fields.size() > 3) return p.Error("device takes a serial number and an optional kind");
            DeviceScenario d;
            d.serial = p.fields[1];
            d.where = where;
            if (d.serial.find('/') != std::string::npos || d.serial == "." || d.serial == ".." || d.serial.size() > 64)
                return p.FieldError(1, "serial", "not usable as a socket name");
            for (const auto& other : scenario.devices)
                if (other.serial == d.serial) return p.FieldError(1, "serial", "device already declared at " + other.where);
            auto kind = p.fields.size() == 3 ? ParseKind(p.fields[2]) : KindOfDeviceId(d.serial);
            if (!kind) return p.FieldError(p.fields.size() == 3 ? 2 : 1, "kind", kind.error().message);
            d.kind = *kind;
            if (auto framer = MakeFramer(d.kind, d.options); !framer)
                return p.FieldError(p.fields.size() == 3 ? 2 : 1, "kind", framer.error().message);
            if (d.kind == Kind::ZWN) d.zwnAnswer = DefaultZwnAnswer(d.serial);
            if (d.kind == Kind::Z1W) d.z1wSettings = DefaultZ1wSettings(d.serial);
            scenario.devices.push_back(std::move(d));
            device = &scenario.devices.back();
            continue;
        }
        if (device == nullptr) return p.Error("'" + keyword + "' before the first device line");
        if (keyword == "idle") {
            if (device->kind != Kind::ZS && device->kind != Kind::ZSX) return p.Error("idle applies to ZS and ZSX devices only");
            if (p.fields.size() != 3) return p.Error("idle takes two hex bytes");
            auto a = p.HexByte(1, "idle byte 1");
            if (!a) return tl::unexpected(a.error());
            auto b = p.HexByte(2, "idle byte 2");
            if (!b) return tl::unexpected(b.error());
            if (*a == 0xFF || *b == 0xFF) return p.Error("idle bytes cannot be FF (the frame marker)");
            device->options.idle1 = *a;
            device->options.idle2 = *b;
            continue;
        }
        if (keyword == "answer") {
            if (!AnswersQueries(device->kind) && device->kind != Kind::ZWN && device->kind != Kind::Z1W)
                return p.Error("answer applies to ZSX, ZKX, ZM4, ZWN and Z1W devices only");
            if (p.fields.size() == 2 && p.fields[1] == "none") {
                device->answer.answers = false;
                continue;
            }
            const bool zm4 = device->kind == Kind::ZM4;
            if (p.fields.size() != 3 && !(zm4 && p.fields.size() == 4))
                return p.Error(zm4 ? "answer takes a mode (1..3), an IPv4 address and an optional offset (8 hex digits), or none"
                                   : "answer takes a mode (1..3) and an IPv4 address, or none");
            auto mode = p.Number(1, "mode", 1, 3);
            if (!mode) return tl::unexpected(mode.error());
            unsigned a, b, c, d;
            char tail;
            if (std::sscanf(p.fields[2].c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
                c > 255 || d > 255)
                return p.FieldError(2, "IPv4 address", "expected a.b.c.d");
            if (device->kind == Kind::Z1W) {
                if (*mode != net::kZ1wMode) return p.FieldError(1, "mode", "a Z1W works in mode 2 (Ethernet) only");
                device->answer.answers = true;
                const std::uint8_t ip[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                            static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
                std::copy(std::begin(ip), std::end(ip), device->z1wSettings.begin() + 6);
                continue;
            }
            if (device->kind == Kind::ZWN) {
                if (*mode > 2) return p.FieldError(1, "mode", "a ZWN works in mode 1 (USB) or 2 (Ethernet)");
                device->zwnAnswer[6] = static_cast<std::uint8_t>(a);
                device->zwnAnswer[7] = static_cast<std::uint8_t>(b);
                device->zwnAnswer[8] = static_cast<std::uint8_t>(c);
                device->zwnAnswer[9] = static_cast<std::uint8_t>(d);
                device->zwnAnswer[20] = static_cast<std::uint8_t>(*mode);
                continue;
            }
            device->answer.answers = true;
            device->answer.bytes[6] = static_cast<std::uint8_t>(a);
            device->answer.bytes[7] = static_cast<std::uint8_t>(b);
            device->answer.bytes[8] = static_cast<std::uint8_t>(c);
            device->answer.bytes[9] = static_cast<std::uint8_t>(d);
            device->answer.bytes[26] = static_cast<std::uint8_t>(*mode);
            if (p.fields.size() == 4) {
                const std::string& text = p.fields[3];
                if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return p.FieldError(3, "offset", "expected 8 hexadecimal digits");
                for (std::size_t k = 0; k < 4; ++k)
                    device->answer.tail[1 + k] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * k, 2), nullptr, 16));
            }
            continue;
        }
        if (keyword != "at") return p.FieldError(0, "keyword", "expected device, log, idle, answer or at");

        Event e;
        e.where = where;
        auto time = p.Number(1, "time", 0, 86400);
        if (!time) return tl::unexpected(time.error());
        e.time = *time;
        if (!device->events.empty() && e.time < device->events.back().time)
            return p.FieldError(1, "time", "earlier than the device's previous event (" + device->events.back().where + ")");
        if (p.fields.size() < 3) return p.FieldError(2, "event", "an event is needed");
        const std::string& what = p.fields[2];
        std::size_t expected = 3;  // fields an event line has
        auto lineField = [&]() -> qv::Status {
            const int lines = LineCount(device->kind);
            if (lines == 0) return p.Error(what + ": a device of kind " + KindName(device->kind) + " has no lines");
            auto n = p.Number(3, "line", 1, lines);
            if (!n) return tl::unexpected(n.error());
            if (*n != std::floor(*n)) return p.FieldError(3, "line", "not a whole number");
            e.line = static_cast<int>(*n);
            return {};
        };
        if (what == "call") {
            e.type = EventType::Call;
            if (auto s = lineField(); !s) return tl::unexpected(s.error());
            std::size_t next = 0;
            auto c1 = p.Source(4, next);
            if (!c1) return tl::unexpected(c1.error());
            e.channel1 = *c1;
            e.channel2 = *c1;
            if (next < p.fields.size()) {
                auto c2 = p.Source(next, next);
                if (!c2) return tl::unexpected(c2.error());
                e.channel2 = *c2;
            }
            expected = next;
        } else if (what == "hangup" || what == "ring" || what == "ringoff") {
            e.type = what == "hangup" ? EventType::Hangup : what == "ring" ? EventType::Ring : EventType::RingOff;
            if (auto s = lineField(); !s) return tl::unexpected(s.error());
            if (e.type != EventType::Hangup && device->kind != Kind::ZM && device->kind != Kind::ZM4)
                return p.FieldError(2, "event", std::string("lines of a ") + KindName(device->kind) + " do not ring");
            expected = 4;
        } else if (what == "signal") {
            if (p.fields.size() < 4 || (p.fields[3] != "on" && p.fields[3] != "off"))
                return p.FieldError(3, "signal state", "expected on or off");
            e.type = p.fields[3] == "on" ? EventType::SignalOn : EventType::SignalOff;
            expected = 4;
        } else if (what == "slip") {
            e.type = EventType::Slip;
            e.count = 1;
            if (p.fields.size() > 3) {
                auto n = p.Number(3, "bytes", 1, 1000000);
                if (!n) return tl::unexpected(n.error());
                e.count = static_cast<int>(*n);
                expected = 4;
            }
        } else if (what == "setup") {
            if (device->kind != Kind::ZSX) return p.FieldError(2, "event", "setup applies to ZSX devices only");
            e.type = EventType::Setup;
            if (auto s = lineField(); !s) return tl::unexpected(s.error());
            auto digits = [&](std::size_t index, const char* what2) -> qv::Status {
                if (index >= p.fields.size()) return p.FieldError(index, what2, "a number is needed");
                const std::string& n = p.fields[index];
                if (n.empty() || n.size() > 32 || n.find_first_not_of("0123456789") != std::string::npos)
                    return p.FieldError(index, what2, "1 to 32 decimal digits");
                return {};
            };
            if (auto s = digits(4, "calling number"); !s) return tl::unexpected(s.error());
            if (auto s = digits(5, "called number"); !s) return tl::unexpected(s.error());
            e.calling = p.fields[4];
            e.called = p.fields[5];
            e.count = 1;
            expected = 6;
            if (p.fields.size() > 6) {
                auto dir = p.Number(6, "direction", 1, 2);
                if (!dir) return tl::unexpected(dir.error());
                e.count = static_cast<int>(*dir);
                expected = 7;
            }
        } else if (what == "callerid" || what == "dtmf") {
            if (device->kind != Kind::ZM && device->kind != Kind::ZM4)
                return p.FieldError(2, "event", what + " applies to ZM and ZM4 devices only");
            if (auto s = lineField(); !s) return tl::unexpected(s.error());
            if (p.fields.size() < 5)
                return p.FieldError(4, what == "dtmf" ? "keys" : "number", what == "dtmf" ? "keys are needed" : "a caller number is needed");
            qv::Result<LineSignal> signal = qv::Fail("");
            if (what == "dtmf") {
                e.type = EventType::Dtmf;
                e.text = p.fields[4];
                signal = DtmfDigits(p.fields[4]);
                if (!signal) return p.FieldError(4, "keys", signal.error().message);
                expected = 5;
            } else {
                e.type = EventType::CallerId;
                std::string name;
                CallerIdStandard standard = CallerIdStandard::Bell202;
                expected = 5;
                if (expected < p.fields.size() && p.fields[expected] != "bell" && p.fields[expected] != "v23")
                    name = p.fields[expected++];
                if (expected < p.fields.size()) {
                    if (p.fields[expected] != "bell" && p.fields[expected] != "v23")
                        return p.FieldError(expected, "standard", "expected bell or v23");
                    standard = p.fields[expected++] == "v23" ? CallerIdStandard::V23 : CallerIdStandard::Bell202;
                }
                signal = CallerIdBurst(p.fields[4], name, standard);
                if (!signal) return p.FieldError(name.empty() ? 4 : 5, "caller id", signal.error().message);
                e.text = p.fields[4] + (name.empty() ? "" : " " + name) +
                         (standard == CallerIdStandard::V23 ? " (V.23)" : " (Bell 202)");
            }
            e.signal = *signal;
        } else if (what == "forward") {
            if (device->kind != Kind::ZWN) return p.FieldError(2, "event", "forward applies to ZWN devices only");
            if (p.fields.size() < 4) return p.FieldError(3, "capture file", "a pcap file is needed");
            fs::path file = p.fields[3];
            if (file.is_relative()) file = baseFolder / file;
            auto frames = qv::platform::pcap::ReadPcapFile(file.string());
            if (!frames) return p.FieldError(3, "capture file", frames.error().message);
            e.type = EventType::Forward;
            e.text = p.fields[3];
            for (const auto& f : *frames) {
                const auto& b = f.bytes;
                // IPv4 with a 20-byte header carrying UDP, whole.
                if (b.size() < 42 || b[12] != 0x08 || b[13] != 0x00 || b[14] != 0x45 || b[23] != 17) continue;
                const std::size_t udpLength = static_cast<std::size_t>(b[38] << 8 | b[39]);
                if (udpLength < 8 || 34 + udpLength > b.size()) continue;
                std::vector<std::uint8_t> packet{0, 0};
                packet.insert(packet.end(), b.begin() + 34, b.begin() + 34 + static_cast<std::ptrdiff_t>(udpLength));
                packet.insert(packet.end(), b.begin() + 26, b.begin() + 34);
                e.packetTimes.push_back(static_cast<double>(f.timestampUs - frames->front().timestampUs) / 1e6);
                e.packets.push_back(std::move(packet));
            }
            if (e.packets.empty()) return p.FieldError(3, "capture file", "holds no UDP packet to forward");
            expected = 4;
        } else if (what == "unplug" || what == "replug" || what == "end") {
            e.type = what == "unplug" ? EventType::Unplug : what == "replug" ? EventType::Replug : EventType::End;
        } else {
            return p.FieldError(2, "event", "expected call, hangup, ring, ringoff, callerid, dtmf, signal, slip, setup, unplug, replug or end");
        }
        if (p.fields.size() != expected) return p.FieldError(expected, "end of line", "unexpected extra field");
        device->events.push_back(std::move(e));
    }
    if (scenario.devices.empty()) return qv::Fail(name + ": no device declared");
    return scenario;
}

std::vector<std::uint8_t> AnswerBytes(Kind kind, const DeviceAnswerScript& answer) {
    std::vector<std::uint8_t> out(answer.bytes.begin(), answer.bytes.end());
    if (kind == Kind::ZM4) out.insert(out.end(), answer.tail.begin(), answer.tail.end());
    return out;
}

std::vector<std::uint8_t> DefaultZwnAnswer(const std::string& serial) {
    std::vector<std::uint8_t> a(kZwnAnswerSize, 0);
    unsigned number = 0;
    for (std::size_t i = 10; i < serial.size() && i < 15; ++i)
        if (serial[i] >= '0' && serial[i] <= '9') number = number * 10 + static_cast<unsigned>(serial[i] - '0');
    const std::uint8_t head[10] = {0x00, 0x4B, 0x4F, 0x49, static_cast<std::uint8_t>((number >> 8) & 0xFF),
                                   static_cast<std::uint8_t>(number & 0xFF), 192, 168, 0, 30};
    std::copy(std::begin(head), std::end(head), a.begin());
    a[20] = 1;
    return a;
}

net::Z1wSettings DefaultZ1wSettings(const std::string& serial) {
    unsigned number = 0;
    for (std::size_t i = 11; i < serial.size() && i < 15; ++i)
        if (serial[i] >= '0' && serial[i] <= '9') number = number * 10 + static_cast<unsigned>(serial[i] - '0');
    const net::Mac mac{'Z', '1', 'W', 'K', static_cast<std::uint8_t>((number >> 8) & 0xFF),
                       static_cast<std::uint8_t>(number & 0xFF)};
    return net::DefaultZ1wSettings(mac, {192, 168, 0, 40});
}

qv::Result<Scenario> LoadScenario(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return qv::Fail(path.string() + ": cannot open the scenario");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenario(text.str(), path.string(), path.parent_path());
}

double ScenarioEnd(const Scenario& scenario) {
    double end = 0;
    for (const auto& d : scenario.devices)
        if (!d.events.empty()) end = std::max(end, d.events.back().time);
    return end;
}

}  // namespace qvsim
