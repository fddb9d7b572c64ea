#include "server/console/cti_machine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qvhttp {

void PrintTo(const CtiAction& a, std::ostream* os) {
    *os << (a.kind == CtiAction::Kind::Publish ? "Publish(" : "Forget(") << a.key << ", " << a.number << ", "
        << a.other << ", " << a.numeric << ", " << a.incoming << ")";
}

namespace test {
namespace {

using namespace std::chrono_literals;
using Clock = CtiCallMachine::Clock;
using Kind = qv::CtiEventKind;

// One event as a line: "cal PARTY CALLID FIELD3 FIELD4", "-" for an empty field.
CtiEvent Event(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    CtiEvent e{word == "cal" ? Kind::Call
               : word == "changedat" ? Kind::ChangedCall
               : word == "del" ? Kind::Delete
               : word == "sta" ? Kind::State
                               : Kind::Change,
               {}};
    for (std::string& field : e.fields) {
        if (!(in >> field) || field == "-") field.clear();
    }
    return e;
}

CtiAction Published(std::string key, std::string number, std::string other, bool numeric, bool incoming) {
    return {CtiAction::Kind::Publish, std::move(key), std::move(number), std::move(other), numeric, incoming};
}
CtiAction Forgotten(std::string key) { return {CtiAction::Kind::Forget, std::move(key), {}, {}, false, false}; }

class CtiMachineTest : public ::testing::Test {
protected:
    std::vector<CtiAction> Feed(const std::string& line, Clock::duration later = 0s) {
        now_ += later;
        return machine_.Handle(Event(line), now_);
    }
    // The actions of a whole script, in order.
    std::vector<CtiAction> FeedAll(std::initializer_list<std::string> lines) {
        std::vector<CtiAction> all;
        for (const std::string& line : lines)
            for (CtiAction& a : Feed(line)) all.push_back(std::move(a));
        return all;
    }
    CtiCallMachine machine_;
    Clock::time_point now_ = Clock::time_point{} + 100h;
};

TEST_F(CtiMachineTest, ALineWithAnOutgoingExtensionIsPublishedOutgoingAndStaysSo) {
    EXPECT_TRUE(Feed("cal COSales c1 - 5551234").empty()) << "a line alone publishes nothing";
    EXPECT_EQ(Feed("cal EXT101 c1 - -"), std::vector{Published("COSales", "101", "5551234", true, false)});
    EXPECT_EQ(machine_.outgoingLines(), std::vector<std::string>{"COSales"});
    // The extension's call gets its second number: still outgoing.
    EXPECT_EQ(Feed("cal EXT101 c1 101 5551234"), std::vector{Published("COSales", "101", "5551234", true, false)});
    EXPECT_EQ(machine_.partyTable().size(), 2u);
    EXPECT_EQ(machine_.partyTable()[1].field4, "5551234");
}

TEST_F(CtiMachineTest, AnExtensionWithASecondNumberOnALineNotOutgoingIsIncoming) {
    Feed("cal COSales c1 5550001 -");
    EXPECT_EQ(Feed("cal EXT102 c1 102 5550001"), std::vector{Published("COSales", "102", "5550001", true, true)});
    EXPECT_EQ(machine_.incomingLines(), std::vector<std::string>{"COSales"});
    // A short extension party gives its number from the second number.
    Feed("cal COStore c2 5550009 -");
    EXPECT_EQ(Feed("cal E7 c2 17 5550009"), std::vector{Published("COStore", "5550009", "5550009", true, true)});
}

TEST_F(CtiMachineTest, AGroupCallAnsweredByOneExtensionEndsPublishedWithIt) {
    const auto early = FeedAll({"cal COSales c2 5550002 -", "cal G7 c2 7 -"});
    EXPECT_TRUE(early.empty());
    EXPECT_EQ(machine_.groupCalls(), std::vector<std::string>{"c2"});
    FeedAll({"cal EXT101 c2 101 5550002", "cal EXT102 c2 102 5550002"});
    EXPECT_EQ(Feed("del G7 c2 - -"), std::vector{Forgotten("G7")}) << "two extensions still ring";
    // The other extension leaves: the line is worked out again with the one left.
    EXPECT_EQ(Feed("del EXT101 c2 - -"),
              (std::vector{Forgotten("EXT101"), Published("COSales", "102", "5550002", true, true)}));
    EXPECT_TRUE(machine_.groupCalls().empty());
}

TEST_F(CtiMachineTest, ADelForgetsThePartyAndChangesNothingElse) {
    FeedAll({"cal COSales c1 - 5551234", "cal EXT101 c1 - -"});
    EXPECT_EQ(Feed("del COSales c1 - -"), std::vector{Forgotten("COSales")});
    EXPECT_TRUE(machine_.outgoingLines().empty());
    ASSERT_EQ(machine_.partyTable().size(), 1u);
    EXPECT_EQ(machine_.partyTable()[0].party, "EXT101");
    // A del that matches nothing still forgets the key and removes no party.
    EXPECT_EQ(Feed("del EXT101 c9 - -"), std::vector{Forgotten("EXT101")});
    EXPECT_EQ(machine_.partyTable().size(), 1u);
}

TEST_F(CtiMachineTest, ALineWithADPartyIsPublishedIncomingOnce) {
    Feed("cal COSales c3 - -");
    EXPECT_EQ(Feed("cal DTRK5551 c3 5551 -"), std::vector{Published("COSales", "5551", "5551", false, true)});
    EXPECT_EQ(machine_.partyTable()[0].field3, "5551") << "the line takes the D party's number";
    EXPECT_TRUE(Feed("cal DTRK5551 c3 5551 -").empty()) << "the line has its number now";
}

TEST_F(CtiMachineTest, TwoExtensionsArePublishedOneEachWay) {
    Feed("cal EXT101 c4 101 -");
    EXPECT_EQ(Feed("cal EXT102 c4 102 101"), (std::vector{Published("EXT101", "101", "101", true, false),
                                                         Published("EXT102", "102", "102", true, true)}));
    // The first extension's own event: the other one is taken from its numbers.
    EXPECT_EQ(Feed("cal EXT101 c4 101 102"), (std::vector{Published("EXT101", "101", "101", true, false),
                                                         Published("EXT102", "102", "102", true, true)}));
}

TEST_F(CtiMachineTest, AMovedPartyIsWorkedOutInItsNewCall) {
    Feed("cal COSales c6 - 5554321");
    Feed("cal EXT101 c7 - -");
    EXPECT_TRUE(Feed("changedat COSales c6 c8").empty()) << "c8 has no other party";
    EXPECT_TRUE(Feed("changedat COSales c6 c7").empty()) << "no party COSales in c6 any more";
    EXPECT_EQ(Feed("changedat COSales c8 c7"), std::vector{Published("COSales", "101", "5554321", true, false)});
}

TEST_F(CtiMachineTest, DeviceModeCollectsAndRemovesPartiesButWorksNothingOut) {
    EXPECT_TRUE(Feed("cal DCS12345Sales c5 1 2").empty());
    EXPECT_TRUE(machine_.deviceMode());
    EXPECT_TRUE(FeedAll({"cal COSales c1 - -", "cal EXT101 c1 - -", "cal EXT101 c1 - -"}).empty());
    EXPECT_EQ(machine_.partyTable().size(), 4u) << "in device mode every cal adds a party";
    // A del matches by party and the two numbers.
    EXPECT_EQ(Feed("del EXT101 other - -"), std::vector{Forgotten("EXT101")});
    EXPECT_EQ(machine_.partyTable().size(), 3u);
    EXPECT_TRUE(machine_.deviceMode());
}

TEST_F(CtiMachineTest, StateAndOtherChangeEventsChangeNothing) {
    Feed("cal COSales c1 - -");
    EXPECT_TRUE(Feed("sta COSales c1 x y").empty());
    EXPECT_TRUE(Feed("cha EXT101 c1 x y").empty());
    EXPECT_EQ(machine_.partyTable().size(), 1u);
}

TEST_F(CtiMachineTest, PartiesWithoutADelAgeOutAfterAnHour) {
    FeedAll({"cal COSales c1 - 5551234", "cal EXT101 c1 - -"});
    Feed("cal COStore c2 - -", 50min);
    // An hour after their last event the first two go, with their calls.
    EXPECT_EQ(Feed("sta x y", 11min), (std::vector{Forgotten("COSales"), Forgotten("EXT101")}));
    ASSERT_EQ(machine_.partyTable().size(), 1u);
    EXPECT_EQ(machine_.partyTable()[0].party, "COStore");
    EXPECT_TRUE(machine_.outgoingLines().empty());
}

TEST_F(CtiMachineTest, TheTableIsCappedAndTheListsFollowIt) {
    CtiCallMachine small(CtiCallMachine::Limits{3, std::chrono::hours(1)});
    for (int i = 0; i < 5; ++i) {
        small.Handle(Event("cal COLine" + std::to_string(i) + " c" + std::to_string(i) + " - -"), now_);
        small.Handle(Event("cal G" + std::to_string(i) + " c" + std::to_string(i) + " - -"), now_);
    }
    EXPECT_EQ(small.partyTable().size(), 3u);
    EXPECT_LE(small.groupCalls().size(), 3u);
    for (const std::string& call : small.groupCalls()) {
        bool known = false;
        for (const CtiParty& p : small.partyTable()) known = known || p.callId == call;
        EXPECT_TRUE(known) << call;
    }
    EXPECT_EQ(small.partyTable().front().party, "G3");
    EXPECT_EQ(small.partyTable().back().party, "G4");
    // A dropped party's published call is forgotten.
    CtiCallMachine one(CtiCallMachine::Limits{1, std::chrono::hours(1)});
    one.Handle(Event("cal COSales c1 - -"), now_);
    EXPECT_EQ(one.Handle(Event("cal COStore c2 - -"), now_), std::vector{Forgotten("COSales")});
}

}  // namespace
}  // namespace test
}  // namespace qvhttp
