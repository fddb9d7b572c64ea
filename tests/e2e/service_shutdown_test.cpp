// qvservice shutdown on SIGTERM: the children stopped in order and reaped,
// TempData's handed-over files left for QVManager, growing recordings
// finished, QVCti of this installation stopped; and children that end early.
#include "tests/e2e/service_fixture.h"

namespace qv::test {
namespace {

TEST_F(ServiceTest, SigtermReapsBothChildrenInOrder) {
    InstallStub("qvmanager");
    InstallStub("qvhttp");
    StartService();
    ASSERT_TRUE(WaitUntil([&] { return Starts("qvmanager").size() == 1 && Starts("qvhttp").size() == 1; }, kPatience));
    const pid_t manager = Starts("qvmanager")[0].first;
    const pid_t http = Starts("qvhttp")[0].first;

    EXPECT_EQ(StopService(), 0);

    EXPECT_TRUE(Gone(manager));
    EXPECT_TRUE(Gone(http));
    const std::string log = Log();
    const auto managerEnded = log.find("QVManager завершился (pid " + std::to_string(manager) + ", сигнал 15)");
    const auto httpStopped = log.find("Останов QVHttp (pid " + std::to_string(http) + ")");
    const auto httpEnded = log.find("QVHttp завершился (pid " + std::to_string(http) + ", сигнал 15)");
    ASSERT_NE(managerEnded, std::string::npos) << log;
    ASSERT_NE(httpEnded, std::string::npos) << log;
    EXPECT_LT(managerEnded, httpStopped) << "QVManager has ended before QVHttp is stopped";
    EXPECT_LT(httpEnded, log.find("QVService остановлен"));
}

TEST_F(ServiceTest, SigtermLeavesTempDataForQVManagerAndFinishesGrowingRecordings) {
    InstallStub("qvmanager");
    InstallStub("qvhttp");  // the real server would take the CallInfoFile
    StartService();

    const std::string header = AlawHeader(16000);
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"012.01.2025 08 00 00 KOLVEN_S0000123 - 1.wav", header + std::string(16000, 'a')},  // handed over
        {"012.01.2025 08 05 00 KOLVEN_M0000005 - 2.wav", header + std::string(100, 'b')},
        {"112.01.2025 08 00 00 KOLVEN_S0000123 - 1.wav", header + "segment"},               // QVManager's segment
        {"play12", std::string(260, 'p')},                                                   // CallInfoFile
        {"abc", "short"},
    };
    for (const auto& [name, bytes] : kept) WriteFileBytes(root_.TempData() / name, bytes);
    const std::string growing = "312.01.2025 08 10 00 KOLVEN_S0000123 - 30.wav";
    const std::string audio(16000 + 2, 'g');
    WriteFileBytes(root_.TempData() / growing, AlawHeader(kAlawCreationDataSize) + audio);

    EXPECT_EQ(StopService(), 0);

    for (const auto& [name, bytes] : kept) EXPECT_EQ(ReadFileBytes(root_.TempData() / name), bytes) << name;
    EXPECT_FALSE(fs::exists(root_.TempData() / growing));
    EXPECT_EQ(ReadFileBytes(root_.TempData() / ("0" + growing.substr(1))), AlawHeader(audio.size()) + audio);
    const std::string log = Log();
    EXPECT_LT(log.find("Незавершённая запись завершена и передана"), log.find("Останов QVManager"))
        << "recordings are handed over while QVManager still runs";
}

TEST_F(ServiceTest, SigtermStopsQVCtiOfThisInstallationOnly) {
    // QVHttp's stub starts QVCti (a copy of sleep) from its folder.
    root_.InstallProgram("/bin/sleep", root_.HttpFolder(), "qvcti");
    InstallStub("qvhttp", "\"$d/qvcti\" 1000 &\necho $! > \"$d/qvcti.pid\"");
    fs::create_directories(root_.root() / "elsewhere");
    root_.InstallProgram("/bin/sleep", root_.root() / "elsewhere", "qvcti");
    platform::SpawnOptions options;
    options.args = {"1000"};
    auto outside = platform::SpawnProcess((root_.root() / "elsewhere" / "qvcti").string(), options);
    ASSERT_TRUE(outside);
    ChildProcess outsideChild(*outside);

    StartService();
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(root_.HttpFolder() / "qvcti.pid").empty(); }, kPatience));
    const pid_t cti = std::stoi(ReadFileBytes(root_.HttpFolder() / "qvcti.pid"));
    ASSERT_TRUE(WaitUntil([&] { return !platform::FindProcessesByExe(fs::canonical(root_.HttpFolder() / "qvcti")).empty(); },
                          kPatience));

    EXPECT_EQ(StopService(), 0);

    EXPECT_FALSE(platform::ProcessAlive(cti));
    EXPECT_TRUE(Logged("QVCti остановлен (pid " + std::to_string(cti) + ")")) << Log();
    EXPECT_TRUE(outsideChild.running()) << "a QVCti of another installation keeps running";
}

TEST_F(ServiceTest, ChildThatEndsEarlyIsReapedAndLogged) {
    InstallStub("qvmanager");
    InstallStub("qvhttp", "", "exit 3");
    StartService();
    ASSERT_TRUE(WaitUntil([&] { return Starts("qvhttp").size() == 1; }, kPatience));
    const pid_t http = Starts("qvhttp")[0].first;

    EXPECT_TRUE(WaitUntil([&] { return Logged("QVHttp завершился (pid " + std::to_string(http) + ", код 3)"); },
                          kPatience))
        << Log();
    EXPECT_TRUE(WaitUntil([&] { return Gone(http); }, kPatience)) << "no zombie while the service runs";
    EXPECT_TRUE(service_.running());
    EXPECT_EQ(StopService(), 0);
    EXPECT_FALSE(Logged("Останов QVHttp")) << "an ended child is not stopped again";
}

}  // namespace
}  // namespace qv::test
