// Shared set-up of the qvservice end-to-end tests: a throwaway installation
// root with stub server programs (shell scripts installed as qvmanager and
// qvhttp) that record their pid and argument count, and helpers to start the
// service and read its log.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "common/wav_header.h"
#include "platform/process/process.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"

namespace qv::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline constexpr auto kPatience = 60s;

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvservice"))) << "qvservice is not built";
        fs::create_directories(root_.TempData());
    }

    void TearDown() override {
        service_ = {};  // SIGTERM: stops the stubs in order
        // Stubs orphaned by a killed service.
        for (pid_t pid : StubPids("qvmanager")) platform::TerminateProcess(pid, SIGKILL);
        for (pid_t pid : StubPids("qvhttp")) platform::TerminateProcess(pid, SIGKILL);
    }

    // A stub server program: records "<pid> <argument count>" in
    // <folder>/<name>.started, runs `extra`, then sleeps until signalled.
    void InstallStub(const std::string& name, const std::string& extra = "", const std::string& tail = "exec sleep 1000") {
        const fs::path folder = name == "qvmanager" ? root_.DataFolder() : root_.HttpFolder();
        const fs::path script = root_.root() / (name + ".stub");
        WriteFileBytes(script, "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$$ $#\" >> \"$d/" + name + ".started\"\n" + extra +
                                   "\n" + tail + "\n");
        root_.InstallProgram(script, folder, name);
    }

    // A ZWN as the service finds it after a restart in network mode: its
    // DeviceId in record 0 of the ZWN slot file, and its last answer
    // (hardware address 00 4B 4F 'I' 01 2C, mode 2 at byte 20).
    void RestoreZwnInMode2(const std::string& deviceId) {
        if (!fs::exists(root_.DataFolder() / "ZWN"))
            WriteFileBytes(root_.DataFolder() / "ZWN", NewSlotFileContent(SlotFileKind::ZWN));
        auto slot = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZWN, DeviceSlotFile::Access::Update);
        ASSERT_TRUE(slot) << slot.error().message;
        ASSERT_TRUE(slot->WriteText(0, SlotField::DeviceId, 0, deviceId));
        std::string answer(206, '\0');
        answer[0] = 0x00, answer[1] = 0x4B, answer[2] = 0x4F, answer[3] = 'I', answer[4] = 0x01, answer[5] = 0x2C;
        answer[20] = 2;
        WriteFileBytes(root_.DataFolder() / deviceId, answer);
    }

    fs::path StartedFile(const std::string& name) const {
        return (name == "qvmanager" ? root_.DataFolder() : root_.HttpFolder()) / (name + ".started");
    }

    // "<pid> <argc>" lines the stub wrote, one per start.
    std::vector<std::pair<pid_t, int>> Starts(const std::string& name) const {
        std::vector<std::pair<pid_t, int>> starts;
        std::istringstream in(ReadFileBytes(StartedFile(name)));
        pid_t pid;
        int argc;
        while (in >> pid >> argc) starts.emplace_back(pid, argc);
        return starts;
    }
    std::vector<pid_t> StubPids(const std::string& name) const {
        std::vector<pid_t> pids;
        for (auto [pid, argc] : Starts(name)) pids.push_back(pid);
        return pids;
    }

    std::string Log() const { return ReadFileBytes(root_.DataFolder() / "QVService.log"); }
    std::size_t Count(const std::string& text) const {
        const std::string log = Log();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool Logged(const std::string& text) const { return Count(text) > 0; }

    // Starts qvservice and waits until its start-up has finished (the n-th
    // "QVService запущен" line).
    void StartService(const std::map<std::string, std::string>& env = {}) {
        const std::size_t before = Count("QVService запущен");
        // A real qvhttp started by the service serves on ports of this test's own.
        auto withPorts = env;
        withPorts.emplace("QV_PORT_BASE", std::to_string(FreePortBase()));
        service_ = root_.Start("qvservice", {}, withPorts);
        ASSERT_TRUE(WaitUntil([&] { return Count("QVService запущен") > before || !service_.running(); }, kPatience))
            << Log();
        ASSERT_TRUE(service_.running()) << ReadFileBytes(root_.root() / "qvservice.out");
    }

    // SIGTERM and the exit code.
    std::optional<int> StopService() { return service_.Stop(kPatience); }

    static bool Gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

    static std::string AlawHeader(std::uint32_t dataSize) {
        auto header = AlawWavHeader(dataSize);
        return std::string(header.begin(), header.end());
    }

    InstallRoot root_;
    ChildProcess service_;
};

}  // namespace qv::test
