// A ServerState on a fresh DataFolder and server folder, with the push port of
// a free port pair, for the in-process tests of the server's units.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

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
        return o;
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
    std::unique_ptr<ServerState> state_;
};

}  // namespace qvhttp::test
