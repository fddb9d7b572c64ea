// A ServerState on a fresh DataFolder and server folder, with the push port of
// a free port pair, for the in-process tests of the server's units. A test
// that calls UseManualClock before the state is made drives the server's
// waits and periods with `clock_` (it blocks until the test advances it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ctime>
#include <memory>

#include "platform/clock/clock.h"
#include "server/console/server_state.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvhttp::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ServerStateTest : public ::testing::Test {
protected:
    ServerStateTest() {
        fs::create_directories(folder_ / "QVManager");
        fs::create_directories(folder_ / "QVHttpServer");
        base_ = qv::test::FreePortBase();
    }

    ServerOptions Options() const {
        ServerOptions o;
        o.dataFolder = folder_ / "QVManager";
        o.httpFolder = folder_ / "QVHttpServer";
        o.ports = {base_, static_cast<std::uint16_t>(base_ + 1)};
        o.push.ackTimeout = 1500ms;  // shorter than the program's 4000 ms, to keep the tests short
        if (manualClock_) o.clock = &clock_;
        return o;
    }
    void UseManualClock() { manualClock_ = true; }
    // Waits (real time, generously) until `count` server threads wait on the
    // manual clock, then moves it by `ms`.
    void AdvanceWhenWaiting(int count, std::int64_t ms) {
        ASSERT_TRUE(clock_.WaitForSleepers(count, 20s)) << clock_.Sleepers() << " waiting";
        clock_.Advance(ms);
    }
    ServerState& State() {
        if (!state_) state_ = std::make_unique<ServerState>(Options());
        return *state_;
    }
    fs::path DataFolder() const { return folder_ / "QVManager"; }
    std::string Log() const { return qv::test::ReadFileBytes(folder_ / "QVHttpServer" / "QVHttp.log"); }
    std::uint16_t pushPort() const { return static_cast<std::uint16_t>(base_ + 1); }
    std::uint16_t requestPort() const { return base_; }

    qv::test::TempFolder folder_{"qvserver"};
    std::uint16_t base_ = 0;
    // Wall time from now, so dates in logs and files are today's.
    mutable qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Blocks, 1'000'000, std::time(nullptr)};
    bool manualClock_ = false;
    std::unique_ptr<ServerState> state_;
};

}  // namespace qvhttp::test
