// Signalling messages as recorders forward them, for tests, seeds and
// benchmarks: SIP requests and responses with an SDP audio line, an H.225
// call set-up (Q.931 SETUP in TPKT, as seen from byte 42 of a TCP frame of
// port 1720: the calling number from byte 29, the letter "p" and two bytes,
// the called number, then the media address and port), MGCP notification
// requests (display, dialled, ring and tone fields) and delete-connection
// commands. Each is followed by the 8-byte CallAddressTrailer (address A,
// address B) when `trailer` is set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvsim::net {

using Bytes = std::vector<std::uint8_t>;
using Address = std::array<std::uint8_t, 4>;

struct CallTrailer {
    Address a{}, b{};
};

// "INVITE", "SIP/2.0 200 OK" or "BYE" from `from` to `to`; an SDP audio line
// on `port` (none for port 0).
Bytes SipMessage(const std::string& startLine, const std::string& from, const std::string& to, int port,
                 const CallTrailer& trailer);
// H.225 set-up from `calling` to `called` with media at `media`:`ports`.
Bytes H225Setup(const std::string& calling, const std::string& called, Address media,
                const std::vector<std::uint16_t>& ports, const CallTrailer& trailer);
// MGCP request `verb` ("RQNT", "DLCX") with `body` after the command line.
Bytes MgcpMessage(const std::string& verb, const std::string& body, const CallTrailer& trailer);
// MGCP field texts: a display field of `text` (codes below 128) and a
// dialled-digits field.
std::string MgcpDisplay(const std::string& text);
std::string MgcpDialled(const std::string& digits);

}  // namespace qvsim::net
