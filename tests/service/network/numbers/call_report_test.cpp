// The per-second call-data report and its IpCallDataFiles: on the list
// directly (folders of a temporary installation, ticks given by the test),
// then through the capture: a forwarded SIP call recorded and numbered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/ip_call_data_file.h"
#include "service/network/numbers/signalling.h"
#include "service/network/numbers/signalling_calls.h"
#include "service/network/numbers/signalling_hooks.h"
#include "tests/service/network/network_fixture.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::network::test {
namespace {

using network::CallAddress;
using network::CallSource;
using network::ipnumber;
using network::ReportedStream;
using network::SignallingCalls;

const std::string kRecording = "/x/TempData/317.03.2024 09 15 00 KOLVEN_ZWN00300 - 5.wav";
const std::string kSecondRecording = "/x/TempData/317.03.2024 09 15 09 KOLVEN_ZWN00300 - 6.wav";

class CallReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Service());
        fs::create_directories(Http());
        folders_ = {Service().string(), Http().string()};
        list_.log = [this](const std::string& m) { logged_.push_back(m); };
    }
    fs::path Service() const { return tmp_.path() / "QVService"; }
    fs::path Http() const { return tmp_.path() / "QVHttpServer"; }

    static ReportedStream Stream(const std::string& file = kRecording, std::uint16_t port = 8000) {
        ReportedStream s;
        s.file = file;
        s.line = 4;
        s.sourcePort = port;
        s.destinationPort = port;
        s.trailerA = {10, 0, 0, 7};
        s.trailerB = {10, 0, 0, 8};
        return s;
    }
    void Report(std::uint32_t now, const std::string& file = kRecording) { list_.Report(Stream(file), now, folders_); }

    // The files of a folder, name -> parsed content.
    static std::map<std::string, qv::IpCallData> Files(const fs::path& folder) {
        std::map<std::string, qv::IpCallData> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string bytes = qv::test::ReadFileBytes(e.path());
            EXPECT_EQ(bytes.size(), qv::kIpCallDataFileSize) << e.path();
            auto parsed = qv::ParseIpCallDataFile(bytes);
            EXPECT_TRUE(parsed) << e.path();
            if (parsed) out[e.path().filename().string()] = *parsed;
        }
        return out;
    }
    static void Clear(const fs::path& folder) {
        for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    }

    qv::test::TempFolder tmp_{"qvcallreport"};
    network::ReportFolders folders_;
    SignallingCalls list_;
    std::vector<std::string> logged_;
};

TEST_F(CallReportTest, ASipCallReachesBothFoldersOnceAndAgainWhenNumberBChanges) {
    list_.Append(ipnumber({0x1F, 0x40}, {}, "201", "305", 0, 0));
    Report(1000);
    auto service = Files(Service());
    auto http = Files(Http());
    ASSERT_EQ(service.size(), 1u);
    ASSERT_EQ(http.size(), 1u);
    const qv::IpCallData& d = service.at("ipcalldatas0");
    EXPECT_EQ(d.startText, "17.03.2024 09 15 00");
    EXPECT_EQ(d.deviceId, "KOLVEN_ZWN00300");
    EXPECT_EQ(d.line, 5);
    EXPECT_EQ(d.numberA, "201");
    EXPECT_EQ(d.numberB, "305");
    EXPECT_FALSE(d.incoming);
    EXPECT_EQ(http.at("ipcalldatas0").numberB, "305");
    // Exact bytes: blanks after the numbers, direction last.
    const std::string bytes = qv::test::ReadFileBytes(Service() / "ipcalldatas0");
    EXPECT_EQ(bytes, "17.03.2024 09 15 00KOLVEN_ZWN0030005" + std::string("201") + std::string(27, ' ') + "305" +
                         std::string(37, ' ') + "0");

    Report(2000);  // unchanged: nothing
    EXPECT_EQ(Files(Service()).size(), 1u);
    EXPECT_EQ(Files(Http()).size(), 1u);
    list_.calls[0].numberB = "3051";
    Report(3000);
    EXPECT_EQ(Files(Service()).at("ipcalldatas1").numberB, "3051");
    EXPECT_EQ(Files(Http()).at("ipcalldatas1").numberB, "3051");
}

TEST_F(CallReportTest, NumbersAreCutToTheirFieldsAndCyrillicIsWindows1251) {
    list_.Append(ipnumber({0x1F, 0x40}, {}, std::string(31, '7'), "\xC1", 0, 0));  // Б
    Report(1);
    const std::string bytes = qv::test::ReadFileBytes(Service() / "ipcalldatas0");
    ASSERT_EQ(bytes.size(), 107u);
    EXPECT_EQ(bytes.substr(36, 30), std::string(30, '7'));
    EXPECT_EQ(bytes.substr(66, 40), "\xC1" + std::string(39, ' '));
}

TEST_F(CallReportTest, MatchingAndTheFirstEntryWithSomethingNew) {
    list_.Append(ipnumber({0x00, 0x50}, {}, "1", "no match", 0, 0));
    list_.Append(ipnumber({0x1F, 0x40}, {}, "201", "305", 0, 0));
    list_.Append(ipnumber({0, 0}, {10, 0, 0, 8}, "202", "306", 0, 0, CallSource::Mgcp));
    Report(1);
    EXPECT_EQ(Files(Service()).at("ipcalldatas0").numberB, "305");
    Report(2);  // the first match has nothing new: the second (by trailer address B) is reported
    EXPECT_EQ(Files(Service()).at("ipcalldatas1").numberB, "306");
    Report(3);
    EXPECT_EQ(Files(Service()).size(), 2u);  // at most one a second, and nothing is left
}

TEST_F(CallReportTest, AStreamWithoutARecordingReportsNothingUntilItHasOne) {
    list_.Append(ipnumber({0x1F, 0x40}, {}, "201", "305", 0, 0));
    Report(1, "");
    EXPECT_TRUE(Files(Service()).empty());
    Report(2);
    EXPECT_EQ(Files(Service()).size(), 1u);
}

TEST_F(CallReportTest, EveryRecordingOfACallIsNumbered) {
    list_.Append(ipnumber({0x1F, 0x40}, {}, "201", "305", 0, 0));
    Report(1, kRecording);
    Report(2, kSecondRecording);
    Report(3, kRecording);
    auto service = Files(Service());
    ASSERT_EQ(service.size(), 2u);
    EXPECT_EQ(service.at("ipcalldatas0").startText, "17.03.2024 09 15 00");
    EXPECT_EQ(service.at("ipcalldatas1").startText, "17.03.2024 09 15 09");
    EXPECT_EQ(service.at("ipcalldatas1").line, 5);
}

TEST_F(CallReportTest, MgcpDigitsReachQVHttpFiveSecondsAfterTheLastDigit) {
    const std::vector<pai> ipext = {{"10.0.0.8", "201"}};
    auto dial = [&](const std::string& hex, std::uint32_t now) {
        const std::string text = "RQNT 1 aaln/1@ph MGCP 1.0\r\nS: las(00,00,00,00," + hex + ")\r\n";
        std::vector<std::uint8_t> m(text.begin(), text.end());
        for (std::uint8_t x : {10, 0, 0, 1, 10, 0, 0, 8}) m.push_back(x);
        ParseMgcp(m, list_, now, ipext);
    };
    std::uint32_t now = 100000;
    dial("33", now);
    Report(now += 1000);
    dial("30", now);
    Report(now += 1000);
    dial("35", now);
    Report(now += 1000);
    // The manager copy follows every grown number; the server copy waits.
    auto service = Files(Service());
    ASSERT_EQ(service.size(), 3u);
    EXPECT_EQ(service.at("ipcalldatas0").numberB, "3");
    EXPECT_EQ(service.at("ipcalldatas1").numberB, "30");
    EXPECT_EQ(service.at("ipcalldatas2").numberB, "305");
    EXPECT_EQ(service.at("ipcalldatas2").numberA, "201");
    EXPECT_TRUE(Files(Http()).empty());
    const std::uint32_t lastDigit = now - 1000;
    for (now = lastDigit + 2000; now < lastDigit + 5000; now += 1000) Report(now);
    EXPECT_TRUE(Files(Http()).empty());
    Report(lastDigit + 5000);
    auto http = Files(Http());
    ASSERT_EQ(http.size(), 1u);
    EXPECT_EQ(http.at("ipcalldatas0").numberB, "305");
    EXPECT_EQ(Files(Service()).size(), 3u);
}

TEST_F(CallReportTest, AnIncomingMgcpCallReachesQVHttpAtOnce) {
    list_.Append(ipnumber({0, 0}, {10, 0, 0, 8}, "201", "20505", 1, 100000, CallSource::Mgcp));
    Report(100001);
    ASSERT_EQ(Files(Http()).size(), 1u);
    EXPECT_TRUE(Files(Http()).at("ipcalldatas0").incoming);
}

TEST_F(CallReportTest, CountersWrapFrom99To0PerFolder) {
    list_.Append(ipnumber({0x1F, 0x40}, {}, "201", "0", 0, 0));
    // The server folder lags one file behind: its first copy fails.
    const fs::path http = Http();
    fs::remove(http);
    { std::ofstream(http.string()) << "not a folder"; }
    Report(1);
    EXPECT_EQ(list_.ManagerCounter(), 1u);
    EXPECT_EQ(list_.ServerCounter(), 0u);
    fs::remove(http);
    fs::create_directories(http);
    Report(2);  // only the server copy is due
    EXPECT_EQ(list_.ManagerCounter(), 1u);
    EXPECT_EQ(list_.ServerCounter(), 1u);
    for (int i = 1; i <= 100; ++i) {
        list_.calls[0].numberB = std::to_string(i);
        Report(static_cast<std::uint32_t>(10 + i));
    }
    EXPECT_EQ(list_.ManagerCounter(), 1u);  // 101 files: 0..99, then 0 again
    EXPECT_EQ(list_.ServerCounter(), 1u);
    auto service = Files(Service());
    ASSERT_EQ(service.size(), 100u);
    EXPECT_EQ(service.at("ipcalldatas0").numberB, "100");
    EXPECT_EQ(service.at("ipcalldatas99").numberB, "99");
    auto server = Files(Http());
    ASSERT_EQ(server.size(), 100u);
    EXPECT_EQ(server.at("ipcalldatas0").numberB, "100");
    EXPECT_EQ(server.at("ipcalldatas1").numberB, "1");
    EXPECT_EQ(server.at("ipcalldatas99").numberB, "99");
}

TEST_F(CallReportTest, AnUnwritableServerFolderDoesNotStopTheServiceCopy) {
    list_.Append(ipnumber({0x1F, 0x40}, {}, "201", "305", 0, 0));
    folders_.http = (tmp_.path() / "missing" / "QVHttpServer").string();
    Report(1);
    list_.calls[0].numberB = "306";
    Report(2);
    auto service = Files(Service());
    ASSERT_EQ(service.size(), 2u);
    EXPECT_EQ(service.at("ipcalldatas1").numberB, "306");
    EXPECT_EQ(list_.ServerCounter(), 0u);
    EXPECT_EQ(logged_.size(), 1u);  // once until a copy succeeds again
    folders_.http = Http().string();
    Report(3);
    auto http = Files(Http());
    ASSERT_EQ(http.size(), 1u);
    EXPECT_EQ(http.at("ipcalldatas0").numberB, "306");
    EXPECT_EQ(Files(Service()).size(), 2u);
}

TEST_F(CallReportTest, AnUnwritableServiceFolderDoesNotStopTheServerCopy) {
    list_.Append(ipnumber({0x1F, 0x40}, {}, "201", "305", 0, 0));
    folders_.service = (tmp_.path() / "missing" / "QVService").string();
    Report(1);
    auto http = Files(Http());
    ASSERT_EQ(http.size(), 1u);
    EXPECT_EQ(http.at("ipcalldatas0").numberB, "305");
    EXPECT_EQ(list_.ManagerCounter(), 0u);
    EXPECT_EQ(list_.ServerCounter(), 1u);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("missing"), std::string::npos) << logged_[0];
    folders_.service = Service().string();
    Report(2);  // only the service copy is still due
    auto service = Files(Service());
    ASSERT_EQ(service.size(), 1u);
    EXPECT_EQ(service.at("ipcalldatas0").numberB, "305");
    EXPECT_EQ(Files(Http()).size(), 1u);
}

TEST(SignallingCallList, UntouchedSipAndMgcpEntriesGoAfterAnHourAndTheListIsCapped) {
    SignallingCalls list;
    list.Append(ipnumber({0, 1}, {}, "sip", "1", 0, 0, CallSource::Sip));
    list.Append(ipnumber({0, 2}, {}, "h323", "2", 0, 0, CallSource::H323));
    list.Append(ipnumber({0, 0}, {1, 2, 3, 4}, "mgcp", "3", 0, 10, CallSource::Mgcp));
    list.Append(ipnumber({0, 3}, {}, "new", "4", 0, network::kCallIdleMs - 1, CallSource::Sip));
    EXPECT_EQ(list.calls.size(), 4u);
    list.Append(ipnumber({0, 4}, {}, "later", "5", 0, network::kCallIdleMs + 9, CallSource::Sip));
    std::vector<std::string> left;
    for (const auto& c : list.calls) left.push_back(c.numberA);
    EXPECT_EQ(left, (std::vector<std::string>{"h323", "mgcp", "new", "later"}));

    SignallingCalls full;
    for (std::size_t i = 0; i < network::kCallListCap + 5; ++i)
        full.Append(ipnumber({0, 1}, {}, std::to_string(i), "", 0, 0));
    ASSERT_EQ(full.calls.size(), network::kCallListCap);
    EXPECT_EQ(full.calls.front().numberA, "5");
}

// Through the capture: the INVITE forwarded by the ZWN, then a call of two
// seconds on port 8000 both ways.
class ForwardedCallTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        WireSignalling(*capture_, form_, &clock_);
        KnowZwn();
    }
    void Signal(const std::string& text, std::uint16_t port = 5060) {
        const std::uint8_t trailer[8] = {10, 0, 0, 7, 10, 0, 0, 8};
        Process(qvsim::net::UdpFrame(kZwnMac, qvsim::net::kComputerMac, kZwnIp, kComputerIp, port, port,
                                     std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                   text.size()),
                                     trailer));
    }
    static std::string Sdp(const std::string& verb, const std::string& host, int port) {
        return verb + " SIP/2.0\r\nFrom: <sip:201@10.0.0.7>;tag=1\r\nTo: <sip:305@10.0.0.8>\r\nCSeq: 1 INVITE\r\n"
               "Content-Type: application/sdp\r\n\r\nv=0\r\nc=IN IP4 " + host + "\r\nm=audio " +
               std::to_string(port) + " RTP/AVP 8\r\n";
    }
    std::vector<std::string> Numbered(const fs::path& folder) {
        std::vector<std::string> starts;
        for (const auto& e : fs::directory_iterator(folder)) {
            auto d = qv::ParseIpCallDataFile(qv::test::ReadFileBytes(e.path()));
            EXPECT_TRUE(d);
            if (d) {
                EXPECT_EQ(d->numberA, "201");
                EXPECT_EQ(d->numberB, "305");
                starts.push_back(d->startText + " " + std::to_string(d->line));
            }
        }
        std::sort(starts.begin(), starts.end());
        return starts;
    }
    fs::path Http() const { return fs::path(form_.HttpFolder); }
};

TEST_F(ForwardedCallTest, TheRecordingIsNumberedInBothFolders) {
    Signal(Sdp("INVITE sip:305@10.0.0.8", "10.0.0.7", 8000));
    Feed(qvsim::net::CallFrames(Call(8000, 8000, {10, 0, 0, 7}, {10, 0, 0, 8}, 100)));
    auto files = Files('3');
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    const auto service = Numbered(ServiceFolder());
    ASSERT_EQ(service.size(), 1u);
    EXPECT_EQ(service[0], name.substr(1, 19) + " 1");
    EXPECT_EQ(Numbered(Http()), service);
    // The caller's BYE ends the call's entry.
    Signal("BYE sip:305@10.0.0.8 SIP/2.0\r\nFrom: <sip:201@10.0.0.7>;tag=1\r\nTo: <sip:305@10.0.0.8>;tag=2\r\n\r\n");
    std::lock_guard lock(form_.Network.PacketLock);
    EXPECT_TRUE(form_.Network.CallList.calls.empty());
}

TEST_F(ForwardedCallTest, AHoldLongerThanThreeSecondsGivesTwoNumberedRecordings) {
    Signal(Sdp("INVITE sip:305@10.0.0.8", "10.0.0.7", 8000));
    Feed(qvsim::net::CallFrames(Call(8000, 8000, {10, 0, 0, 7}, {10, 0, 0, 8}, 100)));
    Signal(Sdp("INVITE sip:305@10.0.0.8", "0.0.0.0", 8000));  // hold: no RTP
    clock_.Advance(3500);
    Pass();
    ASSERT_EQ(Files('0').size(), 1u);
    clock_.Advance(1000);
    Signal(Sdp("INVITE sip:305@10.0.0.8", "10.0.0.7", 8000));  // resumed
    Feed(qvsim::net::CallFrames(Call(8000, 8000, {10, 0, 0, 7}, {10, 0, 0, 8}, 100, 3)));
    ASSERT_EQ(Files('3').size(), 1u);
    EXPECT_EQ(Numbered(ServiceFolder()).size(), 2u);
    EXPECT_EQ(Numbered(Http()).size(), 2u);
}

// Silence suppression: after a second of talk, A is quiet for 4 s and B
// sends a comfort-noise packet every 240 ms, fewer bytes than fill a second
// in that time; then both talk for a second. The idle passes run every
// 250 ms meanwhile. It stays one recording, numbered once, with every byte
// each side sent.
TEST_F(ForwardedCallTest, A4SecondPauseInOneDirectionIsOneNumberedRecording) {
    Signal(Sdp("INVITE sip:305@10.0.0.8", "10.0.0.7", 8000));
    const CallPlan call = Call(8000, 8000, {10, 0, 0, 7}, {10, 0, 0, 8}, 300);
    std::vector<TimedFrame> frames;
    Bytes sent[2];
    for (auto& f : qvsim::net::CallFrames(call)) {
        const int n = static_cast<int>((f.atUs - f.direction * 10000) / 20000);  // the packet's number
        const bool talking = n < 50 || n >= 250;
        if (!talking && (f.direction == 0 || n % 12 != 0)) continue;
        for (int i = 0; i < call.bytesPerPacket; ++i) sent[f.direction].push_back(call.audio(f.direction, n, i));
        frames.push_back(std::move(f));
    }
    const std::int64_t start = clock_.NowMs();
    std::int64_t nextPass = start + 250;
    for (const auto& f : frames) {
        const std::int64_t due = start + f.atUs / 1000;
        for (; nextPass <= due; nextPass += 250) {
            clock_.Advance(nextPass - clock_.NowMs());
            Pass();
        }
        if (due > clock_.NowMs()) clock_.Advance(due - clock_.NowMs());
        Process(f.bytes);
    }
    clock_.Advance(3001);
    Pass();
    ASSERT_TRUE(Files('3').empty());
    const auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    const std::string name = files[0].filename().string();
    const auto service = Numbered(ServiceFolder());
    ASSERT_EQ(service.size(), 1u);
    EXPECT_EQ(service[0], name.substr(1, 19) + " 1");
    EXPECT_EQ(Numbered(Http()), service);
    // Each channel holds its side's bytes in order, silence padding aside.
    auto withoutSilence = [](Bytes b) {
        std::erase(b, std::uint8_t{0xD5});
        return b;
    };
    EXPECT_EQ(withoutSilence(Channel(files[0], 0)), withoutSilence(sent[0]));
    EXPECT_EQ(withoutSilence(Channel(files[0], 1)), withoutSilence(sent[1]));
}

// Half a second of talk fills no second: the recording is written at its
// close, 3 s after the last packet, and is numbered then, before its
// hand-over.
TEST_F(ForwardedCallTest, AHalfSecondCallIsNumberedAtItsClose) {
    Signal(Sdp("INVITE sip:305@10.0.0.8", "10.0.0.7", 8000));
    const CallPlan call = Call(8000, 8000, {10, 0, 0, 7}, {10, 0, 0, 8}, 25);
    Feed(qvsim::net::CallFrames(call));
    EXPECT_TRUE(Numbered(ServiceFolder()).empty());
    clock_.Advance(3001);
    Pass();
    const auto files = Files('0');
    ASSERT_EQ(files.size(), 1u) << Log();
    EXPECT_EQ(Header(files[0]).dataSize, 2u * 25 * 160);
    const std::string name = files[0].filename().string();
    const auto service = Numbered(ServiceFolder());
    ASSERT_EQ(service.size(), 1u);
    EXPECT_EQ(service[0], name.substr(1, 19) + " 1");
    EXPECT_EQ(Numbered(Http()), service);
    EXPECT_EQ(Channel(files[0], 0), Sent(call, 0));
    EXPECT_EQ(Channel(files[0], 1), Sent(call, 1));
}

TEST_F(ForwardedCallTest, AReInviteMovingThePortGivesTwoNumberedRecordings) {
    Signal(Sdp("INVITE sip:305@10.0.0.8", "10.0.0.7", 8000));
    Feed(qvsim::net::CallFrames(Call(8000, 8000, {10, 0, 0, 7}, {10, 0, 0, 8}, 100)));
    Signal(Sdp("INVITE sip:305@10.0.0.8", "10.0.0.7", 8002));
    Feed(qvsim::net::CallFrames(Call(8002, 8000, {10, 0, 0, 7}, {10, 0, 0, 8}, 100, 5)));
    ASSERT_EQ(Files('3').size(), 2u);
    // Both entries (8000 and 8002) match the second recording, each numbers it once.
    const auto service = Numbered(ServiceFolder());
    const std::set<std::string> recordings(service.begin(), service.end());
    ASSERT_EQ(recordings.size(), 2u);
    EXPECT_NE(recordings.begin()->substr(20), recordings.rbegin()->substr(20));  // two lines
    const auto http = Numbered(Http());
    EXPECT_EQ(std::set<std::string>(http.begin(), http.end()), recordings);
}

TEST_F(ForwardedCallTest, AnInviteSplitOverTwoFramesIsReadFrameByFrame) {
    // No reassembly: the half with the headers has no audio port, the half
    // with the SDP no users, so the INVITE makes an entry without numbers;
    // the 200 OK, whole, gives them, and the call is recorded and numbered.
    const std::string invite = Sdp("INVITE sip:305@10.0.0.8", "10.0.0.7", 8000);
    const std::size_t half = invite.find("v=0");
    const std::string tcpHead(12, '\x01');
    Signal(tcpHead + invite.substr(0, half));
    Signal(tcpHead + invite.substr(half));
    {
        std::lock_guard lock(form_.Network.PacketLock);
        ASSERT_EQ(form_.Network.CallList.calls.size(), 1u);
        EXPECT_EQ(form_.Network.CallList.calls[0].numberA, "");
    }
    Signal(Sdp("SIP/2.0 200 OK", "10.0.0.7", 8000));
    Feed(qvsim::net::CallFrames(Call(8000, 8000, {10, 0, 0, 7}, {10, 0, 0, 8}, 100)));
    ASSERT_EQ(Files('3').size(), 1u);
    EXPECT_EQ(Numbered(ServiceFolder()).size(), 1u);
}

TEST_F(ForwardedCallTest, H323AndMgcpFramesReachTheirParsers) {
    // H.225 over TCP 1720: the parser sees 12 TCP header bytes, then TPKT and Q.931.
    std::string h225(29, '\x01');
    h225 += "201p\x01\x01" "305";
    h225 += std::string("\x00\x01\x0A\x00\x00\x07\x1F\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xEE", 19);
    Signal(h225, 1720);
    const std::string rqnt = "RQNT 1 aaln/1@ph MGCP 1.0\r\nS: las(00,00,00,00,34)\r\n";
    const std::uint8_t trailer[8] = {10, 0, 0, 1, 10, 0, 0, 9};
    Process(qvsim::net::UdpFrame(kZwnMac, qvsim::net::kComputerMac, kZwnIp, kComputerIp, 2727, 2427,
                                 std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(rqnt.data()),
                                                               rqnt.size()),
                                 trailer));
    std::lock_guard lock(form_.Network.PacketLock);
    ASSERT_EQ(form_.Network.CallList.calls.size(), 2u);
    EXPECT_EQ(form_.Network.CallList.calls[0].Port(), 8000);
    EXPECT_EQ(form_.Network.CallList.calls[0].numberB, "305");
    EXPECT_EQ(form_.Network.CallList.calls[1].numberA, "10.0.0.9");
    EXPECT_EQ(form_.Network.CallList.calls[1].numberB, "4");
}

// An H.225 set-up whose only port is the signalling port 1720: its call is
// joined to the RTP streams between the same two addresses, and a later
// call between them with other numbers takes its place.
TEST_F(ForwardedCallTest, AnH323CallIsNumberedByItsTwoAddresses) {
    auto setup = [&](const std::string& a, const std::string& b) {
        std::string h225(29, '\x01');
        h225 += a + "p\x01\x01" + b;
        h225 += std::string("\x00\x01\x0A\x00\x00\x07\x06\xB8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xEE", 19);
        Signal(h225, 1720);
    };
    setup("201", "305");
    {
        std::lock_guard lock(form_.Network.PacketLock);
        ASSERT_EQ(form_.Network.CallList.calls.size(), 1u);
        EXPECT_EQ(form_.Network.CallList.calls[0].Port(), 1720);
    }
    Feed(qvsim::net::CallFrames(Call(10000, 20000, {10, 0, 0, 8}, {10, 0, 0, 7}, 100)));
    ASSERT_EQ(Files('3').size(), 1u);
    const auto first = Numbered(ServiceFolder());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(Numbered(Http()), first);

    // Streams between other addresses are not this call's.
    for (const auto& e : fs::directory_iterator(ServiceFolder())) fs::remove(e.path());
    Feed(qvsim::net::CallFrames(Call(10002, 20002, {10, 0, 0, 9}, {10, 0, 0, 7}, 100)));
    EXPECT_TRUE(Numbered(ServiceFolder()).empty());

    setup("202", "306");
    {
        std::lock_guard lock(form_.Network.PacketLock);
        ASSERT_EQ(form_.Network.CallList.calls.size(), 1u);
        EXPECT_EQ(form_.Network.CallList.calls[0].numberA, "202");
    }
}

}  // namespace
}  // namespace qvservice::network::test
