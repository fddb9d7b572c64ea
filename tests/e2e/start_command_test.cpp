// The README's first command as a new installation meets it: scripts/start
// installs this build tree into a throwaway PREFIX (the background path, as
// without systemd), creates the first user and runs the demonstration; one
// round of sim/scenarios/demo.scn, played at double speed (30 s), must come
// out of the installed programs stored once under VoiceData with its trailer
// numbers and its row in Records.db, listed by the sqlite3 command the script
// prints and by a record query of a console logged in as the first user.
// The record manager is killed mid-round; a second start (the service
// restarted, without the demonstration) stores what was handed over
// meanwhile with its numbers, losing and duplicating nothing. scripts/stop
// leaves no program of the installation running. The web page whose address
// the command prints shows a headless Chromium the demonstration's lines
// busy.
#include <gtest/gtest.h>
#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/calls_table.h"
#include "common/device_slot_file.h"
#include "common/protocol_field.h"
#include "common/record_trailer.h"
#include "common/text.h"
#include "common/wav_header.h"
#include "platform/fs/file.h"
#include "platform/fs/file_modes.h"
#include "platform/process/process.h"
#include "sim/scenario.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"
#include "tests/support/x_display.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

constexpr double kSpeed = 2;  // scenario seconds per real second
constexpr const char* kPassword = "demo pass 1";
constexpr const char* kConsoleAddress = "127.0.0.2";

// The demonstration recorders and their line names.
struct DemoRecorder {
    std::string prefix;
    bool analogue = false;  // ZM, ZM4: 8-bit PCM, numbers from rings and digits
    double tail = 0;        // seconds recorded after the hang-up
    bool network = false;   // ZWN: each forwarded SIP call one recording of line 1
};
const std::map<std::string, DemoRecorder> kRecorders = {
    {"KOLVEN_ZS00DEMO", {"Demo ZS "}},
    {"KOLVEN_ZS0XDEMO", {"Demo ZSX "}},
    {"KOLVEN_ZK00DEMO", {"Demo ZK ", false, 2.05}},  // 16383 idle samples end a ZK call
    {"KOLVEN_ZM00DEMO", {"Demo ZM ", true}},
    {"KOLVEN_ZM40DEMO", {"Demo ZM4 ", true}},
    {"KOLVEN_ZWN00700", {"Demo ZWN ", false, 0, true}},
};
// The forwarded call (sim/scenarios/sip-call.pcap): 201 calls 305, two
// seconds of audio each way from the first RTP packet on.
constexpr double kForwardedAudio = 2;
constexpr const char* kForwardedCaller = "201";
constexpr const char* kForwardedCallee = "305";

// The host name as `uname -n` prints it.
std::string HostName() {
    std::string name = ReadFileBytes("/proc/sys/kernel/hostname");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

struct ScriptRun {
    int code = -1;
    std::string output;
};

// Runs `program` with no terminal on its standard input (nothing may wait
// for input), its output and errors collected through `out`; killed after
// `limit`.
ScriptRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const fs::path& out,
                     std::chrono::seconds limit) {
    platform::SpawnOptions options;
    options.args = args;
    options.extraEnv = env;
    options.stdinPath = "/dev/null";
    options.stdoutPath = out.string();
    options.stderrPath = out.string();
    ScriptRun run;
    auto pid = platform::SpawnProcess(program, options);
    EXPECT_TRUE(pid) << program;
    if (!pid) return run;
    auto status = platform::WaitProcess(*pid, limit);
    if (!status) platform::TerminateProcess(*pid, 9), platform::WaitProcess(*pid, 10s);
    run.code = status && status->exited ? status->code : -1;
    run.output = ReadFileBytes(out);
    fs::remove(out);
    return run;
}

// A call of one round of the demonstration, as a recorder system must store it.
struct DemoCall {
    std::string deviceId;
    int lineField = 0;  // the line as recordings and pushes name it (a ZK's port and pair digits)
    std::string lineName;
    bool analogue = false;
    bool incoming = false;  // an analogue call that rang
    double start = 0;       // scenario seconds from the round's start
    double length = 0;      // scenario seconds
    double reported = 0;    // scenario seconds: when the service writes the call's number files
    std::string number, callerId, ext;
};

// What each call of the scenario must become: a trunk or ZK call from its
// start to its hang-up (with the ZK's idle tail); an outgoing analogue call
// from 3.5 s after the pick-up, with the dialled digits; an incoming one from
// the quiet after its last ring, with the caller's number; a ZSX call with
// the calling number and the called extension of the SETUP before it.
std::vector<DemoCall> DemoRound() {
    auto scenario = qvsim::LoadScenario(SourcePath("sim/scenarios/demo.scn"));
    EXPECT_TRUE(scenario) << scenario.error().message;
    std::vector<DemoCall> calls;
    if (!scenario) return calls;
    std::set<std::string> kinds;
    for (const auto& device : scenario->devices) {
        EXPECT_TRUE(kRecorders.count(device.serial)) << device.serial << " is not a demonstration recorder";
        if (!kRecorders.count(device.serial)) continue;
        const DemoRecorder& recorder = kRecorders.at(device.serial);
        kinds.insert(device.serial);
        std::map<int, std::size_t> open;
        std::map<int, double> lastRingOff;
        std::map<int, std::string> callerIds;
        std::map<int, std::pair<std::string, std::string>> setups;
        for (const auto& e : device.events) {
            const std::string number = std::to_string(e.line);
            switch (e.type) {
                case qvsim::EventType::RingOff: lastRingOff[e.line] = e.time; break;
                case qvsim::EventType::CallerId: callerIds[e.line] = e.text.substr(0, e.text.find(' ')); break;
                case qvsim::EventType::Setup: setups[e.line] = {e.calling, e.called}; break;
                case qvsim::EventType::Dtmf: calls[open.at(e.line)].number = e.text.substr(0, e.text.find(' ')); break;
                case qvsim::EventType::Call: {
                    DemoCall call;
                    call.deviceId = device.serial;
                    call.lineField = device.kind == qvsim::Kind::ZK ? (e.line + 1) / 2 * 10 + 2 - e.line % 2 : e.line;
                    call.lineName = recorder.prefix + (e.line < 10 ? "0" : "") + number;
                    call.analogue = recorder.analogue;
                    call.start = e.time;
                    if (recorder.analogue) {
                        call.incoming = lastRingOff.count(e.line) > 0;
                        call.start = call.incoming ? lastRingOff[e.line] : e.time + 3.5;
                        if (call.incoming) call.callerId = callerIds[e.line];
                    }
                    // An answered call's number goes out at the answer, dialled
                    // digits as the recording starts, a SETUP's at once.
                    call.reported = call.incoming ? call.start + 6.0 : call.start;
                    if (setups.count(e.line)) std::tie(call.number, call.ext) = setups[e.line];
                    lastRingOff.erase(e.line);
                    callerIds.erase(e.line);
                    setups.erase(e.line);
                    open[e.line] = calls.size();
                    calls.push_back(call);
                    break;
                }
                case qvsim::EventType::Forward: {
                    // The recording starts with the first RTP packet (the
                    // first one after the SIP messages of the call's set-up);
                    // a forward without RTP (the link's idle datagrams) records nothing.
                    DemoCall call;
                    call.deviceId = device.serial;
                    call.lineField = 1;
                    call.lineName = recorder.prefix + "01";
                    call.start = -1;
                    // Compact form: 2 bytes, the UDP header (source and destination port
                    // first), the payload: an RTP one begins with 80.
                    auto port = [](const std::vector<std::uint8_t>& p, std::size_t at) { return p[at] << 8 | p[at + 1]; };
                    for (std::size_t k = 0; k < e.packets.size() && call.start < 0; ++k)
                        if (e.packets[k].size() > 12 && port(e.packets[k], 2) != 5060 && port(e.packets[k], 4) != 5060 &&
                            e.packets[k][10] == 0x80)
                            call.start = e.time + e.packetTimes[k];
                    if (call.start < 0) break;
                    call.length = kForwardedAudio;
                    call.reported = call.start + 1;  // with the first second written
                    call.ext = kForwardedCaller;
                    call.number = kForwardedCallee;
                    calls.push_back(call);
                    break;
                }
                case qvsim::EventType::Hangup: {
                    DemoCall& call = calls[open.at(e.line)];
                    call.length = e.time - call.start + recorder.tail;
                    break;
                }
                default: break;
            }
        }
    }
    EXPECT_EQ(kinds.size(), kRecorders.size()) << "a demonstration recorder has no call";
    return calls;
}

// "yyyymmdd" and "hh:mm:ss" as seconds of the epoch (local time).
double RowTime(const CallRow& row) {
    std::tm tm{};
    tm.tm_year = std::stoi(row.date.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(row.date.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(row.date.substr(6, 2));
    tm.tm_hour = std::stoi(row.time.substr(0, 2));
    tm.tm_min = std::stoi(row.time.substr(3, 2));
    tm.tm_sec = std::stoi(row.time.substr(6, 2));
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}
int Seconds(const std::string& hhmmss) {
    return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(3, 2)) * 60 + std::stoi(hhmmss.substr(6, 2));
}

class StartCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(prefix_);
        env_ = {{"PREFIX", prefix_.string()},
                {"QV_START_BUILD", fs::path(QV_BIN_DIR).parent_path().string()},
                {"QV_NO_SYSTEMD", "1"},
                {"QV_DEMO_SPEED", "2"},
                {"QV_PORT_BASE", std::to_string(port_)}};
    }
    void TearDown() override {
        if (fs::exists(prefix_ / "QVService")) Run("stop");
        if (std::getenv("QV_KEEP_TEST_ROOT") == nullptr) fs::remove_all(prefix_);
    }

    ScriptRun Run(const std::string& script, const std::vector<std::string>& args = {},
                  const std::map<std::string, std::string>& extraEnv = {}) {
        std::map<std::string, std::string> env = env_;
        env.insert(extraEnv.begin(), extraEnv.end());
        return RunProgram(SourcePath("scripts/" + script).string(), args, env, prefix_.string() + "." + script + ".out",
                          300s);
    }

    // The same run inside a pseudo-terminal session of its own (script(1)),
    // as from an ssh session: the session ends when the command does.
    ScriptRun RunInTerminalSession(const std::string& script, const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& extraEnv) {
        std::string command = "'" + SourcePath("scripts/" + script).string() + "'";
        for (const std::string& arg : args) command += " '" + arg + "'";
        std::map<std::string, std::string> env = env_;
        env.insert(extraEnv.begin(), extraEnv.end());
        ScriptRun run =
            RunProgram("/usr/bin/script", {"-qefc", command, "/dev/null"}, env, prefix_.string() + "." + script + ".tty", 300s);
        std::erase(run.output, '\r');  // the terminal's line ends
        return run;
    }

    // Processes whose executable lies below the installation root.
    std::vector<std::string> InstallationProcesses() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code linkError;
            const std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
            if (!linkError && exe.starts_with(prefix_.string() + "/")) found.push_back(pid + " " + exe);
        }
        return found;
    }

    std::string Print(const std::string& what) const {
        const fs::path out = prefix_.string() + ".print";
        platform::SpawnOptions options;
        options.args = {prefix_.string(), "--print", what};
        options.stdoutPath = out.string();
        auto pid = platform::SpawnProcess((prefix_ / "QVService" / "qvsetup").string(), options);
        if (pid) platform::WaitProcess(*pid, 60s);
        std::string value = ReadFileBytes(out);
        fs::remove(out);
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    // Files and folders of the installation that the others may read.
    std::vector<std::string> WorldReadable() const {
        std::vector<std::string> open;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(prefix_, ec), end; !ec && it != end; it.increment(ec)) {
            const auto info = platform::InfoOf(it->path(), /*followLinks=*/false);
            if (info && !info->symlink && (info->mode & 0007)) open.push_back(it->path().string());
        }
        return open;
    }

    fs::path VoiceData() const { return prefix_ / "Storage" / "VoiceData"; }
    fs::path TempData() const { return prefix_ / "QVManager" / "TempData"; }

    // Stored recordings: "yyyymmdd/name" -> path.
    std::map<std::string, fs::path> Stored() const {
        std::map<std::string, fs::path> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(VoiceData(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().filename().string()[0] != '.')
                files[it->path().parent_path().filename().string() + "/" + it->path().filename().string()] = it->path();
        return files;
    }
    std::vector<CallRow> Rows() const {
        auto table = CallsTable::Open(prefix_ / "QVManager" / "Records.db", CallsTable::OpenMode::ReadOnly);
        if (!table) return {};
        return table->Select().value_or(std::vector<CallRow>{});
    }
    // Recordings in progress ('3') or handed over and not yet stored ('0').
    std::vector<std::string> RecordingsInTempData() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(TempData(), ec)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() == ".wav" && (name[0] == '3' || name[0] == '0')) names.push_back(name);
        }
        return names;
    }
    std::string Logs() const {
        return ReadFileBytes(prefix_ / "QVManager" / "QVService.log") + ReadFileBytes(prefix_ / "QVManager" / "QVManager.log") +
               ReadFileBytes(prefix_ / "QVService" / "qvservice.out");
    }

    // The processes running the installed `program` (its path below the root).
    std::vector<pid_t> ProcessesOf(const std::string& program) const {
        std::vector<pid_t> pids;
        for (const std::string& entry : InstallationProcesses())
            if (entry.ends_with(" " + (prefix_ / program).string())) pids.push_back(std::stoi(entry));
        return pids;
    }

    // A console's request to the installed console server; what it answers.
    std::string Request(const std::string& bytes) {
        auto c = ConnectFrom(kConsoleAddress, port_);
        EXPECT_TRUE(c.WriteAll(bytes));
        return ReadUntilClosed(c, 30s);
    }
    static std::string Command(char letter) { return std::string(1, letter) + std::string(1, '\0'); }
    bool Login(const std::string& user, const std::string& password) {
        const std::string reply = Request(Command('a') + FieldBytes(user, 100) + FieldBytes(password, 100));
        return !reply.empty() && reply[0] == '1';
    }
    // The record query of every row from `day` (yyyymmdd) to the next day;
    // the RecordRowTexts its result push brings (each 187 bytes).
    std::vector<std::string> QueryRecords(FakeConsole& console, const std::string& day) {
        const std::string from = day.substr(6, 2) + "." + day.substr(4, 2) + "." + day.substr(0, 4);
        std::tm next{};
        next.tm_year = std::stoi(day.substr(0, 4)) - 1900, next.tm_mon = std::stoi(day.substr(4, 2)) - 1;
        next.tm_mday = std::stoi(day.substr(6, 2)) + 1, next.tm_isdst = -1;
        std::mktime(&next);
        char to[16];
        std::strftime(to, sizeof to, "%d.%m.%Y", &next);
        const std::size_t before = console.Messages().size();
        EXPECT_EQ(Request(Command('d') + FieldBytes(from, 30) + FieldBytes("00:00:00", 30) + FieldBytes(to, 30) +
                          FieldBytes("23:59:59", 30) + FieldBytes("0", 1) + FieldBytes("", 500) + FieldBytes("0", 1) +
                          FieldBytes("", 500) + FieldBytes("0", 1) + FieldBytes("", 500)),
                  "");
        EXPECT_TRUE(console.WaitFor(before + 1, 60s)) << "no result push";
        const auto messages = console.Messages();
        if (messages.size() <= before) return {};
        return ResultRows(messages.back());
    }
    // "f" 2, "y" 2, progress values 10 each up to "y" 10, Q 10, Q blocks of
    // 100 rows, R 10, a block of R rows when R > 0 (blocks of 19000 bytes).
    static std::vector<std::string> ResultRows(const FakeConsole::Message& m) {
        const std::string bytes = std::string(1, m.code) + std::string(1, '\0') + m.body;
        std::vector<std::string> rows;
        std::size_t at = 4;
        EXPECT_EQ(bytes.substr(0, 4), std::string("f\0y\0", 4));
        auto text = [&](std::size_t width) {
            const std::string field = at + width <= bytes.size() ? FieldText(bytes.substr(at, width)) : "";
            at += width;
            return field;
        };
        while (at < bytes.size() && text(10) != "y") {}
        const int blocks = std::stoi("0" + text(10));
        auto block = [&](int count) {
            for (int i = 0; i < count && at + 187 * (i + 1) <= bytes.size(); ++i) rows.push_back(bytes.substr(at + 187 * i, 187));
            at += 19000;
        };
        for (int i = 0; i < blocks; ++i) block(100);
        const int rest = std::stoi("0" + text(10));
        if (rest > 0) block(rest);
        EXPECT_EQ(at, bytes.size()) << "the result push has another length";
        return rows;
    }

    const fs::path prefix_ = fs::temp_directory_path() / ("qvstart-" + std::to_string(qv::platform::CurrentProcessId()));
    const std::uint16_t port_ = FreePortBase();
    std::map<std::string, std::string> env_;
};

TEST_F(StartCommand, DemonstrationRoundIsStoredIndexedAndQueriedThroughAManagerKill) {
    const std::vector<DemoCall> round = DemoRound();
    ASSERT_GE(round.size(), 30u);

    // A console of the first user listens for the server's pushes.
    // Its line table push: one ZK, a ZM and a ZM4, a ZS and a ZSX, a ZWN.
    constexpr std::size_t kLineTable = 10 + 20 + 10 + 2 * 20 + 10 + 2 * 21 + 10 + 17;
    FakeConsole console(kConsoleAddress, static_cast<std::uint16_t>(port_ + 1), FakeConsole::Mode::Acknowledge,
                        {{'f', FakeConsole::kUntilClosed}, {'h', kLineTable}, {'z', 214}});

    // First start: no recorder (--demo), the first user's password given,
    // from a terminal session that ends with the command.
    const ScriptRun first = RunInTerminalSession("start", {"--demo"}, {{"QV_ADMIN_PASSWORD", kPassword}});
    ASSERT_EQ(first.code, 0) << first.output;
    for (const std::string& said :
         {std::string("simulated recorders stand in for USB"), std::string("scripts/stop"), std::string("--no-demo"),
          VoiceData().string(), std::string("QVService.log"), std::string("QVHttp.log"),
          "Console server: TCP port " + std::to_string(port_) + " on this computer; the first user is Administrator.",
          "Web interface: http://" + HostName() + ":" + std::to_string(port_ + 2) + "/"})
        EXPECT_NE(first.output.find(said), std::string::npos) << said << " not said:\n" << first.output;
    EXPECT_EQ(first.output.find("No user was created"), std::string::npos) << first.output;
    EXPECT_EQ(Print("users"), "1");
    for (const char* program : {"QVService/qvservice", "QVService/qvsim", "QVManager/qvmanager", "QVHttpServer/qvhttp"})
        EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(program).size() == 1; }, 20s)) << program << " does not run";
    const auto managerAtStart = ProcessesOf("QVManager/qvmanager");
    const auto serverAtStart = ProcessesOf("QVHttpServer/qvhttp");
    ASSERT_TRUE(Login("Administrator", kPassword)) << ReadFileBytes(prefix_ / "QVHttpServer" / "QVHttp.log");

    const double loggedIn = static_cast<double>(std::time(nullptr));

    // The session's end stops nothing: 10 s later the same programs run.
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(ProcessesOf("QVManager/qvmanager"), managerAtStart) << Logs();
    EXPECT_EQ(ProcessesOf("QVHttpServer/qvhttp"), serverAtStart) << Logs();
    EXPECT_TRUE(WaitUntil([&] { return !Rows().empty(); }, 60s)) << "a recording is stored\n" << Logs();

    // What the programs made is private to the installation's group.
    const auto group = platform::GroupIdOf("quorvox");
    ASSERT_TRUE(group) << "the installation has its group";
    ASSERT_FALSE(Stored().empty());
    for (const fs::path& file : {Stored().begin()->second, prefix_ / "QVManager" / "Records.db"}) {
        const auto info = platform::InfoOf(file);
        ASSERT_TRUE(info) << file;
        EXPECT_EQ(info->mode & 07777, 0640u) << file;
        EXPECT_EQ(info->group, *group) << file;
    }
    EXPECT_EQ(WorldReadable(), std::vector<std::string>{});

    // Mid-round the record manager is killed, then the console server: the
    // service starts each again within 3 s and logs it; the console logged
    // in stays registered with the new server.
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() >= 14; }, 60s)) << Logs();
    const auto managers = ProcessesOf("QVManager/qvmanager");
    ASSERT_EQ(managers.size(), 1u);
    ASSERT_TRUE(platform::TerminateProcess(managers[0], SIGKILL));
    const double killed = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The rows stored before the kill; their pushes are all in by the time
    // the console server is killed.
    std::set<std::string> storedBeforeKill;
    for (const CallRow& row : Rows()) storedBeforeKill.insert(row.date + " " + row.time + " " + row.co);
    auto restarted = [&](const std::string& program, pid_t killedPid) {
        return WaitUntil([&] {
            const auto pids = ProcessesOf(program);
            return pids.size() == 1 && pids[0] != killedPid;
        }, 3s);
    };
    EXPECT_TRUE(restarted("QVManager/qvmanager", managers[0])) << Logs();
    const std::vector<FakeConsole::Message> pushedBeforeKill = console.Messages();
    const auto servers = ProcessesOf("QVHttpServer/qvhttp");
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_TRUE(platform::TerminateProcess(servers[0], SIGKILL));
    EXPECT_TRUE(restarted("QVHttpServer/qvhttp", servers[0])) << Logs();
    for (const std::string& logged : {"QVManager завершился (pid " + std::to_string(managers[0]) + ", сигнал 9)",
                                      "QVHttp завершился (pid " + std::to_string(servers[0]) + ", сигнал 9)",
                                      std::string("завершился без запроса на останов: перезапуск через 1 с")})
        EXPECT_NE(Logs().find(logged), std::string::npos) << logged << "\n" << Logs();
    EXPECT_TRUE(WaitUntil([&] {
        const auto messages = console.Messages();
        for (std::size_t i = pushedBeforeKill.size(); i < messages.size(); ++i)
            if (messages[i].code == 'a') return true;
        return false;
    }, 60s)) << "the restarted server pushes the stored calls to the console\n" << Logs();
    EXPECT_LT(storedBeforeKill.size(), round.size()) << "the kill came after the round";

    // The round's last recording is handed over 54 s into it; then the
    // service is restarted (without the demonstration), which frees the
    // demonstration recorders' records, and stores the rest.
    auto handedOver = [&] {
        std::size_t n = 0;
        for (const std::string& name : RecordingsInTempData()) n += name[0] == '0';
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() + handedOver() >= round.size(); },
                          std::chrono::seconds(static_cast<int>(60 / kSpeed) + 30)))
        << "rows " << Rows().size() << ", handed over " << handedOver() << "\n" << Logs();
    const ScriptRun second = Run("start", {"--no-demo"});
    ASSERT_EQ(second.code, 0) << second.output;
    EXPECT_EQ(second.output.find("simulated recorders"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("the first user is Administrator"), std::string::npos) << second.output;
    EXPECT_EQ(ReadFileBytes(prefix_ / "QVService" / "quorvox.env").find("QV_FTDI_SIM"), std::string::npos)
        << "the service reads USB again";
    EXPECT_TRUE(WaitUntil([&] { return RecordingsInTempData().empty(); }, 60s)) << Logs();

    // The restarted server knows no console: it logs in again and queries
    // the rows of the day.
    ASSERT_TRUE(Login("Administrator", kPassword));
    const std::vector<CallRow> rows = Rows();
    ASSERT_FALSE(rows.empty());
    std::set<std::string> days;
    for (const CallRow& row : rows) days.insert(row.date);
    std::multiset<std::string> queried, indexed;
    for (const std::string& day : days)
        for (const std::string& text : QueryRecords(console, day)) {
            const std::string line = FieldText(text.substr(20, 20));
            if (FieldText(text.substr(0, 10)) == day.substr(6, 2) + "." + day.substr(4, 2) + "." + day.substr(0, 4))
                queried.insert(FieldText(text.substr(11, 8)) + " " + line + " " + FieldText(text.substr(40, 10)));
        }
    for (const CallRow& row : rows) indexed.insert(row.time + " " + row.co + " " + row.length);
    EXPECT_EQ(queried, indexed) << "the record query returns the rows of Records.db";

    // The printed sqlite3 command lists the rows, with numbers.
    const auto at = first.output.find("sqlite3 ");
    ASSERT_NE(at, std::string::npos) << first.output;
    const std::string command = first.output.substr(at, first.output.find('\n', at) - at);
    const fs::path listed = prefix_.string() + ".rows";
    platform::SpawnOptions sh;
    sh.args = {"-c", command};
    sh.stdoutPath = listed.string();
    auto pid = platform::SpawnProcess("/bin/sh", sh);
    ASSERT_TRUE(pid);
    auto status = platform::WaitProcess(*pid, 60s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << command;
    const std::string rowsText = ReadFileBytes(listed);
    fs::remove(listed);
    EXPECT_EQ(static_cast<std::size_t>(std::count(rowsText.begin(), rowsText.end(), '\n')), rows.size()) << rowsText;
    for (const char* shown : {"|Demo ZS 01|", "|Demo ZSX 01|4951234567||2201", "|Demo ZK 01|", "|Demo ZM 02|2201||",
                              "|Demo ZM4 01|2202||", "|Demo ZWN 01|305||201"})
        EXPECT_NE(rowsText.find(shown), std::string::npos) << shown << " not listed:\n" << rowsText;

    const ScriptRun stop = Run("stop");
    EXPECT_EQ(stop.code, 0) << stop.output;
    EXPECT_NE(stop.output.find("no program of " + prefix_.string() + " runs"), std::string::npos) << stop.output;
    EXPECT_EQ(InstallationProcesses(), std::vector<std::string>{});

    // --no-demo is remembered: a plain start runs no simulator, and no slot
    // file holds a demonstration recorder.
    const ScriptRun plain = Run("start");
    ASSERT_EQ(plain.code, 0) << plain.output;
    EXPECT_NE(plain.output.find("--no-demo was given before"), std::string::npos) << plain.output;
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOf("QVService/qvservice").size() == 1; }, 20s));
    EXPECT_EQ(ProcessesOf("QVService/qvsim"), std::vector<pid_t>{});
    for (const char* slotFile : {"ZS", "ZM", "ZK", "ZWN"}) {
        const std::string bytes = ReadFileBytes(prefix_ / "QVManager" / slotFile);
        ASSERT_FALSE(bytes.empty()) << slotFile;
        for (const auto& [id, recorder] : kRecorders)
            EXPECT_EQ(bytes.find(id), std::string::npos) << id << " in " << slotFile;
    }
    EXPECT_EQ(WorldReadable(), std::vector<std::string>{});
    const ScriptRun stopAgain = Run("stop");
    EXPECT_EQ(stopAgain.code, 0) << stopAgain.output;

    // Nothing left in TempData; every row has its file, every file its row,
    // once, with the row's numbers in its trailer.
    EXPECT_EQ(RecordingsInTempData(), std::vector<std::string>{});
    const std::map<std::string, fs::path> files = Stored();
    EXPECT_EQ(Rows().size(), files.size());
    EXPECT_EQ(Rows().size(), rows.size()) << "rows came after the stored ones were all in";
    std::set<std::string> rowFiles;
    for (const CallRow& row : rows) {
        std::string digits = row.time;
        std::erase(digits, ':');
        const std::string file = row.date + "/" + row.co + digits + ".wav";
        EXPECT_TRUE(rowFiles.insert(file).second) << "two rows for " << file;
        EXPECT_TRUE(row.co.starts_with("Demo ")) << row.co;
        ASSERT_TRUE(files.count(file)) << "no file for the row " << file;
        const std::string bytes = ReadFileBytes(files.at(file));
        const bool pcm = row.co.starts_with("Demo ZM");
        const std::size_t headerSize = pcm ? kPcmWavHeaderSize : kAlawWavHeaderSize;
        ASSERT_GT(bytes.size(), headerSize + kRecordTrailerSize) << file;
        const auto audio = static_cast<std::uint32_t>(bytes.size() - headerSize - kRecordTrailerSize);
        std::string header;
        if (pcm) {
            const auto h = PcmWavHeader(audio);
            header.assign(h.begin(), h.end());
        } else {
            const auto h = AlawWavHeader(audio);
            header.assign(h.begin(), h.end());
        }
        EXPECT_EQ(bytes.substr(0, headerSize), header) << file;
        auto trailer = ParseRecordTrailer(std::span<const char>(bytes.data() + bytes.size() - kRecordTrailerSize, kRecordTrailerSize));
        ASSERT_TRUE(trailer) << file;
        EXPECT_EQ(FieldText(trailer->number), row.number) << file;
        EXPECT_EQ(FieldText(trailer->callerId), row.callerId) << file;
        EXPECT_EQ(FieldText(trailer->internalNumbers), row.ext) << file;
    }

    // Each call of the first round once, at its time in the round, about its
    // length, with its numbers: those stored before the kill, those handed
    // over during the outage, whose number files waited in QVService for the
    // restarted manager, and those in progress at the kill, whose numbers the
    // killed manager had read already: its journal gives them back.
    constexpr double kKillUncertainty = 3;  // scenario seconds: row times are whole seconds
    double roundStart = 1e300;
    std::size_t withNumbers = 0, inProgressAtTheKill = 0, takenByTheNextRound = 0;
    std::map<std::string, std::string> expectedEvents;  // per recorder and line: "bda" per call
    for (const CallRow& row : rows)
        if (row.co == round.front().lineName) roundStart = std::min(roundStart, RowTime(row) - round.front().start / kSpeed);
    const double killedInRound = (killed - roundStart) * kSpeed;
    // The restart may come after the next round began: a line recorded again
    // meanwhile has two recordings and two SETUPs waiting, and the D-channel
    // rule gives the newest SETUP of a line to whichever of its recordings is
    // stored first and drops the others, so the other recording has none.
    std::set<std::string> recordedInTheNextRound;
    for (const CallRow& row : rows)
        if (RowTime(row) > roundStart + 60 / kSpeed - 1) recordedInTheNextRound.insert(row.co);
    for (const DemoCall& call : round) {
        SCOPED_TRACE(call.lineName + " at " + std::to_string(call.start) + " s of the round");
        // An incoming analogue call's file is opened when the reader takes it
        // as answered: 6 s of its clock after the quiet that followed the
        // last ring, with what it kept from that quiet on (at most 7 s).
        const double opened = call.incoming ? 6.0 : 0.0;
        const double kept = std::min(7.0, 6.0 * kSpeed);
        const double length = call.incoming ? call.length - 6.0 * kSpeed + kept : call.length;
        const bool numbered = !call.number.empty() || !call.callerId.empty() || !call.ext.empty();
        if (numbered && call.reported < killedInRound + kKillUncertainty &&
            call.start + opened + length > killedInRound - kKillUncertainty)
            ++inProgressAtTheKill;
        int found = 0;
        for (const CallRow& row : rows) {
            if (row.co != call.lineName || std::fabs(RowTime(row) - (roundStart + call.start / kSpeed + opened)) > 2.5)
                continue;
            ++found;
            EXPECT_GE(Seconds(row.length), length - 1.5);
            EXPECT_LE(Seconds(row.length), length + 2);
            const bool storedBefore = storedBeforeKill.count(row.date + " " + row.time + " " + row.co) > 0;
            const bool none = row.number.empty() && row.callerId.empty() && row.ext.empty();
            if (!storedBefore && numbered && none && call.deviceId == "KOLVEN_ZS0XDEMO" &&
                recordedInTheNextRound.count(call.lineName)) {
                ++takenByTheNextRound;
            } else {
                EXPECT_EQ(row.number, call.number) << "the kill came " << killedInRound << " s into the round";
                EXPECT_EQ(row.callerId, call.callerId);
                EXPECT_EQ(row.ext, call.ext);
            }
            if (!storedBefore) continue;
            ++withNumbers;
            if (RowTime(row) > loggedIn + 1) expectedEvents[call.deviceId + " " + std::to_string(call.lineField)] += "bda";
        }
        EXPECT_EQ(found, 1);
    }
    EXPECT_EQ(withNumbers, storedBeforeKill.size());
    std::printf("calls with numbers in progress at the kill: %zu; SETUPs taken by the next round: %zu\n",
                inProgressAtTheKill, takenByTheNextRound);

    // The console got, in order on each line, the line busy (b) at each call's
    // start, free (d "1") at its hand-over and the stored call (a), for each
    // call stored before the kill. Rings blink with b and d "0" and a ZM line's
    // end gives another d "1"; repeats are taken as one.
    std::map<std::string, std::string> events;
    for (const FakeConsole::Message& m : pushedBeforeKill) {
        auto lineOf = [&](std::size_t idAt) {
            return FieldText(m.body.substr(idAt, 30)) + " " + std::to_string(std::stoi("0" + FieldText(m.body.substr(idAt + 30, 2))));
        };
        std::string key;
        if (m.code == 'b' || m.code == 'a') key = lineOf(0);
        else if (m.code == 'd' && FieldText(m.body.substr(0, 2)) == "1") key = lineOf(2);
        else continue;
        if (events[key].empty() || events[key].back() != m.code) events[key] += m.code;
    }
    ASSERT_FALSE(expectedEvents.empty());
    for (const auto& [line, expected] : expectedEvents) {
        // Each expected event in turn, later ones may follow (calls after the kill).
        const std::string& got = events[line];
        std::size_t at = 0;
        for (char code : expected) {
            at = got.find(code, at);
            if (at == std::string::npos) break;
            ++at;
        }
        EXPECT_NE(at, std::string::npos) << line << ": pushes " << got << ", calls need " << expected;
    }
}

// The console the command installed, started by a user on a screen of its
// own (Xvfb): the connect dialog comes up with the first user's name and
// `localhost`, the password typed and Enter log it in to the demonstration,
// and its line table marks lines busy (red 170, green 235, blue 170) and free
// again as the simulated calls come and go. Its end writes `conlan` and
// logs it out.
TEST_F(StartCommand, TheInstalledConsoleLogsInToTheDemonstrationAndSeesItsLinesGoBusyAndFree) {
    const ScriptRun start = Run("start", {"--demo"}, {{"QV_ADMIN_PASSWORD", kPassword}});
    ASSERT_EQ(start.code, 0) << start.output;
    EXPECT_NE(start.output.find("The console: " + (prefix_ / "QVConsole" / "qvconsole").string()), std::string::npos)
        << start.output;
    const fs::path program = prefix_ / "QVConsole" / "qvconsole";
    ASSERT_TRUE(fs::exists(program));
    const std::string entry = ReadFileBytes(prefix_ / "QVConsole" / "qvconsole.desktop");
    EXPECT_NE(entry.find("\nExec=" + program.string() + "\n"), std::string::npos) << entry;

    XDisplay screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    const fs::path home = prefix_.string() + ".home";
    fs::create_directories(home / "runtime");
    platform::SpawnOptions options;
    options.extraEnv = {{"DISPLAY", screen.name()},
                        {"XDG_DATA_HOME", (home / "data").string()},
                        {"XDG_CONFIG_HOME", (home / "config").string()},
                        {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                        {"QV_PORT_BASE", std::to_string(port_)},
                        {"QT_QPA_PLATFORM", "xcb"},
                        {"LSAN_OPTIONS", "suppressions=" + SourcePath("tests/console/lsan.supp").string()}};
    options.stdinPath = "/dev/null";
    options.stdoutPath = (home / "console.out").string();
    options.stderrPath = options.stdoutPath;
    auto pid = platform::SpawnProcess(program.string(), options);
    ASSERT_TRUE(pid);
    ChildProcess console(*pid);
    auto output = [&] { return ReadFileBytes(home / "console.out"); };

    std::optional<XDisplay::Rect> dialog;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = screen.FindWindow("Подключение к серверу")).has_value(); }, 60s))
        << output();
    screen.Click(dialog->x + 12, dialog->y + 12);  // the window takes the keyboard; the user-name edit has the focus
    screen.Key("Tab");
    screen.Type(kPassword);
    screen.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return screen.FindWindow("QVConsole").has_value(); }, 60s)) << output();
    EXPECT_FALSE(screen.FindWindow("Подключение к серверу").has_value());

    // A round is 30 s at this speed: the busy area grows and shrinks.
    constexpr std::uint32_t kBusy = 0xAAEBAA;
    std::set<long> seen;
    long most = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(60 / kSpeed) + 30);
    while (std::chrono::steady_clock::now() < until && (seen.size() < 4 || !seen.count(0))) {
        const long busy = screen.CountPixels(kBusy);
        seen.insert(busy);
        most = std::max(most, busy);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GT(most, 0) << "no line was ever shown busy\n" << output();
    EXPECT_GE(seen.size(), 3u) << "the busy rows did not change\n" << output();
    EXPECT_TRUE(seen.count(0)) << "no moment without a busy line on the screen";
    EXPECT_NE(ReadFileBytes(prefix_ / "QVManager" / "ondata").find("Administrator"), std::string::npos);

    EXPECT_EQ(console.Stop(30s), std::optional<int>(0)) << output();
    EXPECT_NE(output().find("logged in as Administrator"), std::string::npos) << output();
    EXPECT_EQ(output().find(kPassword), std::string::npos) << "the password reached the console's log";
    EXPECT_NE(ReadFileBytes(home / "data" / "Quorvox" / "conlan").find(Utf8ToCp1251("Русский")), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(prefix_ / "QVManager" / "ondata").find("Administrator") ==
                                       std::string::npos; },
                          30s))
        << "the console did not log out";
    fs::remove_all(home);
}

TEST_F(StartCommand, RecordingsOfAManagerOutageOfAWholeRoundEachKeepTheirOwnNumbers) {
    const std::vector<DemoCall> round = DemoRound();
    ASSERT_GE(round.size(), 30u);
    const ScriptRun run = Run("start", {"--demo"}, {{"QV_ADMIN_PASSWORD", kPassword}});
    ASSERT_EQ(run.code, 0) << run.output;
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() >= 4; }, 60s)) << Logs();

    // The record manager is away for 60 s of the demonstration (frozen, then
    // killed, so nothing it had not read yet is read by it), while the
    // service records and hands over, and writes number files.
    const auto managers = ProcessesOf("QVManager/qvmanager");
    ASSERT_EQ(managers.size(), 1u);
    ASSERT_TRUE(platform::TerminateProcess(managers[0], SIGSTOP));
    const std::size_t rowsBefore = Rows().size();
    const double away = static_cast<double>(std::time(nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(60 / kSpeed * 1000)));
    const double back = static_cast<double>(std::time(nullptr));
    ASSERT_TRUE(platform::TerminateProcess(managers[0], SIGKILL));
    ASSERT_TRUE(WaitUntil([&] { return std::find(ProcessesOf("QVManager/qvmanager").begin(),
                                                 ProcessesOf("QVManager/qvmanager").end(),
                                                 managers[0]) == ProcessesOf("QVManager/qvmanager").end(); },
                          10s));
    EXPECT_EQ(Rows().size(), rowsBefore) << "nothing was stored while the manager was away";
    // A manager started again (the service's own, or one run by hand when
    // the service does not restart it) finds what waited for it.
    ChildProcess byHand;
    if (!WaitUntil([&] { return !ProcessesOf("QVManager/qvmanager").empty(); }, 5s)) {
        platform::SpawnOptions options;
        options.stdoutPath = (prefix_.string() + ".qvmanager.out");
        options.stderrPath = options.stdoutPath;
        auto pid = platform::SpawnProcess((prefix_ / "QVManager" / "qvmanager").string(), options);
        ASSERT_TRUE(pid);
        byHand = ChildProcess(*pid);
    }
    // Everything handed over during the outage gets stored.
    auto waiting = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(TempData(), ec)) {
            const std::string name = e.path().filename().string();
            std::error_code timeError;
            const auto written = fs::last_write_time(e.path(), timeError);
            const double at = std::chrono::duration<double>(
                                  std::chrono::file_clock::to_sys(written).time_since_epoch())
                                  .count();
            if (name[0] == '0' && e.path().extension() == ".wav" && !timeError && at < back) ++n;
        }
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return waiting() == 0; }, 120s)) << Logs();

    // The round's start, from the calls stored before the outage.
    const std::vector<CallRow> rows = Rows();
    double roundStart = 1e300;
    for (const CallRow& row : rows)
        if (row.co == round.front().lineName && RowTime(row) < away)
            roundStart = std::min(roundStart, RowTime(row) - round.front().start / kSpeed);
    ASSERT_LT(roundStart, 1e299);
    const double roundLength = 60 / kSpeed;
    std::size_t checked = 0;
    for (const CallRow& row : rows) {
        const double start = RowTime(row);
        const double end = start + Seconds(row.length);
        if (start < away - 1 || end > back) continue;  // made while the manager was away
        const double inRound = std::fmod(start - roundStart + roundLength * 100, roundLength);
        const DemoCall* call = nullptr;
        for (const DemoCall& c : round) {
            const double opened = c.incoming ? 6.0 : 0.0;
            double d = std::fabs(inRound - (c.start / kSpeed + opened));
            d = std::min(d, roundLength - d);
            if (c.lineName == row.co && d <= 2.5) call = &c;
        }
        ASSERT_NE(call, nullptr) << row.co << " " << row.time;
        if (call->number.empty() && call->callerId.empty() && call->ext.empty()) continue;
        SCOPED_TRACE(row.co + " " + row.date + " " + row.time);
        EXPECT_EQ(row.number, call->number);
        EXPECT_EQ(row.callerId, call->callerId);
        EXPECT_EQ(row.ext, call->ext);
        ++checked;
    }
    // A round has 20 calls on numbered lines (ZSX, ZM, ZM4, ZWN): most of
    // them are made and handed over within the outage.
    EXPECT_GE(checked, 12u) << Logs();
    if (byHand.pid() != 0) byHand.Stop();
}

TEST_F(StartCommand, ARecordsDbThatIsNotADatabaseLetsCaptureStartAndItsRowsFollowOnceMended) {
    fs::create_directories(prefix_ / "QVManager");
    const fs::path records = prefix_ / "QVManager" / "Records.db";
    std::string garbage;
    for (int i = 0; i < 200; ++i) garbage += "this is not a database\n";
    WriteFileBytes(records, garbage);

    const ScriptRun run = Run("start", {"--demo"}, {{"QV_ADMIN_PASSWORD", kPassword}});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("WARNING: " + records.string() + " is not a usable records database"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("the recordings' rows wait"), std::string::npos) << run.output;
    for (const char* program : {"QVService/qvservice", "QVService/qvsim", "QVManager/qvmanager", "QVHttpServer/qvhttp"})
        EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(program).size() == 1; }, 20s)) << program << " does not run";

    // Recordings are stored while the file is not a database; their rows wait.
    ASSERT_TRUE(WaitUntil([&] { return Stored().size() >= 6; }, 120s)) << Logs();
    EXPECT_EQ(ReadFileBytes(records), garbage) << "the file is left as it is";
    EXPECT_TRUE(WaitUntil([&] { return Logs().find("ждёт в очереди") != std::string::npos; }, 60s)) << Logs();

    // Mended (moved away): every recording stored meanwhile gets its row.
    fs::rename(records, prefix_ / "QVManager" / "Records.db.broken");
    std::this_thread::sleep_for(2s);
    const std::map<std::string, fs::path> stored = Stored();
    auto missing = [&] {
        std::set<std::string> rowed;
        for (const CallRow& row : Rows()) {
            std::string digits = row.time;
            std::erase(digits, ':');
            rowed.insert(row.date + "/" + row.co + digits + ".wav");
        }
        std::vector<std::string> without;
        for (const auto& [name, path] : stored)
            if (!rowed.contains(name)) without.push_back(name);
        return without;
    };
    EXPECT_TRUE(WaitUntil([&] { return missing().empty(); }, 120s))
        << missing().size() << " of " << stored.size() << " without a row, e.g. " << missing().front() << "\n" << Logs();
}

TEST_F(StartCommand, TheWebPageOfTheDemonstrationShowsItsLinesBusy) {
    const ScriptRun run = Run("start", {"--demo"}, {{"QV_ADMIN_PASSWORD", kPassword}});
    ASSERT_EQ(run.code, 0) << run.output;
    const std::string address = "http://" + HostName() + ":" + std::to_string(port_ + 2) + "/";
    EXPECT_NE(run.output.find("Web interface: " + address), std::string::npos) << run.output;
    // A browser logs in to that page (on this computer) and sees a line of
    // the demonstration busy.
    const fs::path shots = prefix_.string() + ".browser";
    fs::remove_all(shots);
    fs::create_directories(shots);
    // A script of the web tests at the lowest priority (the browser must not
    // take the processor from recordings of this or of a test beside it),
    // its output in shots/<name>.out and .err; its exit code.
    auto runScript = [&](const std::string& script, std::vector<std::string> args, const std::string& name,
                         std::chrono::seconds patience) {
        platform::SpawnOptions options;
        options.args = {"-n", "19", "/usr/bin/python3", SourcePath("tests/web/" + script).string(),
                        "http://127.0.0.1:" + std::to_string(port_ + 2) + "/", "Administrator", kPassword};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.stdoutPath = (shots / (name + ".out")).string();
        options.stderrPath = (shots / (name + ".err")).string();
        auto pid = platform::SpawnProcess("/usr/bin/nice", options);
        EXPECT_TRUE(pid);
        return pid ? ChildProcess(*pid).Wait(patience) : std::nullopt;
    };
    const auto exit = runScript("browser_lines.py", {"Demo ", "busy", shots.string()}, "browser", 180s);
    ASSERT_TRUE(exit) << ReadFileBytes(shots / "browser.err");
    EXPECT_EQ(*exit, 0) << ReadFileBytes(shots / "browser.err");
    EXPECT_EQ(ReadFileBytes(shots / "busy").rfind("Demo ", 0), 0u) << ReadFileBytes(shots / "browser.err");
    for (const char* shot : {"1-login.png", "2-lines.png", "3-busy.png", "4-logged-out.png"})
        EXPECT_TRUE(fs::exists(shots / shot)) << shot;
    // Today's records page lists a demonstration recording, and its MP3 comes.
    const auto recordsExit = runScript("web_records_today.py", {"150"}, "records", 240s);
    ASSERT_TRUE(recordsExit) << ReadFileBytes(shots / "records.err");
    EXPECT_EQ(*recordsExit, 0) << ReadFileBytes(shots / "records.out") << ReadFileBytes(shots / "records.err");
    EXPECT_EQ(ReadFileBytes(shots / "records.out").find("rows 0"), std::string::npos) << ReadFileBytes(shots / "records.out");
    if (std::getenv("QV_KEEP_TEST_ROOT") == nullptr) fs::remove_all(shots);
}

TEST_F(StartCommand, WithoutPasswordOrTerminalNoUserIsCreatedAndTheCommandSaysHow) {
    const ScriptRun run = Run("start", {"--no-demo"});
    ASSERT_EQ(run.code, 0) << run.output;
    for (const char* said : {"No user was created: QV_ADMIN_PASSWORD was not set", "--first-user Administrator",
                             "there is no user yet"})
        EXPECT_NE(run.output.find(said), std::string::npos) << said << " not said:\n" << run.output;
    EXPECT_EQ(run.output.find("simulated recorders"), std::string::npos) << run.output;
    EXPECT_EQ(Print("users"), "0");
    const ScriptRun stop = Run("stop");
    EXPECT_EQ(stop.code, 0) << stop.output;
    EXPECT_EQ(InstallationProcesses(), std::vector<std::string>{});
}

TEST_F(StartCommand, NoDemonstrationStartsOnceARecorderHasBeenAttached) {
    // The slot files of an installation a real ZM recorder was attached to.
    std::string zm = NewSlotFileContent(SlotFileKind::ZM);
    zm.replace(5, 15, "KOLVEN_ZM000042");
    fs::create_directories(prefix_ / "QVManager");
    WriteFileBytes(prefix_ / "QVManager" / "ZM", zm);

    const ScriptRun run = Run("start", {}, {{"QV_ADMIN_PASSWORD", "pw"}});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("Recorders have been attached to this installation: no demonstration."),
              std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("simulated recorders"), std::string::npos) << run.output;
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOf("QVService/qvservice").size() == 1; }, 20s));
    EXPECT_EQ(ProcessesOf("QVService/qvsim"), std::vector<pid_t>{});
    EXPECT_EQ(ReadFileBytes(prefix_ / "QVManager" / "ZS").find("DEMO"), std::string::npos);
    EXPECT_EQ(Run("stop").code, 0);
}

TEST_F(StartCommand, DemonstrationAskedForWithoutAFreeRecordFailsAndStartsNothing) {
    // An installation whose five ZS records all belong to real recorders.
    std::string zs = NewSlotFileContent(SlotFileKind::ZS);
    for (int r = 0; r < 5; ++r) zs.replace(r * 2001 + 5, 15, "KOLVEN_ZS00000" + std::to_string(r));
    fs::create_directories(prefix_ / "QVManager");
    WriteFileBytes(prefix_ / "QVManager" / "ZS", zs);

    const ScriptRun run = Run("start", {"--demo"}, {{"QV_ADMIN_PASSWORD", "pw"}});
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("no free record"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFileBytes(prefix_ / "QVManager" / "ZS"), zs) << "the real recorders' records are untouched";
    EXPECT_EQ(InstallationProcesses(), std::vector<std::string>{});
}

// The commands against stand-in tools on PATH: dpkg-query knows no package,
// apt-get and cmake note how they were called (cmake printing build chatter
// and failing when `buildFails`).
class CommandsWithStandIns : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(tools_);
        fs::create_directories(tools_);
        WriteExecutable(tools_ / "dpkg-query", "#!/bin/sh\nexit 1\n");
        WriteExecutable(tools_ / "apt-get", "#!/bin/sh\necho \"$*\" >> '" + Noted("apt-get").string() + "'\n");
        WriteExecutable(tools_ / "debconf-set-selections", "#!/bin/sh\ncat > /dev/null\n");
        BuildFails(false);
    }
    void TearDown() override {
        fs::remove_all(tools_);
        fs::remove_all(prefix_);
    }
    fs::path Noted(const std::string& tool) const { return tools_ / (tool + ".calls"); }
    void BuildFails(bool fails) {
        WriteExecutable(tools_ / "cmake", "#!/bin/sh\necho \"$*\" >> '" + Noted("cmake").string() +
                                              "'\ncase \"$1\" in --install) exit 0 ;; esac\n"
                                              "echo 'compiler chatter: warning: something'\n" +
                                              (fails ? "exit 1\n" : "exit 0\n"));
    }
    ScriptRun Run(const std::string& script, const std::vector<std::string>& args) {
        return RunProgram(SourcePath("scripts/" + script).string(), args,
                          {{"PATH", tools_.string() + ":/usr/sbin:/usr/bin:/sbin:/bin"},
                           {"PREFIX", prefix_.string()},
                           {"QV_NO_SYSTEMD", "1"}},
                          tools_ / (script + ".out"), 120s);
    }
    // The packages apt-get was asked to install.
    std::set<std::string> Installed() const {
        std::set<std::string> packages;
        std::istringstream calls(ReadFileBytes(Noted("apt-get")));
        for (std::string line; std::getline(calls, line);) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word != "install") continue;
            while (words >> word)
                if (!word.starts_with("-")) packages.insert(word);
        }
        return packages;
    }

    const fs::path tools_ = fs::temp_directory_path() / ("qvtools-" + std::to_string(platform::CurrentProcessId()));
    const fs::path prefix_ = tools_.string() + "-prefix";
};

TEST_F(CommandsWithStandIns, StartInstallsOnlyTheRuntimePackagesAndShowsTheBuildOnlyWhenItFails) {
    BuildFails(true);
    const ScriptRun failed = Run("start", {"--no-demo"});
    EXPECT_EQ(failed.code, 1) << failed.output;
    EXPECT_NE(failed.output.find("compiler chatter"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("The build failed"), std::string::npos) << failed.output;
    const std::set<std::string> runtime = Installed();
    for (const char* needed : {"qt6-base-dev", "libcpp-httplib-dev", "libjs-jquery", "fonts-dejavu-core", "sqlite3",
                               "tdsodbc", "libspandsp-dev", "cmake"})
        EXPECT_TRUE(runtime.count(needed)) << needed;
    for (const char* testOnly : {"postgresql", "odbc-postgresql", "tshark", "sip-tester", "tcpreplay", "espeak-ng",
                                 "xvfb", "chromium", "chromium-driver", "python3-selenium", "libgtest-dev"})
        EXPECT_FALSE(runtime.count(testOnly)) << testOnly << " is for the tests only";

    // A build that succeeds says nothing of its own.
    fs::remove(Noted("apt-get"));
    BuildFails(false);
    const ScriptRun built = Run("start", {"--no-demo"});
    EXPECT_NE(built.output.find("Built in build/release."), std::string::npos) << built.output;
    EXPECT_EQ(built.output.find("compiler chatter"), std::string::npos) << built.output;
    EXPECT_EQ(built.output.find("warning"), std::string::npos) << built.output;

    // The tests' own command installs the rest too.
    fs::remove(Noted("apt-get"));
    ASSERT_EQ(Run("install-deps", {"--test"}).code, 0);
    const std::set<std::string> withTests = Installed();
    for (const char* testOnly : {"postgresql", "tshark", "sip-tester", "xvfb", "chromium", "qt6-base-dev"})
        EXPECT_TRUE(withTests.count(testOnly)) << testOnly;
}

TEST_F(CommandsWithStandIns, HelpPrintsTheUsageAndDoesNothingElse) {
    for (const char* script : {"start", "stop"}) {
        const ScriptRun run = Run(script, {"--help"});
        EXPECT_EQ(run.code, 0) << script << ": " << run.output;
        EXPECT_NE(run.output.find(std::string("usage: scripts/") + script), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(prefix_.string()), std::string::npos) << "names the installation\n" << run.output;
        EXPECT_EQ(Run(script, {"--bogus"}).code, 2) << script;
    }
    EXPECT_FALSE(fs::exists(Noted("apt-get"))) << "nothing installed";
    EXPECT_FALSE(fs::exists(Noted("cmake"))) << "nothing built";
    EXPECT_FALSE(fs::exists(prefix_)) << "nothing installed or started";
}

}  // namespace
}  // namespace qv::test
