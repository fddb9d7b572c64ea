// The pure parts of the console's intake: the login reply parsed from byte
// fixtures (the edge cases of the configuration download), the remembered
// files `user`, `host` and `conlan`, IsLocalServer, the MAC and line rules,
// the language fall-backs, Qt's own texts following the language's name and
// the line table's matching.
#include <QtTest>

#include "common/text.h"
#include "console/records/configuration_dump_reader.h"
#include "console/records/console_files.h"
#include "console/records/languages.h"
#include "console/records/line_table.h"
#include "console/records/local_server.h"
#include "console/records/qt_translations.h"
#include "tests/console/support/dump_bytes.h"

using namespace qvconsole;
using namespace qvconsole::test;

Q_DECLARE_METATYPE(std::string)

class IntakeTest : public QObject {
    Q_OBJECT

    static ConfigurationDump Parse(const DumpFixture& fixture) {
        auto reply = ParseLoginReply(DumpBytes(fixture));
        if (!reply) qFatal("%s", reply.error().message.c_str());
        if (!reply->accepted) qFatal("the fixture was refused");
        return reply->dump;
    }

private slots:
    void refusedLoginIsZero() {
        auto reply = ParseLoginReply(std::string("0"));
        QVERIFY(reply);
        QVERIFY(!reply->accepted);
        QVERIFY(!ParseLoginReply(std::string()));  // closed without an answer
    }

    void qtTextsFollowTheLanguagesName_data() {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("yes");  // Qt's text of the Yes button then
        QTest::addColumn<QString>("no");
        QTest::newRow("built-in") << std::string("Русский") << "ru" << "&Да" << "&Нет";
        QTest::newRow("letter case") << std::string("РУССКИЙ") << "ru" << "&Да" << "&Нет";
        QTest::newRow("English name") << std::string("Russian") << "ru" << "&Да" << "&Нет";
        QTest::newRow("english") << std::string("English") << "en" << "&Yes" << "&No";
        QTest::newRow("native") << std::string("Deutsch") << "de" << "&Ja" << "&Nein";
        QTest::newRow("no language") << std::string("E:") << "" << "&Yes" << "&No";
        QTest::newRow("empty") << std::string() << "" << "&Yes" << "&No";
    }
    void qtTextsFollowTheLanguagesName() {
        QFETCH(std::string, name);
        QFETCH(QString, code);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        QCOMPARE(QtLanguageCode(name), code);
        QtTranslations texts;
        // From another language, so the switch shows.
        QCOMPARE(texts.Follow(code == "ru" ? "English" : "Русский"), std::optional<std::string>());
        QCOMPARE(texts.Follow(name), std::optional<std::string>());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), no);
        QCOMPARE(texts.code(), code == "en" ? QString() : code);
        // The same language again keeps the translation.
        QCOMPARE(texts.Follow(name), std::optional<std::string>());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
    }
    void qtTextsAreGoneWithTheirOwner() {
        {
            QtTranslations texts;
            QVERIFY(!texts.Follow("Русский"));
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString("&Да"));
        }
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString("&Yes"));
    }

    void languagesArriveRowByRowAndIncompleteOnesAreDropped() {
        DumpFixture d;
        FixtureLanguage third = LanguageOf("C");
        third.texts.pop_back();  // 167 texts
        d.languages = {LanguageOf("A", "a:"), LanguageOf("B", "b:"), third};
        const ConfigurationDump dump = Parse(d);
        QCOMPARE(dump.languages.size(), std::size_t(2));
        QCOMPARE(dump.languages[0].name, std::string("A"));
        QCOMPARE(dump.languages[1].name, std::string("B"));
        QCOMPARE(dump.languages[0].texts[144], "a:" + std::string(qv::kBuiltInTexts[144]));
        QCOMPARE(dump.languages[1].texts[0], "b:" + std::string(qv::kBuiltInTexts[0]));
        QCOMPARE(dump.languages[1].texts.size(), kLanguageTexts);
    }

    void linesUsersAndSettingsAreReadInOrder() {
        DumpFixture d;
        d.users = {User("Administrator"), User("oper", false, false, true, "201,202", "на смене")};
        FixtureLine busy;
        busy.deviceId = "KOLVEN_ZS100300";
        busy.name = "Вход 1";
        busy.busy = "1";
        busy.callInfo = true;
        busy.numberA = "";
        busy.numberB = "201";
        busy.direction = "1";
        FixtureLine idle = busy;
        idle.busy = "0";
        idle.enabled = "0";
        idle.name = "Вход 2";
        d.lines = {busy, idle};
        d.ruleList1 = ";";
        d.ruleList2 = "300;301";
        const ConfigurationDump dump = Parse(d);
        QCOMPARE(dump.users.size(), std::size_t(2));
        QCOMPARE(dump.users[1].name, std::string("oper"));
        QVERIFY(!dump.users[1].listening);
        QVERIFY(dump.users[1].deletion);
        QCOMPARE(dump.users[1].allowedNumbers, std::string("201,202"));
        QCOMPARE(dump.users[1].description, std::string("на смене"));
        QCOMPARE(dump.lines.size(), std::size_t(2));
        QVERIFY(dump.lines[0].busy && dump.lines[0].callInfo);
        QCOMPARE(dump.lines[0].numberB, std::string("201"));
        QCOMPARE(dump.lines[1].name, std::string("Вход 2"));
        QVERIFY(!dump.lines[1].enabled);
        QCOMPARE(dump.settings.ruleList1, std::string());  // ";" is an empty list
        QCOMPARE(dump.settings.ruleList2, std::string("300;301"));
        QCOMPARE(dump.settings.numberSource, 2);
        QCOMPARE(dump.settings.otherFormat.avgBytesPerSec, 16000u);
        QCOMPARE(dump.codecs1.size(), std::size_t(1));
        QCOMPARE(dump.codecs2.size(), std::size_t(0));
        QCOMPARE(dump.sql.server, std::string("db1"));
    }

    void blankNumbersReadAsZero() {
        DumpFixture d;
        d.minLength = "";
        d.sqlFlag = "";  // the server's SQL flag may still be blank
        const ConfigurationDump dump = Parse(d);
        QCOMPARE(dump.settings.minLength, 0);
        QVERIFY(!dump.sql.windowsAuth);
    }

    void recorderSectionsAreReadWholeWithTheirEntries() {
        DumpFixture d;
        std::string zwn = F("KOLVEN_ZWN00700", 30) + F("0A.0B.0C.0D.0E.0F", 30) + F("192.168.1.5", 30) +
                          F("00.00.00.00.00.00", 30) + F("0.0.0.0", 30) + F("2", 2);
        for (int i = 0; i < 11; ++i) zwn += F(std::to_string(5000 + i), 30);
        d.section8 = Count(1) + zwn;
        std::string zm4 = F("KOLVEN_ZM40DEMO", 30);
        for (int i = 0; i < 6; ++i) zm4 += F("0", 30);
        zm4 += F("1", 2);
        for (int i = 0; i < 8; ++i) zm4 += F("/ann/" + std::to_string(i) + ".wav", 500);
        for (int i = 0; i < 4; ++i) zm4 += F(std::to_string(i), 2);
        d.section9 = Count(1) + zm4;
        std::string zsx = F("KOLVEN_ZS0X0001", 30);
        for (int i = 0; i < 6; ++i) zsx += F("1", 30);
        d.section10 = Count(1) + zsx + F("1", 2) + F("2", 2);
        d.section12 = Count(2) + F("KOLVEN_ZS000002", 30) + F("256", 3) + F("17", 3) + F("+", 1) + F("0", 1) +
                      F("KOLVEN_ZS000003", 30) + F("12", 3) + F("34", 3) + F("-", 1) + F("1", 1);
        d.section13 = Count(1) + F("KOLVEN_ZM00DEMO", 30) + F("1", 1);
        const ConfigurationDump dump = Parse(d);
        QCOMPARE(dump.networkRecorders.size(), std::size_t(1));
        QCOMPARE(dump.networkRecorders[0].mode, 2);
        QCOMPARE(dump.networkRecorders[0].values[10], std::string("5010"));
        QCOMPARE(dump.zm4.size(), std::size_t(1));
        QCOMPARE(dump.zm4[0].messagePaths[7], std::string("/ann/7.wav"));
        QCOMPARE(dump.zm4[0].delays[3], std::string("3"));
        QCOMPARE(dump.zsx[0].lineLengths, 2);
        QCOMPARE(dump.zs.size(), std::size_t(2));
        QCOMPARE(dump.zs[0].idle1, std::string("256"));
        QCOMPARE(dump.syncKeys.size(), std::size_t(3));
        QCOMPARE(dump.syncKeys[0].side, 0);
        QCOMPARE(dump.syncKeys[1].side, 1);
        QCOMPARE(dump.syncKeys[2].device, std::string("KOLVEN_ZM00DEMO"));
        QCOMPARE(dump.sql.server, std::string("db1"));  // everything after the sections still lines up
    }

    void damagedRepliesFailWithTheirSection_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QString>("section");
        DumpFixture d;
        d.lines = ThirtyLines("KOLVEN_ZS100300");
        const std::string whole = DumpBytes(d);
        QTest::newRow("cut in the lines") << whole.substr(0, whole.find("KOLVEN_ZS100300") + 100) << "lines";
        QTest::newRow("cut before the SQL settings") << whole.substr(0, whole.size() - 100) << "SQL";
        QTest::newRow("one then garbage") << std::string("1garbage") << "languages";
        std::string hugeCount = F("1", 1) + Count(999999999);
        QTest::newRow("a count the reply cannot hold") << hugeCount << "languages";
        DumpFixture bad;
        bad.numberSource = "x3";
        QTest::newRow("a number that is not one") << DumpBytes(bad) << "general settings";
    }
    void damagedRepliesFailWithTheirSection() {
        QFETCH(std::string, bytes);
        QFETCH(QString, section);
        auto reply = ParseLoginReply(bytes);
        QVERIFY(!reply);
        QVERIFY2(QString::fromStdString(reply.error().message).contains(section),
                 reply.error().message.c_str());
    }

    void macTextsFromTheSerialNumber_data() {
        QTest::addColumn<std::string>("mac");
        QTest::addColumn<std::string>("deviceId");
        QTest::addColumn<std::string>("derived");
        QTest::newRow("ZS serial 300") << std::string("0A.0B.0C.0D.00.00") << std::string("KOLVEN_ZS100300")
                                       << std::string("0A.0B.0C.0D.01.2C");
        QTest::newRow("ZSX four-digit serial") << std::string("00.11.22.33.44.55") << std::string("KOLVEN_ZS0X0300")
                                               << std::string("00.11.22.33.01.2C");
        QTest::newRow("serial not a number") << std::string("00.11.22.33.44.55") << std::string("KOLVEN_ZS0XDEMO")
                                             << std::string("00.11.22.33.00.00");
        QTest::newRow("fewer than four dots") << std::string("00.11.22") << std::string("KOLVEN_ZS100300")
                                              << std::string("00.11.22");
    }
    void macTextsFromTheSerialNumber() {
        QFETCH(std::string, mac);
        QFETCH(std::string, deviceId);
        QFETCH(std::string, derived);
        QCOMPARE(DerivedOwnMac(mac, deviceId), derived);
    }

    void emptyWhenZero() {
        QCOMPARE(EmptyWhenZero("0.0.0.0"), std::string());
        QCOMPARE(EmptyWhenZero("00.00.00.00.00.00"), std::string());
        QCOMPARE(EmptyWhenZero("0"), std::string());
        QCOMPARE(EmptyWhenZero("10.0.0.1"), std::string("10.0.0.1"));
    }

    void rememberedUserAndHost_data() {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<std::string>("fallback");
        QTest::addColumn<std::string>("shown");
        QTest::newRow("missing or empty") << std::string() << std::string("Administrator")
                                          << std::string("Administrator");
        QTest::newRow("blanks only") << std::string("   \t ") << std::string("Administrator")
                                     << std::string("Administrator");
        QTest::newRow("blanks around a host") << std::string("  server-1  ") << std::string("localhost")
                                              << std::string("server-1");
        QTest::newRow("Windows-1251") << qv::Utf8ToCp1251("Оператор") << std::string("Administrator")
                                      << std::string("Оператор");
        QTest::newRow("first 255 bytes") << std::string(300, 'x') << std::string("localhost") << std::string(255, 'x');
    }
    void rememberedUserAndHost() {
        QFETCH(std::string, file);
        QFETCH(std::string, fallback);
        QFETCH(std::string, shown);
        QCOMPARE(RememberedText(file, fallback), shown);
    }

    void rememberedBytesAreUntrimmed() { QCOMPARE(RememberedBytes(" Оп "), qv::Utf8ToCp1251(" Оп ")); }

    void conlanRoundTripAndDamage() {
        const std::array<std::string, 8> texts = {"English", "Connect",     "User:",        "Password:",
                                                  "Server:",  "Connect now", "Connection error.", "Wrong!"};
        const std::string bytes = ConlanBytes(texts);
        QCOMPARE(bytes.substr(0, 8), std::string("\x07" "English"));
        const ConlanTexts back = ParseConlan(bytes);
        for (std::size_t i = 0; i < 8; ++i) QCOMPARE(*back[i], texts[i]);
        // An empty third entry keeps its target; a short file changes only whole entries.
        std::array<std::string, 8> withEmpty = texts;
        withEmpty[2] = "";
        const ConlanTexts empty = ParseConlan(ConlanBytes(withEmpty));
        QVERIFY(!empty[2]);
        QVERIFY(empty[3]);
        const ConlanTexts cut = ParseConlan(bytes.substr(0, 12));
        QVERIFY(cut[0]);
        QVERIFY(!cut[1]);
        // Russian texts travel as Windows-1251 bytes.
        std::array<std::string, 8> russian = texts;
        russian[0] = "Русский";
        QCOMPARE(ConlanBytes(russian).substr(1, 7), qv::Utf8ToCp1251("Русский"));
    }

    void isLocalServer_data() {
        QTest::addColumn<std::string>("server");
        QTest::addColumn<bool>("local");
        QTest::newRow("localhost") << std::string("localhost") << true;
        QTest::newRow("capital LOCALHOST") << std::string("LOCALHOST") << false;
        QTest::newRow("127.0.0.1") << std::string("127.0.0.1") << true;
        QTest::newRow("own name") << std::string("recorder-pc") << true;
        QTest::newRow("own name, other case") << std::string("Recorder-PC") << false;
        QTest::newRow("first address of the name") << std::string("127.0.1.1") << true;
        QTest::newRow("an interface address") << std::string("192.168.7.20") << true;
        QTest::newRow("another computer") << std::string("192.168.7.21") << false;
        QTest::newRow("empty") << std::string() << false;
    }
    void isLocalServer() {
        QFETCH(std::string, server);
        QFETCH(bool, local);
        const HostFacts facts{"recorder-pc", std::string("127.0.1.1"), {"127.0.0.1", "192.168.7.20"}};
        QCOMPARE(IsLocalServer(server, facts), local);
    }

    void isLocalServerOnThisComputer() {
        QVERIFY(IsLocalServer("127.0.0.1", HostFacts{}));  // without any lookup
        const HostFacts facts = LocalHostFacts();
        QVERIFY(!facts.hostName.empty());
        QVERIFY(IsLocalServer(facts.hostName));
        if (facts.hostAddress) QVERIFY(IsLocalServer(*facts.hostAddress));
        QVERIFY(!IsLocalServer("192.0.2.77"));  // TEST-NET-1: no interface carries it
    }

    void zkLinesBecomePorts() {
        QCOMPARE(ZkLineNumber("KOLVEN_ZK000003", "21"), std::string("3"));
        QCOMPARE(ZkLineNumber("KOLVEN_ZK000003", "11"), std::string("1"));
        QCOMPARE(ZkLineNumber("KOLVEN_ZK000003", "42"), std::string("8"));
        QCOMPARE(ZkLineNumber("KOLVEN_ZS100300", "21"), std::string("21"));
        QCOMPARE(ZkLineNumber("KOLVEN_ZK000003", "51"), std::string("51"));
    }

    void lineTableMatchesByDeviceAndPortAsNumbers() {
        LineTable t;
        auto row = [](std::string id, std::string name, std::string port) {
            LineRow r;
            r.deviceId = std::move(id);
            r.name = std::move(name);
            r.port = std::move(port);
            return r;
        };
        for (int p = 1; p <= 3; ++p) t.AddRow(row("KOLVEN_ZS100300", "L" + std::to_string(p), std::to_string(p)));
        t.AddRow(row("KOLVEN_ZK000003", "0101", "1"));
        QCOMPARE(t.MarkBusy("KOLVEN_ZS100300", "02"), std::optional<int>(1));
        QCOMPARE(t.MarkBusy("KOLVEN_ZS100300", "2"), std::optional<int>(1));
        QCOMPARE(t.busyRows().size(), std::size_t(1));  // already busy: unchanged
        QCOMPARE(t.MarkBusy("KOLVEN_ZS999999", "2"), std::nullopt);
        t.SetNumbers("KOLVEN_ZS100300", "2", "201", "Вх.: 555");
        t.MarkFree("KOLVEN_ZS100300", "2", "0");  // ring blink: numbers stay
        QVERIFY(!t.busy(1));
        QCOMPARE(t.row(1).number, std::string("Вх.: 555"));
        t.MarkBusy("KOLVEN_ZS100300", "2");
        t.MarkFree("KOLVEN_ZS100300", " 2 ", "1");
        QCOMPARE(t.row(1).number, std::string());
        // By EXT a line named 0101 matches the extension 101; by CO only the name.
        t.MarkBusy("KOLVEN_ZK000003", "1");
        auto ext = [](const std::string& id) { return id[8] == 'K'; };
        QCOMPARE(t.ApplyCallData("x", "101", "Исх.: 7", ext), std::vector<int>{3});
        t.MarkBusy("KOLVEN_ZS100300", "3");
        QCOMPARE(t.ApplyCallData("L3", "9", "Исх.: 7", ext), std::vector<int>{2});
        QCOMPARE(t.ApplyCallData("L1", "9", "Исх.: 7", ext), std::vector<int>{});  // not busy
    }

    void numberTexts() {
        QCOMPARE(NumberText(true, "", "Исх.:", "Вх.:"), std::string("Вх.: ..."));
        QCOMPARE(NumberText(true, "555", "Исх.:", "Вх.:"), std::string("Вх.: 555"));
        QCOMPARE(NumberText(false, "777", "Исх.:", "Вх.:"), std::string("Исх.: 777"));
    }

    void languageFallBacks() {
        LanguageState none;
        none.Reset({});
        QVERIFY(none.Apply("English"));
        QCOMPARE(none.name(), std::string("Русский"));
        QCOMPARE(none.languages().size(), std::size_t(1));
        QCOMPARE(none.Text(145), std::string("Ошибка соединения."));

        LanguageState two;
        two.Reset({{"A", std::vector<std::string>(168, "a")}, {"B", std::vector<std::string>(168, "b")}});
        two.Apply("B");
        QCOMPARE(two.index(), 1);
        two.Apply("missing");  // a language in use stays
        QCOMPARE(two.index(), 1);
        two.Reset(two.languages());
        two.Apply("Русский");  // none in use: the first
        QCOMPARE(two.index(), 0);
        const auto conlan = ConlanTextsOf(two);
        QCOMPARE(conlan[0], std::string("A"));
        QCOMPARE(conlan[7], std::string("a"));
    }
};

QTEST_GUILESS_MAIN(IntakeTest)
#include "intake_test.moc"
