// The simulated transport carrying a ZS stream (8000 frames of 64 bytes a
// second, 512 KB/s, every line in a call): qvsim serves it, this program
// reads it through the FTDI layer in 64-byte reads as the ZS reader does, for
// a fixed real-time span, and reports the CPU time both sides spent on it.
// The figure is the receiving side (pump thread and reads), the part that
// runs inside the service.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ftdi/ftdi.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// utime + stime of another process, from /proc/<pid>/stat.
double ChildCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(f);
        if (i == 15) break;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const double spanSeconds = argc > 1 ? std::stod(argv[1]) : 5.0;
    const fs::path self = qv::platform::SelfExePath();
    const fs::path qvsim = self.parent_path().parent_path() / "bin" / "qvsim";
    const fs::path dir = fs::temp_directory_path() / ("qv-bench-transport-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream scn(dir / "load.scn");
        scn << "device KOLVEN_ZS000001 ZS\n";
        for (int line = 1; line <= 30; ++line) scn << "at 0 call " << line << " tone " << 300 + 20 * line << " tone 1000\n";
        scn << "at " << spanSeconds + 3 << " end\n";
    }
    qv::platform::SpawnOptions options;
    options.args = {"--start-on-open", "--log", (dir / "sim.log").string(), (dir / "bus").string(), (dir / "load.scn").string()};
    auto pid = qv::platform::SpawnProcess(qvsim.string(), options);
    if (!pid) {
        std::fprintf(stderr, "bench_transport: cannot start %s\n", qvsim.c_str());
        return 1;
    }
    auto bus = qv::platform::ftdi::MakeSimFtdiBus(dir / "bus");
    qv::Result<std::unique_ptr<qv::platform::ftdi::FtdiDevice>> device = qv::Fail("not listed");
    for (int i = 0; i < 1000 && !device; ++i) {
        std::this_thread::sleep_for(milliseconds(10));
        if (!bus->ListSerials().empty()) device = bus->OpenBySerial("KOLVEN_ZS000001");
    }
    if (!device) {
        std::fprintf(stderr, "bench_transport: %s\n", device.error().message.c_str());
        return 1;
    }
    (*device)->SetTimeouts(1000, 0);

    std::uint8_t block[64];
    std::uint64_t bytes = 0, lost = 0, shortReads = 0;
    // Warm up for half a second, then measure the span.
    const auto warm = steady_clock::now() + milliseconds(500);
    while (steady_clock::now() < warm) bytes += (*device)->Read(block).bytes;
    bytes = 0;
    const double cpu0 = ProcessCpuSeconds(), sim0 = ChildCpuSeconds(*pid);
    const auto t0 = steady_clock::now();
    const auto end = t0 + duration_cast<steady_clock::duration>(duration<double>(spanSeconds));
    while (steady_clock::now() < end) {
        auto r = (*device)->Read(block);
        bytes += r.bytes;
        lost += r.lostBytes;
        if (r.bytes != sizeof block) ++shortReads;
        if (r.status != qv::platform::ftdi::FtStatus::Ok) break;
    }
    const double wall = duration<double>(steady_clock::now() - t0).count();
    const double cpu = ProcessCpuSeconds() - cpu0, sim = ChildCpuSeconds(*pid) - sim0;
    (*device)->Close();
    qv::platform::TerminateProcess(*pid);
    qv::platform::WaitProcess(*pid, seconds(10));
    fs::remove_all(dir);

    std::printf("span: %.2f s, received %.0f KB/s, %llu short reads, %llu bytes lost\n", wall, bytes / wall / 1024,
                static_cast<unsigned long long>(shortReads), static_cast<unsigned long long>(lost));
    std::printf("serving side (qvsim): %.2f %% of one core\n", 100 * sim / wall);
    std::printf("transport: %.2f %% of one core\n", 100 * cpu / wall);
    return 0;
}
