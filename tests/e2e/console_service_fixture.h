// The installation with qvservice starting qvhttp and recorders served by
// qvsim, for console requests that go through the whole system: an "admin"
// user, a stand-in systemctl, the simulated bus and a free port range.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "common/protocol_field.h"
#include "common/settings_data_file.h"
#include "platform/process/process.h"
#include "tests/e2e/service_fixture.h"

namespace qv::test {

class ConsoleServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        auto settings = ReadSettingsDataFile(root_.DataFolder() / "data");
        ASSERT_TRUE(settings) << settings.error().message;
        settings->users = {{"admin", "admin pw", "", "", 1, 1, 1, 1}};
        ASSERT_TRUE(WriteSettingsDataFile(root_.DataFolder() / "data", *settings));
        systemctl_ = root_.root() / "systemctl";
        WriteExecutable(systemctl_, "#!/bin/sh\necho disabled\nexit 1\n");
        bus_ = root_.root() / "bus";
        base_ = FreePortBase();
    }
    void TearDown() override {
        ServiceTest::TearDown();
        sim_ = {};
    }

    // qvsim with `args` (its log is sim.log), serving on the bus.
    void StartSim(const std::vector<std::string>& args) {
        platform::SpawnOptions options;
        options.args = {"--start-on-open", "--log", (root_.root() / "sim.log").string()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.stdoutPath = (root_.root() / "sim.out").string();
        options.stderrPath = (root_.root() / "sim.err").string();
        auto pid = platform::SpawnProcess(BuiltProgram("qvsim").string(), options);
        ASSERT_TRUE(pid);
        sim_ = ChildProcess(*pid);
    }
    // qvservice on the bus and the port range, until qvhttp has started.
    void StartServiceAndServer() {
        StartService({{"QV_FTDI_SIM", bus_.string()},
                      {"QV_PORT_BASE", std::to_string(base_)},
                      {"QV_SYSTEMCTL", systemctl_.string()}});
        ASSERT_TRUE(WaitUntil([&] { return HttpLog().find("QVHttp запущен") != std::string::npos; }, kPatience))
            << HttpLog() << Log();
    }
    void LogInAsAdmin() {
        ASSERT_NE(Request(std::string("a") + '\0' + FieldBytes("admin", 100) + FieldBytes("admin pw", 100)), "0");
    }

    std::string HttpLog() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }
    std::string SimLog() const { return ReadFileBytes(root_.root() / "sim.log"); }
    // Lines of the simulator's log for one recorder holding `text`.
    std::size_t SimCount(const std::string& serial, const std::string& text) const {
        const std::string log = SimLog(), wanted = serial + ": " + text;
        std::size_t n = 0;
        for (auto p = log.find(wanted); p != std::string::npos; p = log.find(wanted, p + 1)) ++n;
        return n;
    }
    // A text or byte of a ZS slot record as the file holds it now; what went
    // wrong in angle brackets (-1 for a byte).
    std::string SlotText(std::uint32_t record, SlotField field, std::uint32_t index) const {
        auto file = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Read);
        if (!file) return "<" + file.error().message + ">";
        return file->ReadText(record, field, index).value_or("<unreadable>");
    }
    int SlotByte(std::uint32_t record, SlotField field) const {
        auto file = DeviceSlotFile::Open(root_.DataFolder(), SlotFileKind::ZS, DeviceSlotFile::Access::Read);
        if (!file) return -1;
        auto b = file->ReadByte(record, field);
        return b ? *b : -1;
    }

    // One request from the console at 127.0.0.2; the answer up to the close.
    std::string Request(const std::string& bytes, std::chrono::seconds patience = std::chrono::seconds(40)) {
        auto c = ConnectFrom("127.0.0.2", base_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return ReadUntilClosed(c, patience);
    }

    fs::path systemctl_, bus_;
    std::uint16_t base_ = 0;
    ChildProcess sim_;
};

}  // namespace qv::test
