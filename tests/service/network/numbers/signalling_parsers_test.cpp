// The signalling parsers on hand-made messages: SIP texts, H.225 call
// signalling bytes and MGCP requests, each followed by its 8-byte
// CallAddressTrailer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/network/numbers/signalling.h"
#include "sim/framing/signalling_messages.h"

namespace qvservice::network {
namespace {

using network::CallAddress;
using network::CallSource;
using network::ipnumber;
using network::SignallingCalls;
using ByteVec = std::vector<std::uint8_t>;

ByteVec WithTrailer(const std::string& text, CallAddress a = {10, 0, 0, 7}, CallAddress b = {10, 0, 0, 8}) {
    ByteVec out(text.begin(), text.end());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::string Invite(const std::string& from, const std::string& to, const std::string& port,
                   const std::string& verb = "INVITE sip:305@10.0.0.8 SIP/2.0") {
    return verb + "\r\nVia: SIP/2.0/UDP 10.0.0.7:5060\r\nFrom: <sip:" + from + "@10.0.0.7>;tag=1\r\nTo: <sip:" + to +
           "@10.0.0.8>\r\nCall-ID: 1@10.0.0.7\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n"
           "c=IN IP4 10.0.0.7\r\nm=audio " + port + " RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
}

std::string Bye(const std::string& from, const std::string& to) {
    return "BYE sip:x@10.0.0.8 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.8:5060\r\nFrom: <sip:" + from +
           "@10.0.0.8>;tag=2\r\nTo: <sip:" + to + "@10.0.0.7>;tag=1\r\nCSeq: 2 BYE\r\n\r\n";
}

struct Entry {
    std::uint16_t port;
    std::string a, b;
    friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<Entry> Entries(const SignallingCalls& list) {
    std::vector<Entry> out;
    for (const auto& c : list.calls) out.push_back({c.Port(), c.numberA, c.numberB});
    return out;
}

void Sip(SignallingCalls& list, const std::string& text) { ParseSip(WithTrailer(text), list, 1000); }

TEST(SipSignalling, InviteMakesTheEntryOfItsMediaPort) {
    SignallingCalls list;
    Sip(list, Invite("201", "305", "8000"));
    ASSERT_EQ(list.calls.size(), 1u);
    const ipnumber& c = list.calls[0];
    EXPECT_EQ(c.rtpPort, (std::array<std::uint8_t, 2>{0x1F, 0x40}));
    EXPECT_EQ(c.address, CallAddress{});
    EXPECT_EQ(c.numberA, "201");
    EXPECT_EQ(c.numberB, "305");
    EXPECT_EQ(c.direction, 0);
    EXPECT_EQ(c.tick, 1000u);
}

TEST(SipSignalling, Table) {
    const std::string user45(45, 'u');
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::vector<Entry> expected;
    };
    const std::vector<Case> cases = {
        {"200 OK updates the entry of its port",
         {Invite("201", "305", "8000"), Invite("201", "999", "8000", "SIP/2.0 200 OK")},
         {{8000, "201", "999"}}},
        {"the other side's SDP makes a second entry",
         {Invite("201", "305", "8000"), Invite("201", "305", "6000", "SIP/2.0 200 OK")},
         {{8000, "201", "305"}, {6000, "201", "305"}}},
        {"BYE from the callee erases", {Invite("201", "305", "8000"), Bye("305", "201")}, {}},
        {"BYE from the caller erases as well", {Invite("201", "305", "8000"), Bye("201", "305")}, {}},
        {"BYE of another call leaves it", {Invite("201", "305", "8000"), Bye("305", "202")}, {{8000, "201", "305"}}},
        {"aaudio gives no port", {"INVITE x\r\nFrom: <sip:201@a>\r\nTo: <sip:305@b>\r\nm=aaudio 8000 RTP\r\n"}, {}},
        {"the last valid audio port wins",
         {"INVITE x\r\nFrom: <sip:201@a>\r\nTo: <sip:305@b>\r\nm=audio 7000 R\r\nm=audio 7002 R\r\nm=audio xx R\r\n"},
         {{7002, "201", "305"}}},
        {"a user of 45 characters is cut to 40", {Invite(user45, "305", "8000")}, {{8000, user45.substr(0, 40), "305"}}},
        {"From before position 6 is not seen",
         {"From: <sip:201@a>\r\nTo: <sip:305@b>\r\nm=audio 8000 RTP/AVP 8\r\n"},
         {{8000, "", "305"}}},
        {"a tel URI takes the next SIP address",
         {"INVITE x\r\nFrom: <tel:201>;tag=1\r\nTo: <sip:305@b>\r\nm=audio 8000 RTP/AVP 8\r\n"},
         {{8000, "305", "305"}}},
        {"compact and lower-case headers are not read",
         {"INVITE x\r\nf: <sip:201@a>\r\nfrom: <sip:201@a>\r\nt: <sip:305@b>\r\nm=audio 8000 RTP/AVP 8\r\n"},
         {{8000, "", ""}}},
        {"the last From and To win",
         {"INVITE x\r\nFrom: <sip:1@a>\r\nTo: <sip:2@b>\r\nFrom: <sip:201@a>\r\nTo: <sip:305@b>\r\nm=audio 8000 R\r\n"},
         {{8000, "201", "305"}}},
        {"a message without audio changes nothing", {Invite("201", "305", "8000"), "SIP/2.0 180 Ringing\r\n"},
         {{8000, "201", "305"}}},
    };
    for (const auto& c : cases) {
        SignallingCalls list;
        for (const auto& m : c.messages) Sip(list, m);
        EXPECT_EQ(Entries(list), c.expected) << c.name;
    }
}

TEST(SipSignalling, OverTcpTheInviteIsReadButTheByeIsNot) {
    // Over TCP the parser is handed the 12 TCP header bytes beyond a UDP
    // header first, so byte 0 is no longer the method.
    const std::string tcpHead(12, '\x01');
    SignallingCalls list;
    Sip(list, tcpHead + Invite("201", "305", "8000"));
    EXPECT_EQ(Entries(list), (std::vector<Entry>{{8000, "201", "305"}}));
    Sip(list, tcpHead + Bye("305", "201"));
    EXPECT_EQ(list.calls.size(), 1u);
}

TEST(SipSignalling, TheTrailerAloneChangesNothing) {
    SignallingCalls list;
    list.Append(ipnumber({0, 0}, {}, "", "", 0, 0));
    for (const std::string text : {"", "BYE", "BYE\r\n"}) {
        ByteVec m(text.begin(), text.end());
        m.resize(8, 'a');
        ParseSip(m, list, 1);
        m.resize(3);
        ParseSip(m, list, 1);
    }
    ParseSip({}, list, 1);
    EXPECT_EQ(list.calls.size(), 1u);
}

TEST(SipSignalling, SipUser) {
    auto user = [](const std::string& s) { return ParseSipUser(ByteVec(s.begin(), s.end())); };
    EXPECT_EQ(user(": <sip:201@host>"), "201");
    EXPECT_EQ(user(": <sips:201@host>"), ":201");  // only the one character after "sip" is passed over
    EXPECT_EQ(user(": <sip:201"), "201");         // ends at the count
    EXPECT_EQ(user(": <tel:201>"), "");
    EXPECT_EQ(user(": ssip:7@"), "");  // "ss" counts two, so "i" does not follow one "s"
    EXPECT_EQ(user(": ssip:7@ sip:8@"), "8");
}

// H.225: bytes 0-28 padding, number A from 29, "p" and two bytes, number B,
// a non-digit, then `tail`; the trailer's address A is 192.168.1.20.
ByteVec H225(const std::string& a, const std::string& b, const ByteVec& tail, CallAddress trailerA = {192, 168, 1, 20},
             std::uint8_t last = 0xEE) {
    ByteVec m(29, 0x00);
    m.insert(m.end(), a.begin(), a.end());
    m.push_back('p');
    m.push_back(0x00);
    m.push_back(0x00);
    m.insert(m.end(), b.begin(), b.end());
    m.push_back(0x00);
    m.insert(m.end(), tail.begin(), tail.end());
    m.insert(m.end(), 6, 0x00);
    m.push_back(last);  // the last byte before the trailer
    m.insert(m.end(), trailerA.begin(), trailerA.end());
    for (std::uint8_t x : {10, 0, 0, 9}) m.push_back(x);
    return m;
}

ByteVec At(CallAddress a, std::uint16_t port) {
    return {a[0], a[1], a[2], a[3], static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port & 0xFF), 0};
}

ByteVec Join(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::uint16_t> Ports(const SignallingCalls& list) {
    std::vector<std::uint16_t> out;
    for (const auto& c : list.calls) out.push_back(c.Port());
    return out;
}

TEST(H323Signalling, Table) {
    const CallAddress A{192, 168, 1, 20};
    ByteVec many;
    for (std::uint16_t p = 1; p <= 14; ++p) {
        const ByteVec one = At(A, static_cast<std::uint16_t>(9000 + p));
        many.insert(many.end(), one.begin(), one.end());
    }
    struct Case {
        const char* name;
        ByteVec message;
        std::vector<std::uint16_t> ports;
    };
    const std::vector<Case> cases = {
        {"one occurrence", H225("201", "305", At(A, 8000)), {8000}},
        {"8000, 8001, 8000 give two", H225("201", "305", Join({At(A, 8000), At(A, 8001), At(A, 8000)})), {8000, 8001}},
        {"last byte plus and minus one",
         H225("201", "305", Join({At({192, 168, 1, 21}, 7000), At({192, 168, 1, 19}, 7002)})), {7000, 7002}},
        {"the bytes ending one earlier", H225("201", "305", At({0xEE, 192, 168, 1}, 7004)), {7004}},
        {"255 plus one wraps to 0", H225("201", "305", At({10, 0, 0, 0}, 6000), {10, 0, 0, 255}), {6000}},
        {"26 port bytes at most", H225("201", "305", many),
         {9001, 9002, 9003, 9004, 9005, 9006, 9007, 9008, 9009, 9010, 9011, 9012, 9013}},
        {"10 10 10 10 5 is no occurrence of 10 10 10 5",
         H225("201", "305", ByteVec{10, 10, 10, 10, 5, 0x1F, 0x40, 0}, {10, 10, 10, 5}), {}},
        {"number A not ended by p", H225("201x", "305", At(A, 8000)), {}},
        {"empty number B", H225("201", "", At(A, 8000)), {}},
        {"no occurrence", H225("201", "305", ByteVec{1, 2, 3}), {}},
    };
    for (const auto& c : cases) {
        SignallingCalls list;
        ParseH323(c.message, list, 5);
        EXPECT_EQ(Ports(list), c.ports) << c.name;
        for (const auto& e : list.calls) {
            EXPECT_EQ(e.numberA, "201") << c.name;
            EXPECT_EQ(e.numberB, "305") << c.name;
            EXPECT_EQ(e.address, CallAddress{}) << c.name;
        }
    }
}

TEST(H323Signalling, AnOccurrenceEndingTwelveBeforeTheEndGivesNoPort) {
    // The message ends right after the address: it ends at length - 12
    // when four bytes and the trailer follow.
    ByteVec m(29, 0x00);
    for (int x : {int{'2'}, int{'0'}, int{'1'}, int{'p'}, 0, 0, int{'3'}, int{'0'}, int{'5'}, 0}) m.push_back(static_cast<std::uint8_t>(x));
    for (std::uint8_t x : {192, 168, 1, 20, 0x1F, 0x40, 0, 0xEE, 192, 168, 1, 20, 10, 0, 0, 9}) m.push_back(x);
    // Address at length-16..length-13: ends at length - 13, a port is taken.
    SignallingCalls list;
    ParseH323(m, list, 0);
    EXPECT_EQ(Ports(list), (std::vector<std::uint16_t>{8000}));
    m.erase(m.end() - 12);  // now it ends at length - 12
    SignallingCalls none;
    ParseH323(m, none, 0);
    EXPECT_TRUE(none.calls.empty());
}

TEST(H323Signalling, NumbersNeedThirtySevenBytesAndTheListIsTrimmedBeyondTwoHundred) {
    SignallingCalls list;
    ByteVec shortMessage(36, '1');
    ParseH323(shortMessage, list, 0);
    EXPECT_TRUE(list.calls.empty());

    for (int i = 0; i < 201; ++i) list.Append(ipnumber({0, 1}, {}, "a", std::to_string(i), 0, 0, CallSource::H323));
    ParseH323(H225("201", "305", At({192, 168, 1, 20}, 8000)), list, 0);
    ASSERT_EQ(list.calls.size(), 201u);
    EXPECT_EQ(list.calls.front().numberB, "1");
    EXPECT_EQ(list.calls.back().numberB, "305");
}

// MGCP requests. A display field: "(" and eight characters, then the codes.
std::string Display(const std::string& hex) { return "lcdp(00,00,00" + hex + ")"; }
std::string Dialled(const std::string& hex) { return "las(00,00,00,00," + hex + ")"; }
const CallAddress kPhone{192, 168, 1, 20};
const std::vector<pai> kIpExt = {{"192.168.1.21", "777"}, {"192.168.1.20", "201"}};

void Mgcp(SignallingCalls& list, const std::string& body, std::uint32_t now, const std::vector<pai>& ipext = kIpExt,
          const std::string& verb = "RQNT 1001 aaln/1@ph MGCP 1.0\r\n") {
    ParseMgcp(WithTrailer(verb + body, {10, 0, 0, 1}, kPhone), list, now, ipext);
}

TEST(MgcpSignalling, DisplayText) {
    auto decode = [](const std::string& field) { return DecodeDisplayText(ByteVec(field.begin(), field.end())); };
    EXPECT_EQ(decode("(00,00,004142)"), "AB");
    EXPECT_EQ(decode("(00,00,0096)"), "\xC1");  // Б
    EXPECT_EQ(decode("(00,00,00E6)"), "\xD8");  // Ш
    EXPECT_EQ(decode("(00,00,00e6)"), "\xD8");
    EXPECT_EQ(decode("(00,00,0080)"), "\x80");
    EXPECT_EQ(decode("(00,00,0082FF)"), "");
    EXPECT_EQ(decode("(00,00,00G141)"), "A");  // a pair that is no number adds nothing
    EXPECT_EQ(decode("(123456783132)"), "12");
    EXPECT_EQ(decode("(12345673132)"), "\x13");  // out of step: "13", then "2)"
    EXPECT_EQ(decode("(1)23456783132"), "");
    EXPECT_EQ(decode("(12345678313)2"), "1");
    EXPECT_EQ(decode("("), "");
    EXPECT_EQ(decode(""), "");
    const std::string twelve = "(00,00,00,00,3132)";
    EXPECT_EQ(DecodeDisplayText12(ByteVec(twelve.begin(), twelve.end())), "12");
    // The whole table.
    const std::string all = "(00,00,008B8E969798999A9B9C9D9E9FA0A6A7A8A9AAABE6E7)";
    EXPECT_EQ(decode(all), "\xC3\xD4\xC1\xC4\xC6\xC7\xC8\xC9\xCB\xCF\xD3\xD6\xD7\xDA\xDB\xDC\xDD\xDE\xDF\xD8\xD9");
}

TEST(MgcpSignalling, IncomingCallTakesTheSecondDisplayAtRing) {
    SignallingCalls list;
    Mgcp(list, "S: " + Display("4E414D45") + "," + Display("3230353035") + ",ring\r\n", 700);
    ASSERT_EQ(list.calls.size(), 1u);
    const ipnumber& c = list.calls[0];
    EXPECT_EQ(c.address, kPhone);
    EXPECT_EQ(c.rtpPort, (std::array<std::uint8_t, 2>{0, 0}));
    EXPECT_EQ(c.numberA, "201");
    EXPECT_EQ(c.numberB, "20505");
    EXPECT_EQ(c.direction, 1);
    EXPECT_EQ(c.source, CallSource::Mgcp);
}

TEST(MgcpSignalling, DigitsOneByOneGrowTheNumberAndRenewTheTick) {
    SignallingCalls list;
    Mgcp(list, "S: " + Dialled("33"), 1000);
    Mgcp(list, "S: " + Dialled("30"), 2000);
    Mgcp(list, "S: " + Dialled("35"), 3000);
    ASSERT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(list.calls[0].numberB, "305");
    EXPECT_EQ(list.calls[0].tick, 3000u);
    EXPECT_EQ(list.calls[0].direction, 0);
    Mgcp(list, "S: " + Dialled("3939"), 4000);  // a longer text replaces
    EXPECT_EQ(list.calls[0].numberB, "99");
}

TEST(MgcpSignalling, ThreeDisplaysAndOneToneGiveTheDialledText) {
    SignallingCalls list;
    Mgcp(list, Display("41") + Display("3334") + Display("3536") + " tone\r\n", 0);
    ASSERT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(list.calls[0].numberB, "34");
    SignallingCalls second;
    Mgcp(second, Display("41") + Display("20") + Display("3536") + " tone\r\n", 0);
    ASSERT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(second.calls[0].numberB, "56");
    SignallingCalls twoTones;
    Mgcp(twoTones, Display("41") + Display("3334") + Display("3536") + " tone tone\r\n", 0);
    EXPECT_TRUE(twoTones.calls.empty());
}

TEST(MgcpSignalling, ExtensionFromIpextAndDlcxErasesEveryEntryOfThePhone) {
    SignallingCalls list;
    Mgcp(list, "S: " + Display("41") + Display("3230") + "ring " + Dialled("39") + "\r\n", 0, {});
    ASSERT_EQ(list.calls.size(), 2u);
    EXPECT_EQ(list.calls[0].numberA, "192.168.1.20");
    EXPECT_EQ(list.calls[0].numberB, "20");
    EXPECT_EQ(list.calls[0].direction, 1);
    EXPECT_EQ(list.calls[1].numberB, "9");
    list.Append(ipnumber({0, 0}, {192, 168, 1, 99}, "x", "y", 0, 0, CallSource::Mgcp));
    Mgcp(list, "", 0, {}, "DLCX 1002 aaln/1@ph MGCP 1.0\r\n");
    ASSERT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(list.calls[0].numberA, "x");
}

TEST(MgcpSignalling, RequestsThatChangeNothing) {
    SignallingCalls list;
    Mgcp(list, "S: l/hd\r\n", 0);
    Mgcp(list, "S: " + Dialled("33"), 0, kIpExt, "NTFY 1 aaln/1@ph MGCP 1.0\r\n");
    Mgcp(list, "", 0, kIpExt, "DLCX 1 aaln/1@ph MGCP 1.0\r\n");
    // "ks" clears the progress of a display field.
    Mgcp(list, "lcdksp(00,00,0041)lcdp(00,00,0041)ring", 0);
    EXPECT_TRUE(list.calls.empty());
    ByteVec eight = {'R', 'Q', 'N', 'T', 0, 0, 0, 0};
    ParseMgcp(eight, list, 0, kIpExt);
    ParseMgcp({}, list, 0, kIpExt);
    EXPECT_TRUE(list.calls.empty());
}

TEST(SignallingFixtures, TheBuiltMessagesGiveTheirNumbers) {
    using namespace qvsim::net;
    SignallingCalls list;
    ParseSip(SipMessage("INVITE", "201", "305", 8000, {{10, 0, 0, 7}, {10, 0, 0, 8}}), list, 0);
    ParseH323(H225Setup("202", "306", {192, 168, 1, 20}, {8002, 8004}, {{192, 168, 1, 20}, {192, 168, 1, 30}}), list, 0);
    ParseMgcp(MgcpMessage("RQNT", MgcpDisplay("x") + MgcpDisplay("20505") + "ring", {{10, 0, 0, 1}, kPhone}), list, 0,
              kIpExt);
    EXPECT_EQ(Entries(list), (std::vector<Entry>{{8000, "201", "305"}, {8002, "202", "306"}, {8004, "202", "306"},
                                                 {0, "201", "20505"}}));
    ParseSip(SipMessage("BYE", "305", "201", 0, {}), list, 0);
    ParseMgcp(MgcpMessage("DLCX", "", {{10, 0, 0, 1}, kPhone}), list, 0, kIpExt);
    EXPECT_EQ(list.calls.size(), 2u);
}

}  // namespace
}  // namespace qvservice::network
