// The CTI pairing state machine: each pairing rule, transfers, groups,
// internal calls, the 1000 ms publication rule with the tick wrap, DC mode,
// and the bounds under a flood of events.
#include "manager/numbers/cti_pairing.h"

#include <gtest/gtest.h>

#include <random>

namespace qvmanager::cti {
namespace {

using qv::CtiEventKind;

class CtiPairingTest : public ::testing::Test {
protected:
    CtiPairing pairing{[this](const PublishedCall& call) { published.push_back(call); }};
    std::vector<PublishedCall> published;
    std::uint32_t tick = 5000;

    void Cal(const std::string& party, const std::string& id, const std::string& number, const std::string& other) {
        pairing.OnEvent(CtiEventKind::Call, {party, id, number, other}, tick);
    }
    void Del(const std::string& party, const std::string& id, const std::string& number = "",
             const std::string& other = "") {
        pairing.OnEvent(CtiEventKind::Delete, {party, id, number, other}, tick);
    }
    void Changed(const std::string& party, const std::string& oldId, const std::string& newId) {
        pairing.OnEvent(CtiEventKind::ChangedCall, {party, oldId, newId, ""}, tick);
    }
    void Wait(std::uint32_t ms) { tick += ms; }
};

bool Same(const PublishedCall& a, const PublishedCall& b) {
    return a.co == b.co && a.queuedLine == b.queuedLine && a.ext == b.ext && a.number == b.number &&
           a.callerId == b.callerId && a.continued == b.continued;
}

TEST_F(CtiPairingTest, IncomingTrunkCallPublishedAtTheTrunksDeleteAfterOneSecond) {
    Cal("CO12", "77", "5123", "EXT201");
    Cal("EXT201", "77", "5123", "CO12");
    ASSERT_EQ(pairing.pending().size(), 1u);
    const PendingCall& queued = pairing.pending()[0];
    EXPECT_EQ(queued.line, "CO12");
    EXPECT_EQ(queued.ext, "201");
    EXPECT_EQ(queued.number, "incoming");
    EXPECT_EQ(queued.callerId, "5123");
    EXPECT_EQ(queued.continued, 0);
    EXPECT_EQ(pairing.incomingLines(), std::vector<std::string>{"CO12"});

    Wait(1001);
    Del("CO12", "77");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(Same(published[0], {"12", "CO12", "201", "incoming", "5123", 0}));
    EXPECT_TRUE(pairing.pending().empty());
    EXPECT_TRUE(pairing.incomingLines().empty());
}

TEST_F(CtiPairingTest, ACallOfOneSecondOrLessIsDroppedAndTheTickWrapIsHarmless) {
    for (std::uint32_t age : {1000u, 1001u}) {
        published.clear();
        tick = 0xFFFFFF00u;  // the counter wraps between queueing and the delete
        Cal("CO12", "77", "5123", "EXT201");
        Cal("EXT201", "77", "5123", "CO12");
        Wait(age);
        Del("CO12", "77");
        EXPECT_EQ(published.size(), age > 1000 ? 1u : 0u) << age;
        EXPECT_TRUE(pairing.pending().empty()) << "published or dropped, the call leaves the queue";
        Del("EXT201", "77");
    }
}

TEST_F(CtiPairingTest, TheSameExtensionAnsweringAgainPublishesTheFirstPartAndQueuesAContinuation) {
    Cal("CO12", "77", "5123", "EXT201");
    Cal("EXT201", "77", "5123", "CO12");
    Wait(2000);
    Cal("EXT201", "77", "5123", "CO12");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].continued, 0);
    ASSERT_EQ(pairing.pending().size(), 1u);
    EXPECT_EQ(pairing.pending()[0].continued, 1);
    EXPECT_EQ(pairing.pending()[0].number, "incoming");
    Wait(2000);
    Del("CO12", "77");
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1].continued, 1);
}

TEST_F(CtiPairingTest, OutgoingCallCarriesTheDialledDigits) {
    Cal("EXT201", "90", "201", "");
    Cal("CO3", "90", "", "84951234567");
    ASSERT_EQ(pairing.pending().size(), 1u);
    EXPECT_EQ(pairing.pending()[0].line, "CO3");
    EXPECT_EQ(pairing.pending()[0].ext, "201");
    EXPECT_EQ(pairing.pending()[0].number, "84951234567");
    EXPECT_EQ(pairing.pending()[0].callerId, "");
    EXPECT_EQ(pairing.outgoingLines(), std::vector<std::string>{"CO3"});
    Wait(5000);
    Del("CO3", "90");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(Same(published[0], {"3", "CO3", "201", "84951234567", "", 0}));
}

TEST_F(CtiPairingTest, DPartyGivesTheTrunkItsNumber) {
    Cal("CO5", "40", "", "");
    Cal("DEV_1234", "40", "777", "");
    ASSERT_EQ(pairing.pending().size(), 1u);
    EXPECT_EQ(pairing.pending()[0].line, "CO5");
    EXPECT_EQ(pairing.pending()[0].ext, "1234");
    EXPECT_EQ(pairing.pending()[0].callerId, "777");
    EXPECT_EQ(pairing.table()[0].number, "777");
    // A trunk that has a number already is left alone.
    Cal("CO6", "41", "888", "");
    Cal("DEV_5678", "41", "999", "");
    EXPECT_EQ(pairing.pending().size(), 1u);
}

TEST_F(CtiPairingTest, TrunkToTrunkCallQueuesBothLines) {
    Cal("CO1", "50", "111", "EXT202 x");
    Cal("CO2", "50", "222", "DX");
    ASSERT_EQ(pairing.pending().size(), 2u);
    // O = CO2 whose other party begins with D: s from CO1's other party, n = CO2's number.
    EXPECT_EQ(pairing.pending()[0].line, "CO2");
    EXPECT_EQ(pairing.pending()[0].ext, "EXT202");
    EXPECT_EQ(pairing.pending()[0].callerId, "222");
    EXPECT_EQ(pairing.pending()[1].line, "CO1");
}

TEST_F(CtiPairingTest, TransferAcrossTrunksPublishesThePartBeforeIt) {
    Cal("CO12", "77", "5123", "EXT201");
    Cal("EXT201", "77", "5123", "CO12");  // CO12 incoming, queued
    Wait(3000);
    Cal("CO13", "77", "600", "EXT202 desk");  // a second trunk joins the call
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].co, "12");
    ASSERT_EQ(pairing.pending().size(), 2u);
    EXPECT_EQ(pairing.pending()[0].line, "CO12");
    EXPECT_EQ(pairing.pending()[0].continued, 1);
    EXPECT_EQ(pairing.pending()[0].ext, "EXT202");
    EXPECT_EQ(pairing.pending()[1].line, "CO13");
    EXPECT_EQ(pairing.pending()[1].continued, 0);
}

TEST_F(CtiPairingTest, GroupCallWaitsUntilOneExtensionIsLeft) {
    Cal("CO12", "77", "", "");
    Cal("EXT201", "77", "5123", "CO12");  // queued as incoming before the group shows
    ASSERT_EQ(pairing.pending().size(), 1u);
    Cal("GRP1", "77", "5123", "");
    EXPECT_TRUE(pairing.pending().empty()) << "the trunk's queued call is withdrawn";
    EXPECT_EQ(pairing.waitingCallIds(), std::vector<std::string>{"77"});
    EXPECT_EQ(pairing.table()[0].number, "5123") << "the trunk takes the group's number";
    Cal("EXT201", "77", "5123", "CO12");
    EXPECT_TRUE(pairing.pending().empty()) << "a waiting call is not paired with an extension";
    Wait(1500);
    Del("GRP1", "77");  // one extension is left in the call: the trunk pairs with it
    ASSERT_EQ(pairing.pending().size(), 1u);
    EXPECT_EQ(pairing.pending()[0].line, "CO12");
    EXPECT_EQ(pairing.pending()[0].ext, "201");
    EXPECT_EQ(pairing.pending()[0].callerId, "5123");
    EXPECT_EQ(pairing.pending()[0].continued, 1) << "the trunk was listed incoming before the group took the call";
    EXPECT_TRUE(pairing.waitingCallIds().empty());
    Wait(1500);
    Del("CO12", "77");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(Same(published[0], {"12", "CO12", "201", "incoming", "5123", 1}));
}

TEST_F(CtiPairingTest, InternalCallQueuesOneCallPerExtension) {
    Cal("EXT201", "60", "201", "");
    Cal("EXT202", "60", "202", "201");
    // The extension whose other party is empty dialled: it is queued outgoing
    // with the number the other one names, the other incoming with its own.
    ASSERT_EQ(pairing.pending().size(), 2u);
    EXPECT_EQ(pairing.pending()[0].line, "EXT201");
    EXPECT_EQ(pairing.pending()[0].ext, "201");
    EXPECT_EQ(pairing.pending()[0].number, "201");
    EXPECT_EQ(pairing.pending()[1].line, "EXT202");
    EXPECT_EQ(pairing.pending()[1].number, "incoming");
    EXPECT_EQ(pairing.pending()[1].callerId, "202");
    // Again: an extension already queued is not queued twice.
    Cal("EXT202", "60", "202", "201");
    EXPECT_EQ(pairing.pending().size(), 2u);
}

TEST_F(CtiPairingTest, ChangedatMovesAPartyAndUnknownOnesChangeNothing) {
    Cal("CO12", "77", "5123", "");
    Changed("CO12", "99", "100");
    EXPECT_EQ(pairing.table()[0].callId, "77");
    Cal("EXT201", "80", "5123", "CO12");
    EXPECT_TRUE(pairing.pending().empty());
    Changed("EXT201", "80", "77");  // joins the trunk's call
    EXPECT_EQ(pairing.pending().size(), 1u);
    Del("NOBODY", "1");
    EXPECT_EQ(pairing.table().size(), 2u);
}

TEST_F(CtiPairingTest, DcModeOnlyAppendsAndMatchesDeletesByNumbers) {
    Cal("DCS00001", "1", "5123", "201");
    EXPECT_TRUE(pairing.dcMode());
    Cal("DCS00001", "1", "5123", "201");
    EXPECT_EQ(pairing.table().size(), 2u);
    EXPECT_TRUE(pairing.pending().empty());
    Del("DCS00001", "other", "5123", "201");
    EXPECT_EQ(pairing.table().size(), 1u);
    Cal("CO1", "5", "1", "EXT201");
    EXPECT_TRUE(pairing.dcMode()) << "never cleared";
    EXPECT_EQ(CtiCoText("CO DCS00001 42"), "42");
    EXPECT_EQ(CtiCoText("CO"), "CO");
}

TEST_F(CtiPairingTest, StaysBoundedUnderRandomEvents) {
    std::mt19937 random(7);
    const CtiEventKind kinds[] = {CtiEventKind::Call, CtiEventKind::ChangedCall, CtiEventKind::Delete,
                                  CtiEventKind::State};
    const char* parties[] = {"CO", "EXT", "G", "D000", "X"};
    for (int i = 0; i < 30000; ++i) {  // the table is full after about 4000
        tick += random() % 50;
        auto party = std::string(parties[random() % 5]) + std::to_string(random() % 3000);
        pairing.OnEvent(kinds[random() % 4],
                        {party, std::to_string(random() % 2000), std::to_string(random() % 10), party}, tick);
        ASSERT_LE(pairing.table().size(), kCtiTableCap);
        ASSERT_LE(pairing.pending().size(), kCtiTableCap);
        ASSERT_LE(pairing.incomingLines().size(), kCtiTableCap);
        ASSERT_LE(pairing.outgoingLines().size(), kCtiTableCap);
        ASSERT_LE(pairing.waitingCallIds().size(), kCtiTableCap);
    }
}

TEST_F(CtiPairingTest, PartiesWithoutADeleteAgeOutAfterAnHour) {
    Cal("CO12", "77", "5123", "EXT201");
    Cal("EXT201", "77", "5123", "CO12");
    Wait(kCtiAgeLimitMs + 1);
    pairing.OnEvent(CtiEventKind::State, {"EXT1", "", "", ""}, tick);
    EXPECT_TRUE(pairing.table().empty());
    EXPECT_TRUE(pairing.pending().empty());
    EXPECT_TRUE(pairing.incomingLines().empty());
}

}  // namespace
}  // namespace qvmanager::cti
