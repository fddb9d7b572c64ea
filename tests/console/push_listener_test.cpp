// The push listener on a real port: what each code reads and whether it is
// acknowledged (also while the device page is busy), a message broken off
// mid-way (no event, no acknowledgement), a stranger's connection (closed
// unread), a silent peer (freed after the idle time-out), and the values the
// events carry (ZK lines, CallInfoPush times, DevicePush MACs).
#include <QtTest>

#include <atomic>
#include <mutex>

#include "console/records/console_client.h"
#include "console/records/push_listener.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/fake_qvhttp.h"
#include "tests/support/fake_console.h"

using namespace qvconsole;
using namespace qvconsole::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr const char* kServer = "127.0.0.3";
constexpr const char* kStranger = "127.0.0.4";

std::string Code(char c) { return F(std::string(1, c), 2); }

}  // namespace

class PushListenerTest : public QObject {
    Q_OBJECT

    std::mutex mutex_;
    std::vector<PushMessage> delivered_;
    std::vector<std::string> logged_;
    std::atomic<bool> busy_{false};
    std::atomic<int> recordStreams_{0};
    std::unique_ptr<PushListener> listener_;
    std::uint16_t port_ = 0;

    std::vector<PushMessage> Delivered() {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

private slots:
    void init() {
        delivered_.clear();
        logged_.clear();
        busy_ = false;
        recordStreams_ = 0;
        PushHandlers h;
        h.deliver = [this](PushMessage&& m) {
            std::lock_guard lock(mutex_);
            delivered_.push_back(std::move(m));
        };
        h.records = [this](qv::platform::Connection&) { ++recordStreams_; };
        h.devicePageBusy = [this] { return busy_.load(); };
        h.log = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            logged_.push_back(line);
        };
        listener_ = std::make_unique<PushListener>(h, [](const std::string& peer) { return peer == kServer; });
        port_ = static_cast<std::uint16_t>(qv::test::FreePortBase() + 1);
        QVERIFY(listener_->Open(port_));
    }
    void cleanup() { listener_.reset(); }

    void acknowledgementsPerCode_data() {
        QTest::addColumn<std::string>("message");
        QTest::addColumn<bool>("devicePageBusy");
        QTest::addColumn<std::string>("answer");
        QTest::addColumn<int>("events");
        const std::string h = Code('h') + Count(1) + F("KOLVEN_ZK000003", 16) + F("1", 1) + F("98", 3) + Count(0) +
                              Count(0) + Count(1) + F("KOLVEN_ZWN00700", 16) + F("0", 1);
        std::string a = Code('a');
        for (auto [text, width] : std::vector<std::pair<std::string, std::size_t>>{
                 {"KOLVEN_ZS100300", 30}, {"3", 2}, {"Линия 3", 30}, {"02.01.2024 10 15 30", 30},
                 {"00 01 05", 10}, {"555", 35}, {"201", 100}, {"777", 30}, {"0", 3}})
            a += F(text, width);
        QTest::newRow("b LineActivePush") << Code('b') + F("KOLVEN_ZS100300", 30) + F("3", 2) << false
                                          << std::string("1") << 1;
        QTest::newRow("a CallInfoPush") << a << false << std::string("1") << 1;
        QTest::newRow("d LineIdlePush") << Code('d') + F("1", 2) + F("KOLVEN_ZS100300", 30) + F("3", 2) << false
                                        << std::string("1") << 1;
        QTest::newRow("c CtiCallPush") << Code('c') + F("CO1", 30) + F("555", 40) + F("201", 40) + F("1", 2)
                                       << false << std::string("1") << 1;
        QTest::newRow("k NumberPush, never acknowledged")
            << Code('k') + F("KOLVEN_ZS100300", 30) + F("3", 2) + F("555", 40) + F("201", 30) + F("1", 2) << false
            << std::string() << 1;
        QTest::newRow("h LineTablePush") << h << false << std::string("1") << 4;  // 2 groups present + 2 entries
        QTest::newRow("h while the device page is busy") << h << true << std::string("1") << 2;
        QTest::newRow("h with every count 0") << Code('h') + Count(0) + Count(0) + Count(0) + Count(0) << false
                                              << std::string("1") << 0;
        QTest::newRow("l reads nothing") << Code('l') << false << std::string() << 0;
        QTest::newRow("an unknown code") << Code('q') + "whatever" << false << std::string() << 0;
    }
    void acknowledgementsPerCode() {
        QFETCH(std::string, message);
        QFETCH(bool, devicePageBusy);
        QFETCH(std::string, answer);
        QFETCH(int, events);
        busy_ = devicePageBusy;
        QCOMPARE(SendPush(kServer, port_, message), answer);
        QTRY_COMPARE_WITH_TIMEOUT(listener_->handled(), std::size_t(1), 10000);
        int count = 0;
        for (const PushMessage& m : Delivered()) count += static_cast<int>(m.events.size());
        QCOMPARE(count, events);
    }

    void aLineTablePushWithAQualityThatIsNotANumberIsDropped() {
        const std::string bad = Code('h') + Count(1) + F("KOLVEN_ZK000003", 16) + F("1", 1) + F("9x", 3) +
                                Count(0) + Count(0) + Count(0);
        QCOMPARE(SendPush(kServer, port_, bad), std::string());
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     std::lock_guard lock(mutex_);
                                     return !logged_.empty();
                                 }()),
                                 10000);
        QVERIFY(Delivered().empty());
    }

    void aMessageBrokenOffGivesNoEventAndNoAcknowledgement() {
        // The server closes after half a LineIdlePush.
        auto c = qv::platform::Connection::Connect("127.0.0.1", port_, 2s, kServer);
        QVERIFY(c);
        QVERIFY(c->WriteAll(Code('d') + F("1", 2) + F("KOLVEN_ZS1", 20)));
        c->Close();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     std::lock_guard lock(mutex_);
                                     return !logged_.empty();
                                 }()),
                                 10000);
        QVERIFY(Delivered().empty());
        QCOMPARE(listener_->handled(), std::size_t(0));
    }

    void aStrangerIsClosedUnread() {
        const std::string b = Code('b') + F("KOLVEN_ZS100300", 30) + F("3", 2);
        QCOMPARE(SendPush(kStranger, port_, b), std::string());
        QTRY_COMPARE_WITH_TIMEOUT(listener_->refused(), std::size_t(1), 10000);
        QVERIFY(Delivered().empty());
        QCOMPARE(SendPush(kServer, port_, b), std::string("1"));  // the server still gets through
    }

    void aSilentPeerIsFreedAfterTheIdleTimeOut() {
        auto c = qv::platform::Connection::Connect("127.0.0.1", port_, 2s, kServer);
        QVERIFY(c);
        QVERIFY(c->WriteAll(Code('b')));
        (void)c->SetTimeouts(20s, 20s);
        char byte;
        const auto started = std::chrono::steady_clock::now();
        auto got = c->ReadSome(std::span<char>(&byte, 1));
        const auto waited = std::chrono::steady_clock::now() - started;
        QVERIFY(got && *got == 0);  // closed by the console, nothing written
        QVERIFY(waited >= 8s && waited < 19s);
        QVERIFY(Delivered().empty());
    }

    void zkLinesAndCallInfoValues() {
        QCOMPARE(SendPush(kServer, port_, Code('b') + F("KOLVEN_ZK000003", 30) + F("21", 2)), std::string("1"));
        QCOMPARE(SendPush(kServer, port_, Code('b') + F("KOLVEN_ZS100300", 30) + F("21", 2)), std::string("1"));
        std::string a = Code('a');
        for (auto [text, width] : std::vector<std::pair<std::string, std::size_t>>{
                 {"KOLVEN_ZS100300", 30}, {"3", 2}, {"Линия 3", 30}, {"02.01.2024 10 15 30", 30},
                 {"00 01 05", 10}, {"555", 35}, {"201", 100}, {"777", 30}, {"0", 3}})
            a += F(text, width);
        QCOMPARE(SendPush(kServer, port_, a), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(Delivered().size(), std::size_t(3), 10000);
        std::vector<std::string> lines;
        const CallInfoEvent* info = nullptr;
        const auto all = Delivered();
        for (const PushMessage& m : all)
            for (const PushEvent& e : m.events) {
                if (auto* b = std::get_if<LineBusyEvent>(&e)) lines.push_back(b->deviceId + ":" + b->line);
                if (auto* i = std::get_if<CallInfoEvent>(&e)) info = i;
            }
        std::sort(lines.begin(), lines.end());
        QCOMPARE(lines, (std::vector<std::string>{"KOLVEN_ZK000003:3", "KOLVEN_ZS100300:21"}));
        QVERIFY(info);
        QCOMPARE(info->date, std::string("02.01.2024"));
        QCOMPARE(info->time, std::string("10:15:30"));
        QCOMPARE(info->length, std::string("00:01:05"));
        QCOMPARE(info->sortKey, std::string("20240102,101530"));
    }

    void devicePushMacs() {
        auto push = [&](const std::string& id, const std::string& tail) {
            return Code('z') + F(id, 30) + F("0A.0B.0C.0D.00.00", 30) + F("0.0.0.0", 30) + F("00.00.00.00.00.00", 30) +
                   F("0.0.0.0", 30) + F("2", 2) + F("0", 30) + F("0", 30) + tail;
        };
        std::string nine;
        for (int i = 0; i < 9; ++i) nine += F(std::to_string(i), 30);
        QCOMPARE(SendPush(kServer, port_, push("KOLVEN_ZS100300", F("3", 2))), std::string());
        QCOMPARE(SendPush(kServer, port_, push("KOLVEN_Z1000008", nine)), std::string());
        QTRY_COMPARE_WITH_TIMEOUT(Delivered().size(), std::size_t(2), 10000);
        std::map<std::string, DeviceSearchEvent> found;
        for (const PushMessage& m : Delivered())
            for (const PushEvent& e : m.events)
                if (auto* d = std::get_if<DeviceSearchEvent>(&e)) found[d->deviceId] = *d;
        QCOMPARE(found["KOLVEN_ZS100300"].mac, std::string("0A.0B.0C.0D.01.2C"));
        QCOMPARE(found["KOLVEN_ZS100300"].lineLengths, 3);
        QCOMPARE(found["KOLVEN_ZS100300"].mode, 2);
        QCOMPARE(found["KOLVEN_Z1000008"].mac, std::string("0A.0B.0C.0D.00.00"));
        QCOMPARE(found["KOLVEN_Z1000008"].further.size(), std::size_t(9));
    }

    void requestsGoOutOneAtATimeInOrderAndTheirResultsComeBackOnTheMainThread() {
        const std::uint16_t port = qv::test::FreePortBase();
        FakeQvHttp server("127.0.0.1", port);
        ConsoleClient client(port);
        QObject context;
        std::vector<int> done;
        bool offThread = false;
        for (int i = 1; i <= 5; ++i) {
            ConsoleRequest r;
            r.host = "localhost";  // resolved on the worker
            r.bytes = F(std::to_string(i), 2);
            client.Send(r, &context, [&, i](qv::Result<std::string> sent) {
                offThread = offThread || QThread::currentThread() != context.thread();
                if (sent) done.push_back(i);
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), std::size_t(5), 20000);
        QCOMPARE(done, (std::vector<int>{1, 2, 3, 4, 5}));
        QVERIFY(!offThread);
        std::string order;
        for (const RecordedRequest& r : server.Requests()) order += r.command;
        QCOMPARE(order, std::string("12345"));
        // A server that is not there: the outcome says why.
        ConsoleClient nowhere(static_cast<std::uint16_t>(port + 2));
        std::optional<std::string> failure;
        ConsoleRequest r;
        r.host = "127.0.0.1";
        r.bytes = F("j", 2);
        nowhere.Send(r, &context, [&](qv::Result<std::string> sent) {
            failure = sent ? std::string() : sent.error().message;
        });
        QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 10000);
        QVERIFY(failure->find("refused") != std::string::npos);
    }

    void aRecordsStreamGoesToItsReader() {
        QCOMPARE(SendPush(kServer, port_, Code('f') + F("n", 2) + F("no", 10)), std::string());
        QTRY_COMPARE_WITH_TIMEOUT(recordStreams_.load(), 1, 10000);
    }
};

QTEST_GUILESS_MAIN(PushListenerTest)
#include "push_listener_test.moc"
