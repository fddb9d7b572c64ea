#include "console/records/push_messages.h"

#include "common/protocol_io.h"
#include "console/records/configuration_dump_reader.h"
#include "console/records/line_table.h"

namespace qvconsole {

namespace {

using qv::platform::Connection;

// Reads fields in order; the first failure sticks.
class FieldReader {
public:
    explicit FieldReader(Connection& c) : c_(c) {}
    std::string Text(std::size_t width) {
        if (!ok()) return {};
        auto text = qv::ReadField(c_, width);
        if (!text) {
            error_ = text.error().message;
            return {};
        }
        return std::move(*text);
    }
    int Number(std::size_t width) {
        if (!ok()) return 0;
        auto n = qv::ReadIntField(c_, width);
        if (!n) {
            error_ = n.error().message;
            return 0;
        }
        return *n;
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void Fail(std::string why) {
        if (ok()) error_ = std::move(why);
    }

private:
    Connection& c_;
    std::string error_;
};

std::string WithColons(std::string text) {
    if (text.size() >= 3) text[2] = ':';
    if (text.size() >= 6) text[5] = ':';
    return text;
}

std::string Chars(const std::string& s, std::size_t from, std::size_t to) {  // 1-based, inclusive
    if (s.size() < from) return {};
    return s.substr(from - 1, to - from + 1);
}

void ReadLineTable(FieldReader& f, bool drop, PushMessage& m) {
    for (int group = 0; group < 4 && f.ok(); ++group) {
        const int count = f.Number(10);
        if (!f.ok()) return;
        if (count < 0) {
            f.Fail("a negative count");
            return;
        }
        if (count > 0) m.events.push_back(LinesPresentEvent{});
        for (int i = 0; i < count && f.ok(); ++i) {
            DeviceStateEvent e;
            e.deviceId = f.Text(16);
            e.present = f.Text(1).starts_with('1');
            if (group == 3) {
                e.quality = 100;
                e.signal = true;
            } else {
                e.quality = f.Number(3);
                e.signal = group == 2 ? f.Text(1).starts_with('+') : true;
            }
            if (f.ok() && !drop) m.events.push_back(std::move(e));
        }
    }
}

DeviceSearchEvent ReadDevice(FieldReader& f) {
    DeviceSearchEvent e;
    e.deviceId = f.Text(30);
    const char kind = e.deviceId.size() >= 9 ? e.deviceId[8] : '\0';
    const bool known = kind == 'M' || kind == 'W' || kind == '1' || kind == 'S' || kind == 'K';
    if (known) e.mac = f.Text(30);
    e.ip = f.Text(30);
    e.receiverMac = f.Text(30);
    e.receiverIp = f.Text(30);
    e.mode = f.Number(2);
    e.sourcePort = f.Text(30);
    e.destinationPort = f.Text(30);
    if (kind == 'W' || kind == '1') {
        for (int i = 0; i < 9 && f.ok(); ++i) e.further.push_back(f.Text(30));
    } else if (kind == 'S' || kind == 'K') {
        e.lineLengths = f.Number(2) & 0xFF;
    }
    if (kind != '1') e.mac = DerivedOwnMac(e.mac, e.deviceId);
    return e;
}

}  // namespace

CallInfoEvent MakeCallInfo(std::vector<std::string> fields) {
    fields.resize(9);
    CallInfoEvent e;
    e.deviceId = fields[0];
    e.line = fields[1];
    e.lineName = fields[2];
    const std::string& stamp = fields[3];
    e.date = Chars(stamp, 1, 10);
    e.time = WithColons(Chars(stamp, 12, 19));
    e.length = WithColons(fields[4]);
    e.dialled = fields[5];
    e.internalNumbers = fields[6];
    e.caller = fields[7];
    e.extensionIndex = fields[8];
    e.sortKey = Chars(stamp, 7, 10) + Chars(stamp, 4, 5) + Chars(stamp, 1, 2) + "," + Chars(stamp, 12, 13) +
                Chars(stamp, 15, 16) + Chars(stamp, 18, 19);
    return e;
}

qv::Result<PushMessage> ReadPush(Connection& connection, bool devicePageBusy) {
    FieldReader f(connection);
    PushMessage m;
    const std::string code = f.Text(2);
    if (!f.ok()) return qv::Fail("push: " + f.error());
    m.code = code.empty() ? '\0' : code[0];
    switch (m.code) {
    case 'b': {
        LineBusyEvent e;
        e.deviceId = f.Text(30);
        e.line = ZkLineNumber(e.deviceId, f.Text(2));
        m.events.push_back(std::move(e));
        m.acknowledge = true;
        break;
    }
    case 'a': {
        std::vector<std::string> fields;
        for (std::size_t width : {30, 2, 30, 30, 10, 35, 100, 30, 3}) fields.push_back(f.Text(width));
        m.events.push_back(MakeCallInfo(std::move(fields)));
        m.acknowledge = true;
        break;
    }
    case 'd': {
        LineFreeEvent e;
        e.state = f.Text(2);
        e.deviceId = f.Text(30);
        e.line = ZkLineNumber(e.deviceId, f.Text(2));
        m.events.push_back(std::move(e));
        m.acknowledge = true;
        break;
    }
    case 'c': {
        CallDataEvent e;
        e.line = f.Text(30);
        e.other = f.Text(40);
        e.ext = f.Text(40);
        e.incoming = f.Text(2) == "1";
        m.events.push_back(std::move(e));
        m.acknowledge = true;
        break;
    }
    case 'k': {
        NumberEvent e;
        e.deviceId = f.Text(30);
        e.line = f.Text(2);
        e.other = f.Text(40);
        e.ext = f.Text(30);
        e.incoming = f.Text(2) == "1";
        m.events.push_back(std::move(e));
        break;
    }
    case 'h':
        ReadLineTable(f, devicePageBusy, m);
        m.acknowledge = true;
        break;
    case 'z':
        m.events.push_back(ReadDevice(f));
        break;
    case 'f':
        m.recordsStream = true;
        break;
    case 'e':
        m.audioStream = true;
        break;
    default:
        break;
    }
    if (!f.ok()) return qv::Fail(std::string("push \"") + m.code + "\": " + f.error());
    return m;
}

}  // namespace qvconsole
