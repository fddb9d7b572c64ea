// Push fan-out of the console server: one LineActivePush to 100 registered
// consoles on loopback (127.0.0.2 to 127.0.0.101, each its own push listener),
// ten of which accept and never acknowledge. The figure is the time from the
// Push call to the moment the last acknowledging console has the whole
// message; the median of 10 passes after a first, cold one (which also starts
// the senders) is reported.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>


#include "platform/net/connection.h"
#include "server/console/server_state.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kConsoles = 100;
constexpr int kSilentEvery = 10;  // every tenth console never acknowledges
constexpr int kPasses = 10;

struct Console {
    std::string address;
    bool acknowledges = true;
    qv::platform::Listener listener;
    std::atomic<int> received{0};
    std::atomic<Clock::rep> lastReceipt{0};
    std::jthread thread;
};

void Serve(Console& console) {
    std::vector<std::jthread> held;  // silent consoles keep their connections open
    for (;;) {
        auto accepted = console.listener.Accept();
        if (!accepted) return;
        auto c = std::make_shared<qv::platform::Connection>(std::move(*accepted));
        (void)c->SetTimeouts(10s, 10s);
        std::string message(2 + 32, '\0');
        if (!c->ReadExact(message)) continue;
        console.lastReceipt = Clock::now().time_since_epoch().count();
        ++console.received;
        if (console.acknowledges) {
            (void)c->WriteAll("1");
        } else {
            held.emplace_back([c] {
                char byte;
                (void)c->ReadSome({&byte, 1});  // until the server gives up and closes
            });
        }
    }
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("qv-bench-push-" + std::to_string(qv::platform::CurrentProcessId()));
    fs::create_directories(root / "QVManager");
    fs::create_directories(root / "QVHttpServer");

    std::vector<std::unique_ptr<Console>> consoles;
    std::uint16_t port = 0;
    for (int i = 0; i < kConsoles; ++i) {
        auto console = std::make_unique<Console>();
        console->address = "127.0.0." + std::to_string(i + 2);
        console->acknowledges = (i + 1) % kSilentEvery != 0;
        auto listener = qv::platform::Listener::Listen(console->address, port);
        if (!listener) return std::fprintf(stderr, "%s\n", listener.error().message.c_str()), 1;
        port = listener->port();
        console->listener = std::move(*listener);
        Console* raw = console.get();
        console->thread = std::jthread([raw] { Serve(*raw); });
        consoles.push_back(std::move(console));
    }

    qvhttp::ServerOptions options;
    options.dataFolder = root / "QVManager";
    options.httpFolder = root / "QVHttpServer";
    options.ports.push = port;
    std::vector<double> figures;
    {
        qvhttp::ServerState state(options);
        for (const auto& c : consoles) state.registry.RegisterConsole(c->address, "user");

        for (int pass = 0; pass <= kPasses; ++pass) {
            const Clock::time_point start = Clock::now();
            if (!state.pushes.Push(qvhttp::PushCode::LineActive, {"KOLVEN_ZS100001", "1"}))
                return std::fprintf(stderr, "push refused\n"), 1;
            const auto deadline = start + 30s;
            auto allLive = [&] {
                for (const auto& c : consoles)
                    if (c->acknowledges && c->received < pass + 1) return false;
                return true;
            };
            while (!allLive()) {
                if (Clock::now() > deadline) return std::fprintf(stderr, "a live console got nothing\n"), 1;
                std::this_thread::sleep_for(100us);
            }
            Clock::rep last = 0;
            for (const auto& c : consoles)
                if (c->acknowledges) last = std::max(last, c->lastReceipt.load());
            const double ms = std::chrono::duration<double, std::milli>(Clock::duration(last) - start.time_since_epoch()).count();
            std::printf("pass %d%s: %.2f ms\n", pass, pass == 0 ? " (cold: senders start)" : "", ms);
            if (pass > 0) figures.push_back(ms);
        }
        // The silent consoles have had every message, each after the previous one's wait.
        for (const auto& c : consoles) c->listener.Shutdown();
    }
    for (auto& c : consoles) c->thread.request_stop();
    consoles.clear();
    fs::remove_all(root);
    std::sort(figures.begin(), figures.end());
    std::printf("push fan-out: %.1f ms for %d consoles\n", figures[figures.size() / 2], kConsoles);
    return 0;
}
