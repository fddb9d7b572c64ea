// Reading one ConsolePush from its connection: the 2-byte code field, then
// the fields of that code, every one at its width (ReadField). What a
// message asks of the window comes back as events; the caller posts them to
// the main thread and only then writes the acknowledgement, so the server
// never waits for the window.
//
//   b LineActivePush  DeviceId 30, line 2                     ack "1"
//   a CallInfoPush    DeviceId 30, line 2, line name 30, date and time 30,
//                     duration 10, number 35, internal numbers 100,
//                     caller 30, extension index 3            ack "1"
//   d LineIdlePush    state 2, DeviceId 30, line 2            ack "1"
//   c CtiCallPush     line 30, number 40, second number 40, incoming 2  ack
//   k NumberPush      DeviceId 30, line 2, external 40, internal 30,
//                     direction 2                             no ack
//   h LineTablePush   four groups (ZK, ZM, ZS, ZWN): count 10, entries
//                     DeviceId 16, presence 1, [quality 3], [signal 1]  ack
//   z DevicePush      DeviceId 30, MAC 30, IP 30, receiver MAC 30,
//                     receiver IP 30, mode 2, ports 30 + 30, then nine
//                     fields of 30 (ZWN, Z1W) or the E1 lengths 2 (ZS, ZK)
//   f RecordsResultPush: a stream for the records grid, left on the
//                     connection for its reader
//   e, l, m and unknown codes: nothing is read or written.
//
// A ZK line of "b" and "d" ("pc": port, channel) becomes the line table's
// port 2p + c - 2; the DevicePush MAC of every recorder but a Z1W gets its
// last two octets from the serial number.
//
// A field that cannot be read, or a number that does not convert, ends the
// message: the error comes back, no event and no acknowledgement.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/net/connection.h"
#include "platform/result.h"

namespace qvconsole {

struct LineBusyEvent {
    std::string deviceId, line;
};
struct LineFreeEvent {
    std::string deviceId, line, state;
};
struct CallInfoEvent {
    std::string deviceId, line, lineName, date, time, length, dialled, internalNumbers, caller, extensionIndex,
        sortKey;
};
struct CallDataEvent {  // from the CTI helper
    std::string line, other, ext;
    bool incoming = false;
};
struct NumberEvent {
    std::string deviceId, line, other, ext;
    bool incoming = false;
};
struct DeviceStateEvent {
    std::string deviceId;
    bool present = false;
    int quality = 0;
    bool signal = false;
};
struct DeviceSearchEvent {
    std::string deviceId, mac, ip, receiverMac, receiverIp;
    int mode = 0;
    std::string sourcePort, destinationPort;
    std::vector<std::string> further;  // maximum length, Port1..Port8 (ZWN, Z1W)
    int lineLengths = 0;               // ZS, ZK
};
// A LineTablePush group carried at least one entry.
struct LinesPresentEvent {};

using PushEvent = std::variant<LineBusyEvent, LineFreeEvent, CallInfoEvent, CallDataEvent, NumberEvent,
                               DeviceStateEvent, DeviceSearchEvent, LinesPresentEvent>;

struct PushMessage {
    char code = 0;
    std::vector<PushEvent> events;
    bool acknowledge = false;
    bool recordsStream = false;  // "f": the rest of the connection is the result
    bool audioStream = false;    // "e": the rest of the connection is live audio
};

// Reads one message. `devicePageBusy` is asked once per LineTablePush: while
// it is true the entries are read and dropped.
qv::Result<PushMessage> ReadPush(qv::platform::Connection& connection, bool devicePageBusy);

// The CallInfoPush values from the received fields: date (characters 1-10),
// time (12-19) and length with characters 3 and 6 set to ":", sort key
// "yyyymmdd,hhmmss".
CallInfoEvent MakeCallInfo(std::vector<std::string> fields);

}  // namespace qvconsole
