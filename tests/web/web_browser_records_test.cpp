// The records in a browser: qvmanager stores a day of 120 hand-overs, the
// installed qvhttp lists them, and headless Chromium (tests/web/
// browser_records.py) queries the day, pages 1, 3, 1 and plays a recording
// through jPlayer; two listeners at once each get the whole MP3.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "platform/process/process.h"
#include "server/web/records/mp3_transcoding.h"
#include "server/web/records/records_page.h"
#include "tests/web/web_fixture.h"

namespace qv::test {
namespace {

constexpr int kRecordings = 120;
constexpr int kSeconds = 3;

class WebBrowserRecordsTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        fs::create_directories(root_.TempData());
        fs::create_directories(store_);
        qvtest::InstallRecorder(root_.DataFolder(), qvtest::kZsDevice, 0, {{4, "Sales 1"}});
        qvtest::WriteSettings(root_.DataFolder(), [&](SettingsData& s) {
            s.storageRoot = store_.string();
            s.minimumLength = 1;
        });
    }

    // The 120 recordings of 05.03.2024, a minute apart from 09:00, handed
    // over to a running qvmanager and stored by it.
    void StoreTheDay() {
        auto manager = root_.Start("qvmanager");
        for (int i = 0; i < kRecordings; ++i)
            qvtest::HandOver(root_.TempData(),
                             qvtest::RawName('0', qvtest::Start(5, 3, 2024, 9 + i / 60, i % 60, 0), qvtest::kZsDevice, 5),
                             qvtest::RawRecording(false, kSeconds * 16000, static_cast<std::uint32_t>(i + 1)));
        const fs::path day = store_ / "VoiceData" / "20240305";
        ASSERT_TRUE(WaitUntil([&] { return qvtest::CountFiles(day, [](const std::string&) { return true; }) == kRecordings; }, 180s))
            << ReadFileBytes(root_.DataFolder() / "QVManager.log");
        EXPECT_EQ(manager.Stop(), 0);
    }

    std::string Output(const std::string& name) const {
        return ReadFileBytes(root_.root() / (name + ".out")) + ReadFileBytes(root_.root() / (name + ".err"));
    }

    fs::path store_ = root_.root() / "Storage";
};

TEST_F(WebBrowserRecordsTest, ChromiumQueriesADayPagesThroughItAndPlaysARecording) {
    StoreTheDay();
    StartServer();
    const fs::path shots = root_.root() / "browser";
    fs::create_directories(shots);
    platform::SpawnOptions options;
    // At the lowest priority, like the other browsers of the tests.
    options.args = {"-n", "19", "/usr/bin/python3", SourcePath("tests/web/browser_records.py").string(),
                    "http://127.0.0.1:" + std::to_string(web_) + "/", "admin", "admin pw", "05.03.2024", "50", "20",
                    std::to_string(kSeconds), shots.string()};
    options.stdoutPath = (root_.root() / "browser.out").string();
    options.stderrPath = (root_.root() / "browser.err").string();
    auto pid = platform::SpawnProcess("/usr/bin/nice", options);
    ASSERT_TRUE(pid);
    ChildProcess browser(*pid);
    const auto code = browser.Wait(300s);
    EXPECT_EQ(code, 0) << Output("browser") << "screenshots in " << shots;
    const std::string duration = ReadFileBytes(shots / "duration");
    EXPECT_FALSE(duration.empty()) << Output("browser");
    if (!duration.empty()) {
        EXPECT_NEAR(std::stod(duration), kSeconds, 0.5);
    }
    EXPECT_TRUE(fs::exists(shots / "5-playing.png"));
    if (const char* keep = std::getenv("QV_KEEP_SHOTS")) fs::copy(shots, keep, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
}

TEST_F(WebBrowserRecordsTest, TwoListenersAtOnceEachGetTheWholeMp3) {
    StoreTheDay();
    StartServer();
    const std::string first = Login("admin", "admin+pw");
    const std::string second = Login("operator", "op+pw", "", "127.0.0.2");
    const std::string query = "/opened?date1=05.03.2024+00:00:00&date2=05.03.2024+23:59:59&lines=&ext=&number=";
    ASSERT_NE(Get(query, first).body.find("pl('"), std::string::npos);
    ASSERT_NE(Get(query, second, "127.0.0.2").body.find("pl('"), std::string::npos);
    const auto document = qvhttp::RecordingDocument({"Sales 1", "05.03.2024", "10:59:00", "00:00:03", "", "", ""});
    ASSERT_TRUE(document);
    auto listen = [&](const std::string& key, const std::string& from) { return Get(*document, key, from); };
    auto a = std::async(std::launch::async, listen, first, "127.0.0.1");
    auto b = std::async(std::launch::async, listen, second, "127.0.0.2");
    const HttpReply one = a.get();
    const HttpReply two = b.get();
    const auto header = qvhttp::Id3Header();
    const std::string id3(header.begin(), header.end());
    for (const HttpReply* r : {&one, &two}) {
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->Header("content-length"), std::to_string(r->body.size()));
        ASSERT_GT(r->body.size(), id3.size() + 1000);
        EXPECT_EQ(r->body.substr(0, id3.size()), id3);
    }
    EXPECT_EQ(one.body, two.body) << "each listener its own whole copy";
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& e : fs::directory_iterator(root_.DataFolder() / "res"))
            if (e.path().extension() == ".mp3") return false;
        return true;
    }, 30s));
}

}  // namespace
}  // namespace qv::test
