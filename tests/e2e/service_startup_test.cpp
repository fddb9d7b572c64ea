// qvservice start-up on a throwaway installation root: the child programs,
// the flag files, ipext.txt, the clean-up and the hand-over of recordings a
// killed service left behind.
#include "tests/e2e/service_fixture.h"

namespace qv::test {
namespace {

TEST_F(ServiceTest, StartsBothChildrenWithoutArguments) {
    InstallStub("qvmanager");
    InstallStub("qvhttp");
    StartService();

    ASSERT_TRUE(WaitUntil([&] { return Starts("qvmanager").size() == 1 && Starts("qvhttp").size() == 1; }, kPatience));
    for (const char* name : {"qvmanager", "qvhttp"}) {
        auto [pid, argc] = Starts(name)[0];
        EXPECT_EQ(argc, 0) << name << " gets no arguments";
        EXPECT_TRUE(platform::ProcessAlive(pid)) << name;
        const std::string label = std::string(name) == "qvmanager" ? "QVManager" : "QVHttp";
        EXPECT_TRUE(Logged(label + " запущен (" + root_.Program(name).string() + ", pid " + std::to_string(pid) + ")"))
            << Log();
    }
    // QVManager first, then QVHttp.
    EXPECT_LT(Log().find("QVManager запущен"), Log().find("QVHttp запущен"));
}

TEST_F(ServiceTest, MissingServerProgramIsLoggedAndTheOtherStillStarts) {
    InstallStub("qvmanager");
    fs::remove(root_.Program("qvhttp"));  // no qvhttp in the installation
    StartService();
    EXPECT_TRUE(Logged("QVHttp не запущен")) << Log();
    EXPECT_TRUE(WaitUntil([&] { return Starts("qvmanager").size() == 1; }, kPatience));
    EXPECT_EQ(StopService(), 0) << "nothing to stop for the program that never started";
    EXPECT_FALSE(Logged("Останов QVHttp"));
}

TEST_F(ServiceTest, SetresetIsConsumedAndStartsNothingOnce) {
    InstallStub("qvmanager");
    InstallStub("qvhttp");
    WriteFileBytes(root_.DataFolder() / "setreset", "");
    StartService();

    EXPECT_FALSE(fs::exists(root_.DataFolder() / "setreset"));
    EXPECT_TRUE(Logged("Найден файл setreset")) << Log();
    EXPECT_TRUE(Starts("qvmanager").empty());
    EXPECT_TRUE(Starts("qvhttp").empty());
    EXPECT_EQ(StopService(), 0);

    StartService();  // the flag counted for one start only
    EXPECT_TRUE(WaitUntil([&] { return Starts("qvmanager").size() == 1 && Starts("qvhttp").size() == 1; }, kPatience));
}

struct OndataCase {
    bool restart;
    bool ondataKept;
};

class OndataTest : public ServiceTest, public ::testing::WithParamInterface<OndataCase> {};

// What qvservice itself does with the flags. The server it starts reads
// `restart` and deletes it, so stand-ins take the children's place here: the
// flag's fate is the service's alone.
TEST_P(OndataTest, OnlineConsoleListSurvivesOnlyWithRestart) {
    InstallStub("qvmanager");
    InstallStub("qvhttp");
    if (GetParam().restart) WriteFileBytes(root_.DataFolder() / "restart", "");
    WriteFileBytes(root_.DataFolder() / "ondata", "consoles");
    StartService();
    EXPECT_EQ(fs::exists(root_.DataFolder() / "ondata"), GetParam().ondataKept);
    EXPECT_EQ(fs::exists(root_.DataFolder() / "restart"), GetParam().restart) << "restart is never deleted";
    // The children were started after the check of the list, and the flag is still there for the server.
    EXPECT_TRUE(WaitUntil([&] { return Starts("qvmanager").size() == 1 && Starts("qvhttp").size() == 1; }, kPatience));
    EXPECT_EQ(fs::exists(root_.DataFolder() / "restart"), GetParam().restart);
}

INSTANTIATE_TEST_SUITE_P(Flags, OndataTest, ::testing::Values(OndataCase{true, true}, OndataCase{false, false}));

TEST_F(ServiceTest, IpExtPairsFollowTheLineRules) {
    // The example pair, an empty line, a Windows-1251 name and a last line
    // without CR LF whose second token holds a blank.
    WriteFileBytes(root_.DataFolder() / "ipext.txt",
                   "10.0.0.1 200.1.1.1\r\n\r\n10.0.0.3 \xCF\xE5\xF2\xF0\r\n10.0.0.2 x y");
    StartService();
    EXPECT_TRUE(Logged("ipext.txt, пара 1: «10.0.0.1» «200.1.1.1»\n")) << Log();
    EXPECT_TRUE(Logged("ipext.txt, пара 2: «» «»\n"));
    EXPECT_TRUE(Logged("ipext.txt, пара 3: «10.0.0.3» «Петр»\n"));
    EXPECT_TRUE(Logged("ipext.txt, пара 4: «10.0.0.2» «x y»\n"));
    EXPECT_FALSE(Logged("пара 5"));
}

TEST_F(ServiceTest, CleanUpDeletesExchangedFilesAndKeepsEverythingElse) {
    const std::vector<std::string> exchanged = {
        "numberzmKOLVEN_M00000011", "iumberzmKOLVEN_M00000010", "mumberzmKOLVEN_M000000199",
        "ipcalldatas7",             "dchKOLVEN_SX0000017",      "stoprecKOLVEN_SX0000017",
        "stoprerKOLVEN_KX0000017",  "stopreaKOLVEN_Z1W00000",   "restart11111"};
    const std::vector<std::string> kept = {"abcd", "abcde", "qvlauncher", "qvcti", "settings.conf",
                                           "libhelper.so", "NumberzmKOLVEN_M00000011", "calKOLVEN_X"};
    for (const fs::path& folder : {root_.ServiceFolder(), root_.HttpFolder()}) {
        for (const auto& name : exchanged) WriteFileBytes(folder / name, "event");
        for (const auto& name : kept) WriteFileBytes(folder / name, "keep");
        fs::create_directories(folder / "res");
    }
    InstallStub("qvhttp");
    StartService();

    for (const fs::path& folder : {root_.ServiceFolder(), root_.HttpFolder()}) {
        for (const auto& name : exchanged) EXPECT_FALSE(fs::exists(folder / name)) << folder / name;
        for (const auto& name : kept) EXPECT_EQ(ReadFileBytes(folder / name), "keep") << folder / name;
        EXPECT_TRUE(fs::is_directory(folder / "res"));
    }
    EXPECT_TRUE(fs::exists(root_.Program("qvservice")));
    EXPECT_TRUE(fs::exists(root_.Program("qvhttp")));
}

TEST_F(ServiceTest, RecordingLeftByAKilledServiceIsHandedOverBeforeQVManagerStarts) {
    // QVManager's stub lists TempData as it finds it at its start.
    const fs::path listing = root_.DataFolder() / "qvmanager.tempdata";
    InstallStub("qvmanager", "ls \"$d/TempData\" > \"$d/listing.tmp\"; mv \"$d/listing.tmp\" \"$d/qvmanager.tempdata\"");
    StartService();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(listing); }, kPatience));
    fs::remove(listing);

    // A recording is growing when the service is killed: nobody finishes it.
    const std::string growing = "305.06.2025 14 30 00 KOLVEN_S0000123 - 7.wav";
    const std::string audio(2 * 16000, '\xD5');
    WriteFileBytes(root_.TempData() / growing, AlawHeader(kAlawCreationDataSize) + audio);
    service_.Kill();
    for (pid_t pid : StubPids("qvmanager")) platform::TerminateProcess(pid, SIGKILL);
    ASSERT_TRUE(fs::exists(root_.TempData() / growing));

    StartService();
    const std::string handedOver = "0" + growing.substr(1);
    EXPECT_FALSE(fs::exists(root_.TempData() / growing));
    EXPECT_EQ(ReadFileBytes(root_.TempData() / handedOver), AlawHeader(audio.size()) + audio);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(listing); }, kPatience));
    EXPECT_EQ(Starts("qvmanager").size(), 2u);
    EXPECT_EQ(ReadFileBytes(listing), handedOver + "\n")
        << "QVManager finds the recording handed over";
}

TEST_F(ServiceTest, SecondServiceOfTheSameInstallationDoesNotStart) {
    InstallStub("qvmanager");
    StartService();
    ASSERT_TRUE(WaitUntil([&] { return Starts("qvmanager").size() == 1; }, kPatience));
    ChildProcess second = root_.Start("qvservice");
    EXPECT_EQ(second.Wait(kPatience), 1);
    EXPECT_TRUE(Logged("QVService уже запущен в этой установке")) << Log();
    EXPECT_EQ(Starts("qvmanager").size(), 1u) << "the second one touched nothing";
}

}  // namespace
}  // namespace qv::test
