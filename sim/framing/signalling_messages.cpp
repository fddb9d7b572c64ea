#include "sim/framing/signalling_messages.h"

#include <cstdio>

namespace qvsim::net {

namespace {

Bytes WithTrailer(const std::string& text, const CallTrailer& t) {
    Bytes out(text.begin(), text.end());
    out.insert(out.end(), t.a.begin(), t.a.end());
    out.insert(out.end(), t.b.begin(), t.b.end());
    return out;
}

std::string Hex(const std::string& text) {
    std::string out;
    char pair[3];
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

}  // namespace

Bytes SipMessage(const std::string& startLine, const std::string& from, const std::string& to, int port,
                 const CallTrailer& trailer) {
    std::string text = startLine + (startLine.find("SIP/2.0") == std::string::npos ? " sip:" + to + "@10.0.0.8 SIP/2.0" : "") +
                       "\r\nVia: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bK1\r\nFrom: <sip:" + from +
                       "@10.0.0.7>;tag=1\r\nTo: <sip:" + to + "@10.0.0.8>\r\nCall-ID: 1@10.0.0.7\r\nCSeq: 1 " +
                       startLine.substr(0, startLine.find(' ')) + "\r\n";
    if (port > 0) {
        const std::string sdp = "v=0\r\no=- 1 1 IN IP4 10.0.0.7\r\ns=-\r\nc=IN IP4 10.0.0.7\r\nt=0 0\r\nm=audio " +
                                std::to_string(port) + " RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
        text += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    } else {
        text += "Content-Length: 0\r\n\r\n";
    }
    return WithTrailer(text, trailer);
}

Bytes H225Setup(const std::string& calling, const std::string& called, Address media,
                const std::vector<std::uint16_t>& ports, const CallTrailer& trailer) {
    // TCP header bytes 8-19 (acknowledgement, offset and flags, window,
    // checksum, urgent pointer): what follows the first 8 bytes a UDP
    // reading takes for its header.
    Bytes m = {0x00, 0x00, 0x00, 0x01, 0x50, 0x18, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
    // TPKT (version 3, length), Q.931 SETUP (discriminator 08, call
    // reference 00 01, message 05), bearer capability (speech, A-law).
    m.insert(m.end(), {0x03, 0x00, 0x00, 0x00, 0x08, 0x02, 0x00, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3});
    // Calling party number (6C): type octet 81, digits from byte 29. Called
    // party number (70, the letter "p"): length, type octet, digits.
    m.insert(m.end(), {0x6C, static_cast<std::uint8_t>(calling.size() + 1), 0x81});
    m.insert(m.end(), calling.begin(), calling.end());
    m.insert(m.end(), {0x70, static_cast<std::uint8_t>(called.size() + 1), 0x81});
    m.insert(m.end(), called.begin(), called.end());
    // User-user (7E): the H.225 body, carrying the media addresses.
    Bytes body = {0x05, 0x20, 0xA8, 0x06, 0x00, 0x08, 0x91, 0x4A, 0x00, 0x04};
    for (std::uint16_t port : ports) {
        body.insert(body.end(), {0x00, 0x02});
        body.insert(body.end(), media.begin(), media.end());
        body.push_back(static_cast<std::uint8_t>(port >> 8));
        body.push_back(static_cast<std::uint8_t>(port & 0xFF));
    }
    body.insert(body.end(), {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00});
    m.insert(m.end(), {0x7E, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size() & 0xFF)});
    m.insert(m.end(), body.begin(), body.end());
    const std::size_t tpktLength = m.size() - 12;
    m[14] = static_cast<std::uint8_t>(tpktLength >> 8);
    m[15] = static_cast<std::uint8_t>(tpktLength & 0xFF);
    m.insert(m.end(), trailer.a.begin(), trailer.a.end());
    m.insert(m.end(), trailer.b.begin(), trailer.b.end());
    return m;
}

Bytes MgcpMessage(const std::string& verb, const std::string& body, const CallTrailer& trailer) {
    return WithTrailer(verb + " 1001 aaln/1@phone MGCP 1.0\r\nX: 0A\r\n" + body, trailer);
}

std::string MgcpDisplay(const std::string& text) { return "lcdp(00,00,00" + Hex(text) + ")"; }
std::string MgcpDialled(const std::string& digits) { return "las(00,00,00,00," + Hex(digits) + ")"; }

}  // namespace qvsim::net
