// The idle values, the announcements, the removal and the search against a
// scripted server on loopback: request bytes, messages, and what is left
// unsent; the removal's page bookkeeping and the search's tick timing.
#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "common/text.h"
#include "console/devices/params/announcements.h"
#include "console/devices/params/device_removal.h"
#include "console/devices/params/device_search.h"
#include "console/devices/params/idle_values.h"
#include "tests/console/params/scripted_server.h"
#include "tests/console/params/test_host.h"

namespace qvconsole::devices::test {
namespace {

const std::string kZs = "KOLVEN_ZS000001";
const std::string kZm4 = "KOLVEN_ZM400004";

class ActionTest : public ScriptedServerTest {};

// --- Idle values ---------------------------------------------------------

TEST_F(ActionTest, DetectNeedsANamedLineAndShowsWhatWasLearnt) {
    IdleValues idle(host_, requests_);
    IdleValueTexts texts{"1", "2"};
    const std::vector<std::string> unnamed{"", "  ", ""};
    idle.Detect(kZs, unnamed, texts);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Введите имена линий!"});
    EXPECT_TRUE(Sent().empty());

    const std::vector<std::string> named{"", " Line 2 ", ""};
    server_.Script('p', qv::FieldBytes("42", 3) + qv::FieldBytes("213", 3));
    idle.Detect(kZs, named, texts);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(texts, (IdleValueTexts{"42", "213"}));
    EXPECT_EQ(probe_.timeouts.back(), kReadIdleValuesTimeout);
    EXPECT_EQ(Sent(), std::vector<std::string>{Head('p', kZs)});

    // Only the first value tells whether anything was learnt.
    for (const char* second : {"256", "12"}) {
        server_.Script('p', qv::FieldBytes("256", 3) + qv::FieldBytes(second, 3));
        idle.Detect(kZs, named, texts);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Нет данных"});
        EXPECT_EQ(texts, (IdleValueTexts{"42", "213"}));
    }
    // A server that answers nothing: the general error box, the edits unchanged.
    server_.Script('p', "");
    idle.Detect(kZs, named, texts);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(texts, (IdleValueTexts{"42", "213"}));
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(ActionTest, SaveSendsTwoBytesTrimmedAndRefusesEverythingElse) {
    IdleValues idle(host_, requests_);
    idle.Save(kZs, {" 255 ", "0"});
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Sent(), std::vector<std::string>{Head('k', kZs) + qv::FieldBytes("255 0", 10)});
    EXPECT_EQ(probe_.timeouts.back(), kSetIdleValuesTimeout);

    const IdleValueTexts refused[] = {{"256", "0"}, {"0", "256"}, {"-1", "0"}, {"0", "-1"}, {"", "0"},
                                      {"0", ""},    {"x", "1"},   {"1.5", "1"}, {"1 2", "3"}};
    for (const auto& t : refused) {
        idle.Save(kZs, t);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка ввода данных!"}) << t.first << "|" << t.second;
    }
    EXPECT_TRUE(Sent().empty());

    TcpRequestClient refusing("127.0.0.1", RefusingPort());
    DeviceRequests none(refusing);
    IdleValues offline(host_, none);
    offline.Save(kZs, {"1", "2"});
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка ввода данных!"});

    host_.mayChange = false;
    idle.Save(kZs, {"1", "2"});
    IdleValueTexts untouched{"1", "2"};
    idle.Detect(kZs, std::vector<std::string>{"named"}, untouched);
    EXPECT_EQ(untouched, (IdleValueTexts{"1", "2"}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Sent().empty());
}

// --- Announcements -------------------------------------------------------

TEST_F(ActionTest, AnnouncementsGoAllEightTogether) {
    Announcements announcements(host_, requests_);
    AnnouncementRows rows;
    rows.paths = {"/srv/in1.wav", "/srv/in2.wav", "", "", "", "", "/srv/out3.wav", ""};
    rows.delays = {"0", "5", "7", "99"};
    // "+" of row 5 picks a file; cancelling "+" of row 6 keeps its path.
    announcements.Browse('i', [] { return std::optional<std::string>("/srv/Сообщение 5.wav"); }, rows);
    rows.paths[5] = "/srv/keep.wav";
    announcements.Browse('b', [] { return std::optional<std::string>(); }, rows);
    // "-" of row 2 empties the path only.
    announcements.Clear('u', rows);
    EXPECT_EQ(rows.paths[1], "");
    EXPECT_EQ(rows.paths[4], "/srv/Сообщение 5.wav");
    EXPECT_EQ(rows.paths[5], "/srv/keep.wav");
    EXPECT_TRUE(Sent().empty());

    announcements.Save(kZm4, rows);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(host_.errors.empty());
    std::string want = Head('4', kZm4);
    const char* delays[] = {"0", "0", "0", "0", "0", "5", "7", "99"};
    for (int i = 0; i < 8; ++i) want += qv::FieldBytes(delays[i], 2) + qv::FieldBytes(rows.paths[i], 500);
    EXPECT_EQ(Sent(), std::vector<std::string>{want});
    EXPECT_EQ(probe_.timeouts.back(), kAnnouncementTimeout);
    const std::string path5 = qv::Utf8ToCp1251("/srv/Сообщение 5.wav");
    EXPECT_EQ(want.substr(32 + 4 * 502 + 2, path5.size() + 1), path5 + '\0');
}

TEST_F(ActionTest, ABadDelayShowsText134AndSendsNothing) {
    Announcements announcements(host_, requests_);
    for (const char* delay : {"150", "100", "-1", "x", "", "300"}) {
        AnnouncementRows rows;
        rows.delays = {"0", "0", delay, "0"};
        announcements.Save(kZm4, rows);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка ввода данных!"}) << delay;
    }
    EXPECT_TRUE(Sent().empty());

    // A failed save is reported in the general error box.
    TcpRequestClient refusing("127.0.0.1", RefusingPort());
    DeviceRequests none(refusing);
    Announcements offline(host_, none);
    offline.Save(kZm4, AnnouncementRows{{}, {"0", "0", "0", "0"}});
    EXPECT_EQ(host_.errors.size(), 1u);

    host_.mayChange = false;
    announcements.Save(kZm4, AnnouncementRows{{}, {"0", "0", "0", "0"}});
    EXPECT_TRUE(Sent().empty());
}

TEST(AnnouncementLetters, EachButtonHasItsRow) {
    const std::string browse = "oprsibcg", clear = "tuxyhljk";
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(EntryOfBrowseLetter(browse[i]), std::optional<std::size_t>(i));
        EXPECT_EQ(EntryOfClearLetter(clear[i]), std::optional<std::size_t>(i));
    }
    EXPECT_FALSE(EntryOfBrowseLetter('t'));
    EXPECT_FALSE(EntryOfClearLetter('o'));
}

// --- Removal -------------------------------------------------------------

// A page of recorders stacked from the top, each with its rows.
DevicePageModel Page(const std::vector<std::string>& ids) {
    DevicePageModel page;
    int top = -1;
    for (const auto& id : ids) {
        const int rows = LineRowsOf(id);
        page.blocks.push_back({id, top, rows * kLineRowHeight + 1});
        top += rows * kLineRowHeight;
        for (int r = 0; r < rows; ++r) {
            page.cells.push_back({"выкл", id + "/" + std::to_string(r + 1), std::to_string(r + 1), "", ""});
            page.rowDevices.push_back(id);
        }
        page.syncDevices.emplace_back(id, 1);
    }
    page.nextBlockTop = top;
    page.linesPresent = true;
    return page;
}

const std::string kZm = "KOLVEN_ZM000003", kZk = "KOLVEN_ZK000005", kZ1w = "KOLVEN_Z1WK0009", kZsx = "KOLVEN_ZS0X0010",
                  kZsx2 = "KOLVEN_ZS0X0011";

TEST(RemoveFromPage, TheTopRecorderOfThree) {
    DevicePageModel page = Page({kZs, kZm, kZk});
    page.enabledRows = {0, 29, 30, 33, 41};
    page.busyRows = {5, 31, 40};
    page.listeningRow = 35;
    page.editedRow = 2;
    const RemovalStep step = RemoveFromPage(page, kZs);
    EXPECT_TRUE(step.found);
    EXPECT_EQ(step.blockTop, -1);
    EXPECT_EQ(step.freedHeight, 600);
    EXPECT_EQ(step.firstRow, 0);
    EXPECT_EQ(step.rowCount, 30);
    EXPECT_FALSE(step.stopListening);
    EXPECT_FALSE(step.noDevicesLeft);
    ASSERT_EQ(page.blocks.size(), 2u);
    EXPECT_EQ(page.blocks[0].top, -1);   // the ZM moved up 600 px
    EXPECT_EQ(page.blocks[1].top, 79);   // the ZK too
    EXPECT_EQ(page.cells.size(), 12u);
    EXPECT_EQ(page.cells[0][1], kZm + "/1");
    EXPECT_EQ(page.cells[11][1], kZk + "/8");
    std::vector<std::string> rowDevices(4, kZm);
    rowDevices.insert(rowDevices.end(), 8, kZk);
    EXPECT_EQ(page.rowDevices, rowDevices);
    EXPECT_EQ(page.enabledRows, (std::vector<int>{0, 3, 11}));
    EXPECT_EQ(page.busyRows, (std::vector<int>{1, 10}));
    EXPECT_EQ(page.listeningRow, 5);
    EXPECT_EQ(page.editedRow, -1);
    EXPECT_EQ(page.nextBlockTop, 239);
    EXPECT_EQ(page.syncDevices, (std::vector<std::pair<std::string, int>>{{kZm, 1}, {kZk, 1}}));
    EXPECT_TRUE(page.linesPresent);
}

TEST(RemoveFromPage, MiddleLastAndOnlyRecorders) {
    // A Z1W between two others: 20 px and one row.
    DevicePageModel page = Page({kZm, kZ1w, kZk});
    page.enabledRows = {3, 4, 5};
    page.busyRows = {4, 12};
    page.listeningRow = 4;  // the Z1W's row is being listened to
    page.editedRow = 12;
    RemovalStep step = RemoveFromPage(page, kZ1w);
    EXPECT_EQ(step.freedHeight, 20);
    EXPECT_EQ(step.firstRow, 4);
    EXPECT_EQ(step.rowCount, 1);
    EXPECT_TRUE(step.stopListening);
    EXPECT_EQ(page.listeningRow, -1);
    EXPECT_EQ(page.editedRow, 11);
    EXPECT_EQ(page.enabledRows, (std::vector<int>{3, 4}));
    EXPECT_EQ(page.busyRows, (std::vector<int>{11}));
    EXPECT_EQ(page.blocks[1].top, 79);
    EXPECT_EQ(page.cells.size(), 12u);

    // The last in page order: nothing moves, its rows are cut from the end.
    step = RemoveFromPage(page, kZk);
    EXPECT_EQ(page.blocks.size(), 1u);
    EXPECT_EQ(page.blocks[0].top, -1);
    EXPECT_EQ(page.cells.size(), 4u);
    EXPECT_EQ(page.nextBlockTop, 79);
    EXPECT_FALSE(step.noDevicesLeft);

    // The only one: the no-recorders picture.
    step = RemoveFromPage(page, kZm);
    EXPECT_TRUE(step.noDevicesLeft);
    EXPECT_FALSE(page.linesPresent);
    EXPECT_TRUE(page.cells.empty());
    EXPECT_TRUE(page.rowDevices.empty());
    EXPECT_EQ(page.nextBlockTop, -1);

    // A ZS goes while a Z1W stays; a ZSX above a ZSX lifts it 600 px.
    page = Page({kZs, kZ1w});
    step = RemoveFromPage(page, kZs);
    EXPECT_FALSE(step.noDevicesLeft);
    EXPECT_EQ(page.blocks[0].top, -1);
    EXPECT_EQ(page.cells.size(), 1u);
    page = Page({kZsx, kZsx2});
    RemoveFromPage(page, kZsx);
    EXPECT_EQ(page.blocks[0].top, -1);

    // A DeviceId with no block changes nothing.
    page = Page({kZm});
    const DevicePageModel before = page;
    step = RemoveFromPage(page, "KOLVEN_ZM000099");
    EXPECT_FALSE(step.found);
    EXPECT_EQ(page.cells, before.cells);
    EXPECT_EQ(page.nextBlockTop, before.nextBlockTop);
}

TEST_F(ActionTest, RemovalAsksSendsPendingNamesThenForgetsThenClosesTheGap) {
    DeviceRemoval removal(host_, requests_);
    std::vector<std::string> order;
    DeviceRemoval::Hooks hooks{[&] { order.push_back("names"); }, [&] { order.push_back("stop"); }, {}};

    DevicePageModel page = Page({kZm, kZk});
    page.listeningRow = 1;
    // Answered No: nothing sent, nothing changes.
    host_.answerYes = false;
    EXPECT_FALSE(removal.Remove(kZm, page, hooks));
    EXPECT_EQ(host_.questions, (std::vector<std::pair<std::string, std::string>>{
                                   {"Вы действительно хотите удалить устройство из конфигурации?",
                                    "Подтверждение удаления устройства"}}));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(page.cells.size(), 12u);

    // No server: the general error box, the page unchanged.
    host_.answerYes = true;
    {
        TcpRequestClient refusing("127.0.0.1", RefusingPort());
        DeviceRequests none(refusing);
        DeviceRemoval offline(host_, none);
        EXPECT_FALSE(offline.Remove(kZm, page, hooks));
        EXPECT_EQ(host_.errors.size(), 1u);
        EXPECT_EQ(page.cells.size(), 12u);
        EXPECT_EQ(page.listeningRow, 1);
    }
    order.clear();

    const auto step = removal.Remove(kZm, page, hooks);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->freedHeight, 80);
    EXPECT_EQ(order, (std::vector<std::string>{"names", "stop"}));
    EXPECT_EQ(Sent(), std::vector<std::string>{Head('q', kZm)});
    EXPECT_EQ(probe_.timeouts.back(), kForgetDeviceTimeout);
    EXPECT_EQ(page.cells.size(), 8u);
    EXPECT_EQ(page.listeningRow, -1);

    host_.mayChange = false;
    host_.questions.clear();
    EXPECT_FALSE(removal.Remove(kZk, page, hooks));
    EXPECT_TRUE(host_.questions.empty());
    EXPECT_TRUE(Sent().empty());
}

// --- Search --------------------------------------------------------------

struct RecordingWindow final : ProgressWindow {
    std::string caption = kIdleCaption;
    int bar = 0;
    bool shown = false;
    void SetCaption(const std::string& c) override { caption = c; }
    void SetBar(int position) override { bar = position; }
    void Show() override { shown = true; }
    void Hide() override { shown = false; }
};
struct RecordingTimer final : ProgressTimer {
    bool running = false;
    std::chrono::milliseconds interval{0};
    void Start(std::chrono::milliseconds i) override {
        running = true;
        interval = i;
    }
    void Stop() override { running = false; }
};

TEST_F(ActionTest, SearchSendsThreeAndHidesTheWindowOnTheHundredAndFirstTick) {
    RecordingWindow window;
    RecordingTimer timer;
    DeviceSearch search(host_, requests_, window, timer);
    search.Start();
    EXPECT_EQ(Sent(), std::vector<std::string>{std::string("3\0", 2)});
    EXPECT_EQ(probe_.timeouts.back(), kSearchTimeout);
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(timer.interval, std::chrono::milliseconds(100));
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(window.caption, "Подождите, идет поиск устройств...");
    for (int tick = 1; tick <= 100; ++tick) {
        search.Tick();
        EXPECT_EQ(window.bar, tick);
        EXPECT_TRUE(window.shown);
    }
    search.Tick();
    EXPECT_FALSE(window.shown);
    EXPECT_EQ(window.caption, "Загрузка...");
    EXPECT_EQ(window.bar, 0);
    EXPECT_FALSE(timer.running);

    // A second search half-way through starts the wait again.
    search.Start();
    for (int tick = 0; tick < 50; ++tick) search.Tick();
    search.Start();
    EXPECT_EQ(window.bar, 0);
    for (int tick = 0; tick < 100; ++tick) search.Tick();
    EXPECT_TRUE(window.shown);
    search.Tick();
    EXPECT_FALSE(window.shown);
    EXPECT_EQ(Sent().size(), 2u);

    // No server: the error box after the window is shown; the ticks still end the wait.
    TcpRequestClient refusing("127.0.0.1", RefusingPort());
    DeviceRequests none(refusing);
    DeviceSearch offline(host_, none, window, timer);
    offline.Start();
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(host_.errors.size(), 1u);
    for (int tick = 0; tick <= 100; ++tick) offline.Tick();
    EXPECT_FALSE(window.shown);
}

}  // namespace
}  // namespace qvconsole::devices::test
