// qvsim: the recorder simulator. Serves the devices of the given scenarios as
// UNIX sockets in FOLDER (the folder QV_FTDI_SIM names for the programs),
// plays the scenarios in real time and exits 0 when the last event has played
// (with --repeat it plays them again and again until SIGTERM or SIGINT).
// With --netif or --pcap-out the network recorders (a ZWN in mode 2, a Z1W)
// also have an Ethernet side.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/server.h"
#include "sim/sim_log.h"
#include "platform/fs/file_modes.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

int Usage(const char* message) {
    std::fprintf(stderr, "qvsim: %s\nusage: qvsim [--speed N] [--repeat] [--start-on-open] [--log FILE] [--host-bytes FILE] [--netif IF] [--pcap-out FILE] FOLDER SCENARIO...\n",
                 message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Its log and the simulated bus live in the installation: private to it.
    qv::platform::UsePrivateFileModes();
    qvsim::ServerOptions options;
    std::string logPath;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--speed") {
            if (++i >= argc) return Usage("--speed needs a factor");
            char* end = nullptr;
            options.speed = std::strtod(argv[i], &end);
            if (*end != '\0' || !(options.speed > 0) || options.speed > 1000)
                return Usage("--speed: the factor must be a number above 0 and at most 1000");
        } else if (arg == "--repeat") {
            options.repeat = true;
        } else if (arg == "--start-on-open") {
            options.startOnOpen = true;
        } else if (arg == "--host-bytes") {
            if (++i >= argc) return Usage("--host-bytes needs a file name");
            options.hostBytes = argv[i];
        } else if (arg == "--netif") {
            if (++i >= argc || *argv[i] == '\0') return Usage("--netif needs an adapter name");
            options.netif = argv[i];
        } else if (arg == "--pcap-out") {
            if (++i >= argc || *argv[i] == '\0') return Usage("--pcap-out needs a file name");
            options.pcapOut = argv[i];
        } else if (arg == "--log") {
            if (++i >= argc) return Usage("--log needs a file name");
            logPath = argv[i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) return Usage("a folder and at least one scenario are needed");
    options.folder = positional[0];

    qvsim::Scenario all;
    for (std::size_t i = 1; i < positional.size(); ++i) {
        auto scenario = qvsim::LoadScenario(positional[i]);
        if (!scenario) {
            std::fprintf(stderr, "qvsim: bad scenario: %s\n", scenario.error().message.c_str());
            return 1;
        }
        for (auto& d : scenario->devices) {
            for (const auto& known : all.devices) {
                if (known.serial == d.serial) {
                    std::fprintf(stderr, "qvsim: bad scenario: %s: device %s already declared at %s\n", d.where.c_str(),
                                 d.serial.c_str(), known.where.c_str());
                    return 1;
                }
            }
            all.devices.push_back(std::move(d));
        }
        if (!scenario->logPath.empty()) all.logPath = scenario->logPath;
    }
    if (!logPath.empty()) all.logPath = logPath;

    qvsim::SimLog log;
    if (!all.logPath.empty()) {
        if (auto opened = log.OpenFile(all.logPath); !opened) {
            std::fprintf(stderr, "qvsim: %s\n", opened.error().message.c_str());
            return 1;
        }
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    if (auto ran = qvsim::RunServer(options, all, log, g_stop); !ran) {
        std::fprintf(stderr, "qvsim: %s\n", ran.error().message.c_str());
        return 1;
    }
    return 0;
}
