// The web interface's record query and first records page:
//  - a folder scan (database switch off) of 10000 stored recordings over the
//    30 days of March 2024, the query called directly;
//  - the database (switch on): a Records.db of 100000 rows over the same
//    month, a tenth of them extra rows (IEXT 2) of the recording before them,
//    the five-parameter query sent through the web server and its router on
//    loopback, answered with the first records page.
// Both for a restricted user (half of the internal numbers allowed) asking
// for the whole month with the five fields of the query form (empty lists),
// best of 5. The last line is the database figure (target: under 300 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/calls_table.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "server/console/server_state.h"
#include "server/web/records/records_page.h"
#include "server/web/records/web_record_query.h"
#include "server/web/web_records_library.h"
#include "server/web/web_server.h"

#include <httplib.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
constexpr int kRecordings = 10000;
constexpr int kDays = 30;
constexpr int kRuns = 5;

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Best of kRuns of `run`, in milliseconds; `run` returns the rows it found.
template <typename Run>
double Best(const char* what, Run run) {
    double best = 1e18;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t rows = run();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ms);
        std::printf("%s run %d: %.1f ms, %zu rows\n", what, i + 1, ms, rows);
    }
    return best;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("qvbench-web-query-" + std::to_string(qv::platform::CurrentProcessId()));
    fs::create_directories(root / "QVManager");
    fs::create_directories(root / "QVHttpServer");
    fs::create_directories(root / "store" / "VoiceData");

    std::mt19937 rng(11);
    // A month of rows: main rows at random times, a tenth followed by an extra row.
    {
        auto table = qv::CallsTable::Open(qv::RecordsDbPath(root / "QVManager"), qv::CallsTable::OpenMode::Create);
        if (!table) return std::fprintf(stderr, "%s\n", table.error().message.c_str()), 1;
        std::vector<qv::CallRow> rows;
        rows.reserve(kRows);
        while (static_cast<int>(rows.size()) < kRows) {
            const int n = static_cast<int>(rows.size());
            const int second = static_cast<int>(static_cast<long long>(n) * kDays * 86400 / kRows);
            qv::CallRow r;
            r.co = "Line " + std::to_string(rng() % 60);
            r.date = "202403" + Two(1 + second / 86400);
            const int s = second % 86400;
            r.time = Two(s / 3600) + ":" + Two(s / 60 % 60) + ":" + Two(s % 60);
            r.length = "00:0" + std::to_string(rng() % 10) + ":" + Two(static_cast<int>(rng() % 60));
            r.ext = std::to_string(200 + rng() % 100);
            r.number = "8495" + std::to_string(1000000 + rng() % 9000000);
            r.callerId = "incoming";
            rows.push_back(r);
            if (n % 9 == 0 && static_cast<int>(rows.size()) < kRows) {
                r.iext = 2;
                r.ext = std::to_string(200 + rng() % 100);
                r.length = "00:00:00";
                rows.push_back(r);
            }
        }
        if (auto done = table->InsertAll(rows); !done) return std::fprintf(stderr, "%s\n", done.error().message.c_str()), 1;
    }
    // 10000 stored recordings of a second each over the month.
    const std::string audio(16000, '\xD5');
    const auto header = qv::AlawWavHeader(static_cast<std::uint32_t>(audio.size()));
    for (int i = 0; i < kRecordings; ++i) {
        const int second = static_cast<int>(static_cast<long long>(i) * kDays * 86400 / kRecordings);
        const fs::path day = root / "store" / "VoiceData" / ("202403" + Two(1 + second / 86400));
        fs::create_directories(day);
        const int s = second % 86400;
        std::ofstream f(day / ("Line " + std::to_string(i % 60) + Two(s / 3600) + Two(s / 60 % 60) + Two(s % 60) + ".wav"),
                        std::ios::binary);
        f.write(reinterpret_cast<const char*>(header.data()), header.size());
        f << audio << qv::StoredTrailerBytes("84951234567", std::to_string(200 + i % 100), "incoming");
    }

    qvhttp::ServerOptions options;
    options.dataFolder = root / "QVManager";
    options.httpFolder = root / "QVHttpServer";
    double scan = 0, query = 0;
    {
        qvhttp::ServerState state(options);
        state.settings.users = {{"Administrator", "", "", "", 1}, {"oper", "pw", "200-249", "", 1}};
        state.settings.storageRoot = (root / "store").string();
        state.settings.databaseFolder = (root / "QVManager").string();
        const qvhttp::WebQueryTexts month{"01.03.2024", "00:00:00", "31.03.2024", "23:59:59", "", "", ""};
        qvhttp::WebQueryResult result;
        std::size_t pageBytes = 0;

        state.settings.databaseInUse = 0;
        scan = Best("folder scan", [&] {
            qvhttp::RunWebRecordQuery(state, "oper", month, result);
            return result.size();
        });
        state.settings.databaseInUse = 1;
        qvhttp::web::WebServer web(state, std::make_unique<qvhttp::web::WebRecordsLibrary>(),
                                   std::make_unique<qvhttp::web::SharedWebLoginGuard>(state.logins));
        if (auto listening = web.Listen(0); !listening)
            return std::fprintf(stderr, "%s\n", listening.error().message.c_str()), 1;
        web.Start();
        httplib::Client client("127.0.0.1", web.port());
        client.set_read_timeout(60, 0);
        const auto login = client.Post("/", "login=oper&password=pw&submit=x", "application/x-www-form-urlencoded");
        const std::string cookie = login ? login->get_header_value("Set-Cookie") : "";
        if (cookie.rfind("websession=", 0) != 0) return std::fprintf(stderr, "the login failed\n"), 1;
        const httplib::Headers headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
        query = Best("query and first page through the router", [&] {
            const auto reply =
                client.Get("/opened?date1=01.03.2024+00:00:00&date2=31.03.2024+23:59:59&lines=&ext=&number=", headers);
            pageBytes = reply && reply->status == 200 ? reply->body.size() : 0;
            // The rows of the first page.
            std::size_t shown = 0;
            for (auto at = reply ? reply->body.find("pl('") : std::string::npos; at != std::string::npos;
                 at = reply->body.find("pl('", at + 1))
                ++shown;
            return shown;
        });
        web.Stop();
        if (pageBytes < 10000) return std::fprintf(stderr, "the query found nothing\n"), 1;
    }
    fs::remove_all(root);
    std::printf("web folder scan: %.1f ms for %d recordings\n", scan, kRecordings);
    std::printf("web query: %.1f ms for %d rows\n", query, kRows);
    return 0;
}
