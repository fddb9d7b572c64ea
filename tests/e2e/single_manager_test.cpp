// One record manager per installation: a second qvmanager started by hand
// exits at once; qvservice stops a QVManager or QVHttp of its installation
// that is still running before it starts its own; and a service killed again
// and again during hundreds of calls, each time started anew as the start
// script does, stores every recorded call once, with one trailer and one row.

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/calls_table.h"
#include "common/device_slot_file.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "platform/fs/file.h"
#include "tests/e2e/service_fixture.h"

namespace qv::test {
namespace {

const std::string kZs = "KOLVEN_ZS000001";

// True while process `pid` holds a flock on `file` (read from /proc/locks,
// so the check itself never takes the lock).
bool HoldsFlock(pid_t pid, const fs::path& file) {
    const auto info = platform::InfoOf(file);
    if (!info) return false;
    std::istringstream locks(ReadFileBytes("/proc/locks"));
    const std::string who = " " + std::to_string(pid) + " ";
    const std::string what = ":" + std::to_string(info->inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(who) != std::string::npos &&
            line.find(what) != std::string::npos)
            return true;
    return false;
}

class SingleManagerTest : public ServiceTest {
protected:
    void TearDown() override {
        ServiceTest::TearDown();
        sim_ = {};
        for (pid_t pid : Managers()) platform::TerminateProcess(pid, SIGKILL);
        fs::remove_all(bus_);
    }

    std::vector<pid_t> Managers() const { return platform::FindProcessesByExe(root_.Program("qvmanager").string()); }
    // Running managers, not counting a process a manager forked for itself
    // (the leak checker of a sanitized build does so while its program exits).
    std::vector<pid_t> ManagerInstances() const {
        const auto all = Managers();
        std::vector<pid_t> instances;
        for (pid_t pid : all) {
            std::istringstream stat(ReadFileBytes("/proc/" + std::to_string(pid) + "/stat"));
            std::string pidText, name, state;
            pid_t parent = 0;
            if (!(stat >> pidText >> name >> state >> parent)) continue;  // gone meanwhile
            if (std::find(all.begin(), all.end(), parent) == all.end()) instances.push_back(pid);
        }
        return instances;
    }
    std::string ManagerLog() const { return ReadFileBytes(root_.DataFolder() / "QVManager.log"); }
    fs::path ManagerLock() const { return root_.root() / ".locks" / "qvmanager.lock"; }

    // A qvmanager started by hand, once it holds its installation lock.
    ChildProcess StartManagerByHand() {
        ChildProcess manager = root_.Start("qvmanager");
        EXPECT_TRUE(WaitUntil([&] { return HoldsFlock(manager.pid(), ManagerLock()) || !manager.running(); }, kPatience));
        EXPECT_TRUE(manager.running()) << ManagerLog();
        return manager;
    }

    fs::path bus_ = fs::temp_directory_path() / ("qvbus-single-" + std::to_string(::getpid()));
    ChildProcess sim_;
};

TEST_F(SingleManagerTest, ASecondManagerStartedByHandExitsAtOnceWithALogLine) {
    ChildProcess first = StartManagerByHand();
    ChildProcess second = root_.Start("qvmanager");
    EXPECT_EQ(second.Wait(std::chrono::seconds(10)), 1);
    EXPECT_NE(ManagerLog().find("QVManager уже запущен в этой установке, второй экземпляр не запускается"),
              std::string::npos)
        << ManagerLog();
    EXPECT_TRUE(first.running()) << "the second one left the first alone";
    EXPECT_EQ(first.Stop(kPatience), 0);
    // Once the first has ended, a new one may start.
    ChildProcess third = StartManagerByHand();
    EXPECT_EQ(third.Stop(kPatience), 0);
}

TEST_F(SingleManagerTest, TheServiceStopsAManagerAndAnHttpServerStillRunningBeforeStartingItsOwn) {
    // A real qvmanager started by hand, and a program of QVHttp's name (here
    // a copy of sleep) that a killed service would have left.
    root_.InstallProgram("/bin/sleep", root_.HttpFolder(), "qvhttp");
    ChildProcess oldManager = StartManagerByHand();
    ChildProcess oldHttp = root_.Start("qvhttp", {"1000"});
    const std::string managerPid = std::to_string(oldManager.pid());
    const std::string httpPid = std::to_string(oldHttp.pid());
    const pid_t oldManagerPid = oldManager.pid();
    // An unrelated process of the same program file name elsewhere is left alone.
    platform::SpawnOptions options;
    options.args = {"1000"};
    auto other = platform::SpawnProcess("/bin/sleep", options);
    ASSERT_TRUE(other);
    ChildProcess unrelated(*other);

    StartService();
    EXPECT_TRUE(oldManager.Wait(std::chrono::seconds(1)).has_value()) << Log();
    EXPECT_TRUE(oldHttp.Wait(std::chrono::seconds(1)).has_value()) << Log();
    EXPECT_TRUE(unrelated.running()) << "matched by exact program path, never by name";

    const std::string log = Log();
    const auto said = log.find("QVManager предыдущего запуска ещё работает");
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_NE(log.find("Останов QVManager (pid " + managerPid + ")"), std::string::npos) << log;
    EXPECT_NE(log.find("QVManager остановлен (pid " + managerPid + ")"), std::string::npos);
    EXPECT_NE(log.find("QVHttp предыдущего запуска ещё работает"), std::string::npos) << log;
    EXPECT_NE(log.find("Останов QVHttp (pid " + httpPid + ")"), std::string::npos) << log;
    EXPECT_LT(said, log.find("QVManager запущен")) << "stopped before the new one starts";

    // The service's own manager runs, alone, and took the lock without a fight.
    ASSERT_TRUE(WaitUntil([&] { return Managers().size() == 1; }, kPatience));
    EXPECT_NE(Managers()[0], oldManagerPid);
    EXPECT_EQ(ManagerLog().find("уже запущен"), std::string::npos) << ManagerLog();
    EXPECT_EQ(StopService(), 0);
    EXPECT_TRUE(Managers().empty());
}

// 30 lines, 10 calls each, every call a tone of its own frequency so that no
// two recordings of different calls hold the same audio.
std::string ManyCallsScenario(int callsPerLine, double period, double length) {
    std::ostringstream out;
    out << "device " << kZs << " ZS\nidle 54 54\n";
    struct Event {
        double time;
        std::string text;
    };
    std::vector<Event> events;
    int frequency = 300;
    for (int round = 0; round < callsPerLine; ++round)
        for (int line = 1; line <= 30; ++line) {
            const double start = 0.5 + round * period + (line - 1) * 0.03;
            events.push_back({start, "call " + std::to_string(line) + " tone " + std::to_string(frequency) + " -12"});
            events.push_back({start + length, "hangup " + std::to_string(line)});
            frequency += 11;
        }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    out.setf(std::ios::fixed);
    out.precision(3);
    for (const auto& e : events) out << "at " << e.time << " " << e.text << "\n";
    out << "at " << 0.5 + callsPerLine * period + 1.0 << " end\n";
    return out.str();
}

TEST_F(SingleManagerTest, ServiceKilledFiveTimesDuringHundredsOfCallsStoresEachRecordedCallOnce) {
    InstallStub("qvhttp");
    std::string slot = NewSlotFileContent(SlotFileKind::ZS);
    slot.replace(5, 15, kZs);
    slot[21] = 0x54;
    slot[23] = 0x54;
    for (int line = 1; line <= 30; ++line) slot.replace(27 + 19 * (line - 1), 16, PadSlotText("L" + std::to_string(line), 16));
    WriteFileBytes(root_.DataFolder() / "ZS", slot);

    constexpr int kCallsPerLine = 10;
    const fs::path scenario = root_.root() / "many-calls.scn";
    WriteFileBytes(scenario, ManyCallsScenario(kCallsPerLine, 2.0, 1.5));
    fs::remove_all(bus_);
    fs::create_directories(bus_);
    platform::SpawnOptions options;
    options.args = {"--start-on-open", "--log", (root_.root() / "qvsim.log").string(), bus_.string(), scenario.string()};
    auto pid = platform::SpawnProcess(BuiltProgram("qvsim").string(), options);
    ASSERT_TRUE(pid) << "qvsim is not built";
    sim_ = ChildProcess(*pid);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_ / kZs); }, kPatience));

    // Watches the process table the whole time: never two managers at once.
    std::atomic<std::size_t> mostManagers{0};
    std::atomic<bool> watching{true};
    std::string seenTogether;
    std::jthread watcher([&] {
        while (watching) {
            const auto now = ManagerInstances();
            if (now.size() > 1 && seenTogether.empty())
                for (pid_t p : now) seenTogether += ReadFileBytes("/proc/" + std::to_string(p) + "/stat") + "\n";
            if (now.size() > mostManagers) mostManagers = now.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    const std::map<std::string, std::string> env = {{"QV_FTDI_SIM", bus_.string()}};
    StartService(env);
    for (int kill = 0; kill < 5; ++kill) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2600 + 300 * kill));
        ASSERT_TRUE(service_.running()) << Log();
        service_.Kill();  // SIGKILL: the service's manager keeps running
        StartService(env);  // as the start script does, with nothing else stopped
    }
    ASSERT_TRUE(WaitUntil([&] { return !sim_.running(); }, std::chrono::seconds(120))) << "qvsim did not finish";
    EXPECT_EQ(StopService(), 0);  // finishes the last recordings and stops its manager
    watching = false;
    watcher.join();
    EXPECT_EQ(mostManagers.load(), 1u) << "two managers ran at once:\n" << seenTogether << Log();
    EXPECT_EQ(Count("QVManager предыдущего запуска ещё работает"), 5u) << Log();
    EXPECT_EQ(ManagerLog().find("уже запущен"), std::string::npos) << "the service stopped the old one first";

    // What the last shutdown handed over is stored by the next manager.
    auto waiting = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(root_.TempData()))
            if (e.path().extension() == ".wav") ++n;
        return n;
    };
    {
        ChildProcess next = StartManagerByHand();
        const bool stored = WaitUntil([&] { return waiting() == 0; }, kPatience);
        std::string left;
        for (const auto& e : fs::directory_iterator(root_.TempData())) left += e.path().filename().string() + "\n";
        EXPECT_TRUE(stored) << "left in TempData:\n" << left << ManagerLog();
        EXPECT_EQ(next.Stop(kPatience), 0);
    }

    // Every stored file: one WAV, one trailer after its audio, audio no other file holds.
    std::set<std::string> files;
    std::set<std::string> audios;
    for (const auto& day : fs::directory_iterator(root_.root() / "Storage" / "VoiceData"))
        for (const auto& e : fs::directory_iterator(day.path())) {
            const std::string name = e.path().filename().string();
            if (name[0] == '.') continue;
            files.insert(day.path().filename().string() + "/" + name);
            const std::string bytes = ReadFileBytes(e.path());
            auto header = ParseWavHeader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ASSERT_TRUE(header) << name << ": " << header.error().message;
            // The RIFF chunk is the file up to its trailer; the data chunk whole
            // frames of it (a crash may have cut the last one in half).
            EXPECT_EQ(header->riffSize + 8 + kRecordTrailerSize, bytes.size())
                << name << ": the file holds more than its audio and one trailer";
            const std::size_t audioEnd = header->headerSize + header->dataSize + kRecordTrailerSize;
            EXPECT_TRUE(audioEnd <= bytes.size() && bytes.size() - audioEnd < std::max<std::size_t>(header->format.blockAlign, 1))
                << name;
            EXPECT_EQ(bytes.substr(bytes.size() - kRecordTrailerSize + 1, 3), "NUM") << name;
            EXPECT_TRUE(audios.insert(bytes.substr(header->headerSize, header->dataSize)).second)
                << name << " holds the audio of another stored file";
        }
    RecordProperty("stored_recordings", static_cast<int>(files.size()));
    // A clear majority of the 300 calls is recorded in spite of the five outages.
    EXPECT_GE(files.size(), 150u);
    EXPECT_LE(files.size(), 30u * kCallsPerLine + 5u * 30u) << "at most one extra recording per line and outage";

    // One row per stored file.
    auto table = CallsTable::Open(root_.DataFolder() / "Records.db", CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(table);
    const std::vector<CallRow> rows = table->Select().value_or(std::vector<CallRow>{});
    EXPECT_EQ(rows.size(), files.size());
    std::set<std::string> rowFiles;
    for (const CallRow& row : rows) {
        std::string digits = row.time;
        std::erase(digits, ':');
        const std::string file = row.date + "/" + row.co + digits + ".wav";
        EXPECT_TRUE(rowFiles.insert(file).second) << "two rows for " << file;
        EXPECT_TRUE(files.count(file)) << file << " has a row but no file";
    }
}

}  // namespace
}  // namespace qv::test
