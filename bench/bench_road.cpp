// The road of the recordings under load: the installed qvservice (with the
// qvmanager and qvhttp it starts) and qvsim serving 5 ZS, 25 ZK and 25 ZM
// recorders (150 + 200 + 100 lines, the three slot files full), a call on
// every line every minute, measured for two minutes after a warm-up round
// (--minutes N for longer). Trunk and ZK calls last 15 s; ZM lines
// alternate an incoming call (two rings with the caller's number between
// them, answered, 16 s after the last ring) and an outgoing one (digits
// dialled, 15 s). The starts are spread evenly over the first half of the
// minute.
//
// The first round is a warm-up and is not measured: the measured minutes
// begin once its recordings are all stored (at most 150 s). Until then the
// manager has had no steady load yet - its first recording arrives 15 s
// into the round - and its threads, their allocator arenas and its caches
// are still coming up: measured from the start, the first minute held that
// start-up filling (about 10 % of the manager's memory) and not growth.
//
// Once a second the CPU time and resident memory of every program are
// sampled from /proc. Printed: per program the CPU in % of one core over the
// measured minutes and the resident memory of the first and of the last
// minute with its growth (and the mean of the warm-up and of every minute),
// the recordings stored, then last
//   road: X % of one core for 55 recorders
// X being qvservice, qvmanager and qvhttp together (qvsim stands in for the
// hardware and is shown apart). Goal: X < 100, memory growth under 10 %.
// Exits 1 when a goal is missed, when the warm-up round is not stored within
// its time (nothing is measured then), when fewer recordings are stored than
// the rounds that ended held, or when a recorder's stream lost bytes. The
// console server gets a free port base of its own (QV_PORT_BASE).
//
// Usage: bench_road [--minutes N]   (run from a Release build tree)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/calls_table.h"
#include "common/device_slot_file.h"
#include "platform/net/connection.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kCallSeconds = 15;
constexpr double kRoundSeconds = 60;
constexpr double kStartSpread = 30;  // call starts spread over this part of the minute

enum class Kind { ZS, ZK, ZM };
struct RecorderKind {
    Kind kind;
    const char* name;
    qv::SlotFileKind file;
    int count, lines;
};
constexpr RecorderKind kKinds[] = {{Kind::ZS, "ZS", qv::SlotFileKind::ZS, 5, 30},
                                   {Kind::ZK, "ZK", qv::SlotFileKind::ZK, 25, 8},
                                   {Kind::ZM, "ZM", qv::SlotFileKind::ZM, 25, 4}};
constexpr int kRecorders = 5 + 25 + 25;
constexpr int kLines = 5 * 30 + 25 * 8 + 25 * 4;

struct Recorder {
    std::string deviceId;
    const RecorderKind* kind = nullptr;
    int place = 0;  // record in its slot file
};

struct Usage {
    std::uint64_t ticks = 0;  // user + system clock ticks
    std::uint64_t rssKb = 0;
};

std::string FindOnPath(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string folder; std::getline(path, folder, ':');)
        if (::access((fs::path(folder) / name).c_str(), X_OK) == 0) return (fs::path(folder) / name).string();
    return name;
}

bool Run(const std::string& program, const std::vector<std::string>& args, const fs::path& output) {
    qv::platform::SpawnOptions options;
    options.args = args;
    options.stdoutPath = output.string();
    options.stderrPath = output.string();
    auto pid = qv::platform::SpawnProcess(program, options);
    if (!pid) return false;
    auto status = qv::platform::WaitProcess(*pid, 300s);
    return status && status->exited && status->code == 0;
}

std::vector<Recorder> MakeRecorders() {
    std::vector<Recorder> recorders;
    for (const RecorderKind& k : kKinds)
        for (int place = 0; place < k.count; ++place) {
            char id[32];
            std::snprintf(id, sizeof id, "KOLVEN_Z%c00R%03d", k.name[1], place % 1000);
            recorders.push_back({id, &k, place});
        }
    return recorders;
}

std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// One minute of calls, every line's call starting at its place in the spread.
std::string Scenario(const std::vector<Recorder>& recorders) {
    std::ostringstream s;
    int global = 0;
    for (const Recorder& r : recorders) {
        s << "device " << r.deviceId << " " << r.kind->name << "\n";
        if (r.kind->kind == Kind::ZS) s << "idle 54 54\n";
        std::vector<std::pair<double, std::string>> events;
        auto at = [&](double t, const std::string& what) { events.emplace_back(t, "at " + Fixed(t) + " " + what + "\n"); };
        for (int line = 1; line <= r.kind->lines; ++line, ++global) {
            const double start = global * kStartSpread / kLines;
            const std::string l = std::to_string(line);
            const std::string audio = " tone " + std::to_string(300 + 20 * line) + " tone " + std::to_string(1000 + 10 * line);
            if (r.kind->kind != Kind::ZM) {
                at(start, "call " + l + audio);
                at(start + kCallSeconds, "hangup " + l);
            } else if (line % 2 == 1) {
                at(start, "ring " + l);
                at(start + 1, "ringoff " + l);
                at(start + 1.6, "callerid " + l + " 49500" + std::to_string(global));
                at(start + 3, "ring " + l);
                at(start + 4, "ringoff " + l);
                at(start + 5, "call " + l + audio);
                at(start + 20, "hangup " + l);
            } else {
                at(start, "call " + l + " tone 425 -20");
                at(start + 0.5, "dtmf " + l + " 2" + std::to_string(global));
                at(start + kCallSeconds, "hangup " + l);
            }
        }
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& e : events) s << e.second;
        s << "at " << kRoundSeconds << " end\n";
    }
    return s.str();
}

bool PrepareSlots(const fs::path& dataFolder, const std::vector<Recorder>& recorders) {
    for (const Recorder& r : recorders) {
        auto file = qv::DeviceSlotFile::Open(dataFolder, r.kind->file, qv::DeviceSlotFile::Access::Update);
        if (!file) {
            std::fprintf(stderr, "bench_road: %s\n", file.error().message.c_str());
            return false;
        }
        const auto record = static_cast<std::uint32_t>(r.place);
        bool ok = static_cast<bool>(file->WriteText(record, qv::SlotField::DeviceId, 0, r.deviceId));
        if (r.kind->kind == Kind::ZS)
            ok = ok && file->WriteByte(record, qv::SlotField::IdleByte1, 0, 0x54) &&
                 file->WriteByte(record, qv::SlotField::IdleByte2, 0, 0x54);
        for (int line = 0; line < r.kind->lines && ok; ++line) {
            char name[17];
            std::snprintf(name, sizeof name, "%s%d L%d", r.kind->name, r.place, line + 1);
            ok = static_cast<bool>(file->WriteText(record, qv::SlotField::LineName, static_cast<std::uint32_t>(line), name));
        }
        if (!ok) return false;
    }
    return true;
}

std::optional<Usage> Sample(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string x; fields >> x;) f.push_back(x);
    if (f.size() < 13) return std::nullopt;
    Usage u;
    u.ticks = std::stoull(f[11]) + std::stoull(f[12]);  // utime, stime (fields 14 and 15)
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) u.rssKb = std::stoull(line.substr(6));
    return u;
}

std::size_t CountIn(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

constexpr auto kMaxWarmUp = std::chrono::seconds(150);

// A port base P whose three ports (requests, pushes, web) are free now on
// every address: P drawn from 20000..39999, tried up to 50 times; 0 when none is.
std::uint16_t FreePortBase() {
    std::srand(static_cast<unsigned>(qv::platform::CurrentProcessId()) ^ static_cast<unsigned>(std::time(nullptr)));
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto base = static_cast<std::uint16_t>(20000 + std::rand() % 20000);
        bool free = true;
        std::vector<qv::platform::Listener> held;
        for (int k = 0; k < 3 && free; ++k) {
            auto l = qv::platform::Listener::Listen("", static_cast<std::uint16_t>(base + k));
            free = l.has_value();
            if (l) held.push_back(std::move(*l));
        }
        if (free) return base;
    }
    return 0;
}

// The rows of Records.db so far (0 while it cannot be read).
std::int64_t StoredRows(const fs::path& root) {
    auto table = qv::CallsTable::Open(root / "QVManager" / "Records.db", qv::CallsTable::OpenMode::ReadOnly);
    return table ? table->Count().value_or(0) : 0;
}

double Mean(const std::vector<std::uint64_t>& v) {
    return v.empty() ? 0 : static_cast<double>(std::accumulate(v.begin(), v.end(), std::uint64_t{0})) / v.size();
}

}  // namespace

int main(int argc, char** argv) {
    int minutes = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--minutes" && i + 1 < argc) {
            minutes = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_road [--minutes N]\n");
            return 2;
        }
    }
    if (minutes < 2) {
        std::fprintf(stderr, "bench_road: --minutes needs at least 2 (the first and the last minute are compared)\n");
        return 2;
    }
    const fs::path build = fs::path(qv::platform::SelfExePath()).parent_path().parent_path();
    const fs::path root = fs::temp_directory_path() / ("qvroad-" + std::to_string(qv::platform::CurrentProcessId()));
    fs::remove_all(root);
    fs::create_directories(root);
    const std::vector<Recorder> recorders = MakeRecorders();
    if (!Run(FindOnPath("cmake"), {"--install", build.string(), "--prefix", root.string()}, root / "install.out") ||
        !fs::exists(root / "QVService" / "qvsim")) {
        std::fprintf(stderr, "bench_road: cmake --install %s failed (see %s)\n", build.c_str(), (root / "install.out").c_str());
        return 1;
    }
    if (!PrepareSlots(root / "QVManager", recorders)) return 1;
    std::ofstream(root / "road.scn") << Scenario(recorders);

    const fs::path svc = root / "QVService";
    std::optional<pid_t> sim, service;
    auto stopAll = [&] {
        if (service) qv::platform::TerminateProcess(*service), qv::platform::WaitProcess(*service, 90s);
        if (sim) qv::platform::TerminateProcess(*sim), qv::platform::WaitProcess(*sim, 30s);
    };
    qv::platform::SpawnOptions simOptions;
    simOptions.args = {"--repeat", "--log", (root / "qvsim.log").string(), (root / "bus").string(), (root / "road.scn").string()};
    simOptions.stdoutPath = simOptions.stderrPath = (root / "qvsim.out").string();
    sim = qv::platform::SpawnProcess((svc / "qvsim").string(), simOptions);
    qv::platform::SpawnOptions serviceOptions;
    const std::uint16_t portBase = FreePortBase();
    if (portBase == 0) {
        std::fprintf(stderr, "bench_road: no free port base for the console server\n");
        stopAll();
        return 1;
    }
    serviceOptions.extraEnv = {{"QV_FTDI_SIM", (root / "bus").string()}, {"QV_PORT_BASE", std::to_string(portBase)}};
    serviceOptions.stdoutPath = serviceOptions.stderrPath = (svc / "qvservice.out").string();
    service = qv::platform::SpawnProcess((svc / "qvservice").string(), serviceOptions);
    if (!sim || !service) {
        std::fprintf(stderr, "bench_road: cannot start the programs of %s\n", root.c_str());
        stopAll();
        return 1;
    }
    // Every recorder opened by its reader.
    const auto openBy = Clock::now() + 60s;
    while (CountIn(root / "qvsim.log", "opened by the host") < kRecorders) {
        if (Clock::now() > openBy) {
            std::fprintf(stderr, "bench_road: only %zu of %d recorders were opened within 60 s\n",
                         CountIn(root / "qvsim.log", "opened by the host"), kRecorders);
            stopAll();
            return 1;
        }
        std::this_thread::sleep_for(100ms);
    }
    std::printf("bench_road: %d recorders (5 ZS, 25 ZK, 25 ZM), %d lines, a call on every line every minute, %d min\n",
                kRecorders, kLines, minutes);
    std::fflush(stdout);

    // Samples once a second: per program, CPU ticks and resident memory.
    const char* kinds[] = {"qvservice", "qvmanager", "qvhttp", "qvsim"};
    const fs::path programs[] = {svc / "qvservice", root / "QVManager" / "qvmanager", root / "QVHttpServer" / "qvhttp",
                                 svc / "qvsim"};
    constexpr int kPrograms = 4;
    auto sampleKind = [&](int kind) {
        Usage sum;
        for (pid_t p : qv::platform::FindProcessesByExe(programs[kind].string()))
            if (auto u = Sample(p)) sum.ticks += u->ticks, sum.rssKb += u->rssKb;
        return sum;
    };

    // The warm-up round, until its recordings are stored.
    std::vector<std::vector<std::uint64_t>> warmRss(kPrograms);
    const auto warmStart = Clock::now();
    std::int64_t warmStored = 0;
    for (int s = 1; (warmStored = StoredRows(root)) < kLines && Clock::now() - warmStart < kMaxWarmUp; ++s) {
        std::this_thread::sleep_until(warmStart + std::chrono::seconds(s));
        for (int k = 0; k < kPrograms; ++k) warmRss[k].push_back(sampleKind(k).rssKb);
    }
    const double warmSeconds = std::chrono::duration<double>(Clock::now() - warmStart).count();
    if (warmStored < kLines) {
        // The road does not carry the load: there is nothing steady to measure.
        std::fprintf(stderr, "bench_road: only %lld of the first round's %d recordings stored after %.0f s\n",
                     static_cast<long long>(warmStored), kLines, warmSeconds);
        stopAll();
        if (std::getenv("QV_KEEP_BENCH_ROOT") == nullptr) fs::remove_all(root);
        return 1;
    }
        std::printf("warm-up: the first round's %d recordings stored after %.0f s; the %d measured minutes begin\n",
                    kLines, warmSeconds, minutes);
    std::fflush(stdout);
    const int seconds = minutes * 60;
    std::vector<std::vector<std::uint64_t>> rss(kPrograms);
    Usage first[kPrograms];
    for (int k = 0; k < kPrograms; ++k) first[k] = sampleKind(k);
    const auto t0 = Clock::now();
    Usage last[kPrograms];
    for (int s = 1; s <= seconds; ++s) {
        std::this_thread::sleep_until(t0 + std::chrono::seconds(s));
        for (int k = 0; k < kPrograms; ++k) {
            last[k] = sampleKind(k);
            rss[k].push_back(last[k].rssKb);
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double tick = static_cast<double>(qv::platform::ClockTicksPerSecond());
    double road = 0;
    bool growthOk = true;
    for (int k = 0; k < kPrograms; ++k) {
        const double cpu = 100.0 * static_cast<double>(last[k].ticks - first[k].ticks) / tick / elapsed;
        const std::vector<std::uint64_t> firstMinute(rss[k].begin(), rss[k].begin() + 60);
        const std::vector<std::uint64_t> lastMinute(rss[k].end() - 60, rss[k].end());
        const double a = Mean(firstMinute) / 1024, b = Mean(lastMinute) / 1024;
        const double growth = a > 0 ? 100.0 * (b - a) / a : 0;
        std::printf("%s%s: %.1f %% of one core, resident memory %.1f MB (first measured minute) -> %.1f MB (last), "
                    "growth %.1f %%\n",
                    kinds[k], k == 3 ? " (the recorders, not counted)" : "", cpu, a, b, growth);
        std::printf("  %s resident memory, warm-up %.1f MB, per minute (MB):", kinds[k], Mean(warmRss[k]) / 1024);
        for (std::size_t m = 0; m + 60 <= rss[k].size(); m += 60)
            std::printf(" %.1f", Mean(std::vector<std::uint64_t>(rss[k].begin() + m, rss[k].begin() + m + 60)) / 1024);
        if (rss[k].size() >= 180) {
            // Growth that only the first measured minute shows is not ongoing.
            const double second = Mean(std::vector<std::uint64_t>(rss[k].begin() + 60, rss[k].begin() + 120)) / 1024;
            std::printf(", growth from the second minute %.1f %%", second > 0 ? 100.0 * (b - second) / second : 0);
        }
        std::printf("\n");
        if (k < 3) {
            road += cpu;
            growthOk = growthOk && growth < 10;
        }
    }

    stopAll();
    const std::int64_t rows = StoredRows(root);
    const std::size_t lost = CountIn(root / "qvsim.log", "stream bytes lost in all");
    std::printf("stored: %lld recordings with their rows (about %d calls started); recorders whose stream lost bytes: %zu\n",
                static_cast<long long>(rows), kLines * (minutes + 1), lost);
    std::printf("memory growth %s 10 %%\n", growthOk ? "under" : "NOT under");
    // The warm-up round and every measured minute but the last (whose calls
    // may still be under way at the stop) are stored whole.
    const std::int64_t expected = static_cast<std::int64_t>(kLines) * minutes;
    const bool storedOk = rows >= expected;
    if (!storedOk)
        std::printf("stored: %lld recordings, fewer than the %lld of the rounds that ended\n",
                    static_cast<long long>(rows), static_cast<long long>(expected));
    if (std::getenv("QV_KEEP_BENCH_ROOT") == nullptr) fs::remove_all(root);
    std::printf("road: %.1f %% of one core for %d recorders\n", road, kRecorders);
    return road < 100 && growthOk && storedOk && lost == 0 ? 0 : 1;
}
