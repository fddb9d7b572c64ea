// Many browsers at once on the installed qvhttp: 200 clients (each from a
// loopback address of its own) of 25 requests each, stopped after 60 s:
// right and wrong logins, the lines page, the status text, static files.
// Every reply is its page or a 503 (the router's lock was not free within
// 10 s); the server's memory stays flat from the first wave to the last.
// The slowest lines page while wrong logins pause is printed, not asserted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/web/golden_pages.h"
#include "tests/web/web_fixture.h"

namespace qv::test {
namespace {

constexpr int kClients = 200;
constexpr int kRequests = 25;
constexpr int kWaves = 5;  // requests 0-4, 5-9, ... of every client, a wave at a time
constexpr auto kBound = 60s;

long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

class WebLoadTest : public WebTest {};

TEST_F(WebLoadTest, TwoHundredClientsGetTheirPagesOr503) {
    qvtest::InstallRecorder(root_.DataFolder(), "KOLVEN_ZS001234", 0, {{0, "Sales 1"}, {1, "Sales 2"}});
    qvtest::InstallRecorder(root_.DataFolder(), "KOLVEN_ZK001111", 2, {{0, "K1"}});
    // Freed memory is reused at once, so the figure follows what is held.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    server_ = root_.Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base_)},
                                         {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=1"}});
    ASSERT_TRUE(WaitUntil([&] { return Get("/").status == 200 || !server_.running(); }, 30s));
    ASSERT_TRUE(server_.running());

    const std::string lnJs = ReadFileBytes(root_.DataFolder() / "res" / "ln.js");
    const std::string kolven = ReadFileBytes(root_.DataFolder() / "res" / "kolven.bmp");
    const std::string failedLogin = PageBytes(GoldenLoginPage(""));
    std::mutex mutex;
    std::vector<std::string> problems;
    std::atomic<int> served{0}, busy{0};
    std::atomic<long> slowestLinesMs{0};
    std::atomic<int> loginsInFlight{0};
    std::vector<std::string> keys(kClients);
    const auto start = std::chrono::steady_clock::now();
    std::vector<long> rss;

    auto client = [&](int i, int wave) {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        for (int j = wave * (kRequests / kWaves); j < (wave + 1) * (kRequests / kWaves); ++j) {
            if (std::chrono::steady_clock::now() - start > kBound) return;
            HttpRequest r;
            std::string what;
            std::function<bool(const HttpReply&)> right;
            if (j == 0) {
                what = "right login";
                r.method = "POST";
                r.body = "login=operator&password=op+pw&submit=x";
                right = [&](const HttpReply& reply) {
                    if (!reply.SessionCookie()) return false;
                    keys[i] = *reply.SessionCookie();
                    return PageText(reply.body).find("<a href = '/exit'>") != std::string::npos;
                };
            } else if (j % 6 == 1) {
                what = "wrong login";
                r.method = "POST";
                r.body = "login=operator&password=wrong&submit=x";
                right = [&](const HttpReply& reply) { return !reply.SessionCookie() && reply.body == failedLogin; };
            } else {
                r.cookie = keys[i];
                switch (j % 4) {
                    case 0:
                        what = "/lines";
                        r.target = "/lines";
                        right = [](const HttpReply& reply) {
                            const std::string page = PageText(reply.body);
                            return page.rfind("<html>", 0) == 0 && page.find("Sales 1") != std::string::npos &&
                                   page.find("</html>") != std::string::npos;
                        };
                        break;
                    case 1:
                        what = "/test.php";
                        r.target = "/test.php";
                        right = [](const HttpReply& reply) { return reply.body == "<?php?>"; };
                        break;
                    case 2:
                        what = "/ln.js";
                        r.target = "/ln.js";
                        right = [&](const HttpReply& reply) { return reply.body == lnJs; };
                        break;
                    default:
                        what = "/kolven.bmp";
                        r.target = "/kolven.bmp";
                        right = [&](const HttpReply& reply) { return reply.body == kolven; };
                }
            }
            const bool login = r.method == "POST";
            const bool duringLogins = loginsInFlight.load() > 0;
            if (login) ++loginsInFlight;
            const HttpReply reply = Send(web_, r, from, 90s);
            if (login) --loginsInFlight;
            if (reply.status == 503) {
                ++busy;
                continue;
            }
            if (reply.status != 200 || !right(reply)) {
                std::lock_guard lock(mutex);
                problems.push_back(from + " " + what + ": status " + std::to_string(reply.status) + ", " +
                                   std::to_string(reply.body.size()) + " bytes");
                continue;
            }
            ++served;
            if (what == "/lines" && duringLogins) {
                long ms = reply.elapsed.count();
                long seen = slowestLinesMs.load();
                while (ms > seen && !slowestLinesMs.compare_exchange_weak(seen, ms)) {
                }
            }
        }
    };
    for (int wave = 0; wave < kWaves; ++wave) {
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i) threads.emplace_back(client, i, wave);
        for (auto& t : threads) t.join();
        rss.push_back(ResidentKiB(server_.pid()));
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    std::ostringstream summary;
    summary << "web load: " << served << " pages, " << busy << " busy (503) in " << elapsed.count()
            << " ms; slowest /lines during logins " << slowestLinesMs << " ms; resident KiB by wave:";
    for (long k : rss) summary << " " << k;
    std::cout << summary.str() << std::endl;
    RecordProperty("summary", summary.str());

    for (const std::string& p : problems) ADD_FAILURE() << p;
    EXPECT_TRUE(server_.running());
    EXPECT_GE(served.load(), kClients) << "every client was served at least once";
    // Flat: the last wave holds no more than the first plus a margin for
    // the allocator's caches.
    ASSERT_EQ(rss.size(), std::size_t(kWaves));
    EXPECT_GT(rss.front(), 0);
    EXPECT_LE(rss.back(), rss.front() + 48 * 1024) << summary.str();
    EXPECT_EQ(Get("/test.php", keys[0]).body, "<?php?>");
}

}  // namespace
}  // namespace qv::test
