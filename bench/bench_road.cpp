// The road of the recordings under load: the installed qvservice and
// qvmanager with qvsim serving 10 ZS and 10 ZSX recorders (600 lines), a
// 15-second call on every line every minute (the starts spread evenly over
// the first half of the minute), for two minutes (--minutes N for longer).
//
// A ZS slot file holds five recorders, so the twenty recorders are served by
// four installations side by side (this build tree installed four times with
// `cmake --install`), each with its own qvsim, qvservice and qvmanager and
// five recorders (10 ZS and 10 ZSX in all). Once a second the CPU time and
// resident memory of every program are sampled from /proc. Printed: per
// program the CPU in % of one core over the run and the resident memory of
// the first and of the last minute with its growth (and the mean of every
// minute, which shows warm-up apart from growth), the recordings stored,
// then last
//   road: X % of one core for 20 recorders
// X being qvservice and qvmanager together (qvsim stands in for the
// hardware and is shown apart). Goal: X < 50, memory growth under 10 %.
//
// Usage: bench_road [--minutes N]   (run from a Release build tree)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "platform/process/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kInstallations = 4;
constexpr int kRecordersEach = 5;
constexpr int kLines = 30;
constexpr int kRecorders = kInstallations * kRecordersEach;
constexpr double kCallSeconds = 15;
constexpr double kRoundSeconds = 60;
constexpr double kStartSpread = 30;  // call starts spread over this part of the minute

struct Recorder {
    std::string deviceId;
    bool zsx = false;
    int index = 0;  // 0..19 over every installation
};

struct Installation {
    fs::path root;
    std::vector<Recorder> recorders;
    std::optional<pid_t> sim, service;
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

// Recorder r of the 20: even ones ZS, odd ones ZSX; the DeviceId carries the
// installation and the recorder's place in it.
Recorder MakeRecorder(int installation, int place) {
    Recorder r;
    r.index = installation * kRecordersEach + place;
    r.zsx = r.index % 2 == 1;
    r.deviceId = std::string(r.zsx ? "KOLVEN_ZS0X" : "KOLVEN_ZS00") + "R" + std::to_string(installation) + "D" +
                 std::to_string(place);
    return r;
}

std::string Scenario(const Installation& inst) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(3);
    for (const Recorder& r : inst.recorders) {
        s << "device " << r.deviceId << (r.zsx ? " ZSX\n" : " ZS\n") << "idle 54 54\n";
        if (r.zsx) s << "answer 1 192.168.0.20\n";
        std::vector<std::pair<double, std::string>> events;
        for (int line = 1; line <= kLines; ++line) {
            const int global = r.index * kLines + (line - 1);
            const double start = global * kStartSpread / (kRecorders * kLines);
            std::ostringstream call;
            call.setf(std::ios::fixed);
            call.precision(3);
            if (r.zsx) call << "at " << start << " setup " << line << " 49500" << global << " " << 2000 + line << "\n";
            call << "at " << start << " call " << line << " tone " << 300 + 20 * line << " tone " << 1000 + 10 * line
                 << "\n";
            events.emplace_back(start, call.str());
            std::ostringstream hangup;
            hangup.setf(std::ios::fixed);
            hangup.precision(3);
            hangup << "at " << start + kCallSeconds << " hangup " << line << "\n";
            events.emplace_back(start + kCallSeconds, hangup.str());
        }
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& e : events) s << e.second;
        s << "at " << kRoundSeconds << " end\n";
    }
    return s.str();
}

bool PrepareSlots(const Installation& inst) {
    auto zs = qv::DeviceSlotFile::Open(inst.root / "QVManager", qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
    if (!zs) {
        std::fprintf(stderr, "bench_road: %s\n", zs.error().message.c_str());
        return false;
    }
    for (std::uint32_t record = 0; record < inst.recorders.size(); ++record) {
        const Recorder& r = inst.recorders[record];
        bool ok = zs->WriteText(record, qv::SlotField::DeviceId, 0, r.deviceId) &&
                  zs->WriteByte(record, qv::SlotField::IdleByte1, 0, 0x54) &&
                  zs->WriteByte(record, qv::SlotField::IdleByte2, 0, 0x54);
        for (int line = 0; line < kLines && ok; ++line) {
            char name[17];
            std::snprintf(name, sizeof name, "R%d L%d", r.index, line + 1);
            ok = static_cast<bool>(zs->WriteText(record, qv::SlotField::LineName, static_cast<std::uint32_t>(line), name));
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
    const fs::path base = fs::temp_directory_path() / ("qvroad-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const std::string cmake = FindOnPath("cmake");

    std::vector<Installation> installations(kInstallations);
    for (int i = 0; i < kInstallations; ++i) {
        Installation& inst = installations[i];
        inst.root = base / ("r" + std::to_string(i));
        for (int place = 0; place < kRecordersEach; ++place) inst.recorders.push_back(MakeRecorder(i, place));
        if (!Run(cmake, {"--install", build.string(), "--prefix", inst.root.string()}, base / "install.out") ||
            !fs::exists(inst.root / "QVService" / "qvsim")) {
            std::fprintf(stderr, "bench_road: cmake --install %s failed (see %s)\n", build.c_str(),
                         (base / "install.out").c_str());
            return 1;
        }
        if (!PrepareSlots(inst)) return 1;
        std::ofstream(inst.root / "road.scn") << Scenario(inst);
    }

    auto stopAll = [&] {
        for (auto& inst : installations) {
            if (inst.service) qv::platform::TerminateProcess(*inst.service), qv::platform::WaitProcess(*inst.service, 90s);
            if (inst.sim) qv::platform::TerminateProcess(*inst.sim), qv::platform::WaitProcess(*inst.sim, 30s);
        }
    };
    for (auto& inst : installations) {
        const fs::path svc = inst.root / "QVService";
        qv::platform::SpawnOptions sim;
        sim.args = {"--repeat", "--log", (inst.root / "qvsim.log").string(), (inst.root / "bus").string(),
                    (inst.root / "road.scn").string()};
        sim.stdoutPath = sim.stderrPath = (inst.root / "qvsim.out").string();
        inst.sim = qv::platform::SpawnProcess((svc / "qvsim").string(), sim);
        qv::platform::SpawnOptions service;
        service.extraEnv = {{"QV_FTDI_SIM", (inst.root / "bus").string()}};
        service.stdoutPath = service.stderrPath = (svc / "qvservice.out").string();
        inst.service = qv::platform::SpawnProcess((svc / "qvservice").string(), service);
        if (!inst.sim || !inst.service) {
            std::fprintf(stderr, "bench_road: cannot start the programs of %s\n", inst.root.c_str());
            stopAll();
            return 1;
        }
    }
    // Every recorder opened by its reader.
    const auto openBy = Clock::now() + 60s;
    for (;;) {
        std::size_t opened = 0;
        for (const auto& inst : installations) opened += CountIn(inst.root / "qvsim.log", "opened by the host");
        if (opened >= kRecorders) break;
        if (Clock::now() > openBy) {
            std::fprintf(stderr, "bench_road: only %zu of %d recorders were opened within 60 s\n", opened, kRecorders);
            stopAll();
            return 1;
        }
        std::this_thread::sleep_for(100ms);
    }
    std::printf("bench_road: %d installations, %d recorders (10 ZS, 10 ZSX), %d lines, a %.0f s call on every line "
                "every minute, %d min\n",
                kInstallations, kRecorders, kRecorders * kLines, kCallSeconds, minutes);
    std::fflush(stdout);

    // Samples once a second: per program kind, CPU ticks and resident memory summed over the installations.
    const char* kinds[] = {"qvservice", "qvmanager", "qvsim"};
    auto pidsOf = [&](int kind) {
        std::vector<pid_t> pids;
        for (const auto& inst : installations) {
            if (kind == 0) pids.push_back(*inst.service);
            if (kind == 2) pids.push_back(*inst.sim);
            if (kind == 1)
                for (pid_t p : qv::platform::FindProcessesByExe((inst.root / "QVManager" / "qvmanager").string()))
                    pids.push_back(p);
        }
        return pids;
    };
    auto sampleKind = [&](int kind) {
        Usage sum;
        for (pid_t p : pidsOf(kind))
            if (auto u = Sample(p)) sum.ticks += u->ticks, sum.rssKb += u->rssKb;
        return sum;
    };
    const int seconds = minutes * 60;
    std::vector<std::vector<std::uint64_t>> rss(3);
    Usage first[3];
    for (int k = 0; k < 3; ++k) first[k] = sampleKind(k);
    const auto t0 = Clock::now();
    Usage last[3];
    for (int s = 1; s <= seconds; ++s) {
        std::this_thread::sleep_until(t0 + std::chrono::seconds(s));
        for (int k = 0; k < 3; ++k) {
            last[k] = sampleKind(k);
            rss[k].push_back(last[k].rssKb);
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double road = 0;
    bool growthOk = true;
    for (int k = 0; k < 3; ++k) {
        const double cpu = 100.0 * static_cast<double>(last[k].ticks - first[k].ticks) / tick / elapsed;
        const std::vector<std::uint64_t> firstMinute(rss[k].begin(), rss[k].begin() + 60);
        const std::vector<std::uint64_t> lastMinute(rss[k].end() - 60, rss[k].end());
        const double a = Mean(firstMinute) / 1024, b = Mean(lastMinute) / 1024;
        const double growth = a > 0 ? 100.0 * (b - a) / a : 0;
        std::printf("%s%s: %.1f %% of one core, resident memory %.1f MB (first minute) -> %.1f MB (last minute), "
                    "growth %.1f %%\n",
                    kinds[k], k == 2 ? " (the recorders, not counted)" : "", cpu, a, b, growth);
        std::printf("  %s resident memory per minute (MB):", kinds[k]);
        for (std::size_t m = 0; m + 60 <= rss[k].size(); m += 60)
            std::printf(" %.1f", Mean(std::vector<std::uint64_t>(rss[k].begin() + m, rss[k].begin() + m + 60)) / 1024);
        if (rss[k].size() >= 180) {
            // The first minute holds the warm-up (the first calls are still being stored).
            const double second = Mean(std::vector<std::uint64_t>(rss[k].begin() + 60, rss[k].begin() + 120)) / 1024;
            std::printf(", growth from the second minute %.1f %%", second > 0 ? 100.0 * (b - second) / second : 0);
        }
        std::printf("\n");
        if (k < 2) {
            road += cpu;
            growthOk = growthOk && growth < 10;
        }
    }

    stopAll();
    std::int64_t rows = 0;
    std::size_t lost = 0;
    for (const auto& inst : installations) {
        if (auto table = qv::CallsTable::Open(inst.root / "QVManager" / "Records.db", qv::CallsTable::OpenMode::ReadOnly))
            rows += table->Count().value_or(0);
        lost += CountIn(inst.root / "qvsim.log", "stream bytes lost in all");
    }
    std::printf("stored: %lld recordings with their rows (about %d calls started); recorders whose stream lost bytes: %zu\n",
                static_cast<long long>(rows), kRecorders * kLines * minutes, lost);
    std::printf("memory growth %s 10 %%\n", growthOk ? "under" : "NOT under");
    if (std::getenv("QV_KEEP_BENCH_ROOT") == nullptr) fs::remove_all(base);
    std::printf("road: %.1f %% of one core for 20 recorders\n", road);
    return 0;
}
