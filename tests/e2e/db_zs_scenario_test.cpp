// The whole road of a ZS call: qvsim plays sim/scenarios/zs-calls.scn on the
// simulated FTDI bus, qvservice records it and starts the real qvmanager,
// which stores every call once, with its CallsTable row, and leaves no
// recording in TempData.
#include <set>

#include "common/calls_table.h"
#include "common/device_slot_file.h"
#include "tests/e2e/service_fixture.h"

namespace qv::test {
namespace {

const std::string kZs = "KOLVEN_ZS000001";

class DbZsScenario : public ServiceTest {
protected:
    void TearDown() override {
        ServiceTest::TearDown();
        sim_ = {};
        fs::remove_all(bus_);
    }

    void Serve(const fs::path& scenario) {
        fs::remove_all(bus_);
        fs::create_directories(bus_);
        platform::SpawnOptions options;
        options.args = {"--start-on-open", "--log", (root_.root() / "qvsim.log").string(), bus_.string(),
                        scenario.string()};
        auto pid = platform::SpawnProcess(BuiltProgram("qvsim").string(), options);
        ASSERT_TRUE(pid) << "qvsim is not built";
        sim_ = ChildProcess(*pid);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(bus_ / kZs); }, kPatience));
    }

    // Stored recordings below VoiceData (day folder / name).
    std::vector<std::string> Stored() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root_.root() / "Storage" / "VoiceData", ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file() && it->path().filename().string()[0] != '.')
                names.push_back(it->path().parent_path().filename().string() + "/" + it->path().filename().string());
        return names;
    }
    std::size_t RecordingsInTempData() const {
        std::size_t n = 0;
        for (auto& e : fs::directory_iterator(root_.TempData()))
            if (e.path().extension() == ".wav") ++n;
        return n;
    }
    std::vector<CallRow> Rows() const {
        auto table = CallsTable::Open(root_.DataFolder() / "Records.db", CallsTable::OpenMode::ReadOnly);
        if (!table) return {};
        return table->Select().value_or(std::vector<CallRow>{});
    }
    std::string ManagerLog() const { return ReadFileBytes(root_.DataFolder() / "QVManager.log"); }

    fs::path bus_ = fs::temp_directory_path() / ("qvbus-db-" + std::to_string(::getpid()));
    ChildProcess sim_;
};

TEST_F(DbZsScenario, EveryCallIsStoredOnceWithItsRow) {
    ASSERT_TRUE(fs::exists(root_.Program("qvmanager"))) << "qvmanager is not built";
    InstallStub("qvhttp");
    // The recorder's slot: lines 1, 5 and 30 named, idle pattern 54 54 stored.
    std::string zs = NewSlotFileContent(SlotFileKind::ZS);
    zs.replace(5, 15, kZs);
    zs[21] = 0x54;
    zs[23] = 0x54;
    const std::map<int, std::string> names = {{1, "Line 1"}, {5, "Line 5"}, {30, "Line 30"}};
    for (const auto& [line, name] : names) zs.replace(27 + 19 * (line - 1), 16, PadSlotText(name, 16));
    WriteFileBytes(root_.DataFolder() / "ZS", zs);

    Serve(SourcePath("sim/scenarios/zs-calls.scn"));
    StartService({{"QV_FTDI_SIM", bus_.string()}});

    // The scenario plays for 9 seconds; the three calls are handed over by then.
    std::set<std::string> seenInTempData;
    const bool ended = WaitUntil(
        [&] {
            for (auto& e : fs::directory_iterator(root_.TempData()))
                if (e.path().extension() == ".wav") seenInTempData.insert(e.path().filename().string());
            return !sim_.running();
        },
        kPatience);
    ASSERT_TRUE(ended) << "qvsim did not finish the scenario";
    const bool three = WaitUntil([&] { return Stored().size() >= 3 && Rows().size() >= 3; }, kPatience);
    ASSERT_TRUE(three) << "recordings seen in TempData: " << seenInTempData.size() << "\n" << "stored: " << Stored().size() << ", rows: " << Rows().size() << "\n" << ManagerLog() << Log();
    ASSERT_TRUE(WaitUntil([&] { return RecordingsInTempData() == 0; }, kPatience)) << ManagerLog();

    // Each call once: one file and one row per line, and they agree.
    const std::vector<std::string> stored = Stored();
    const std::vector<CallRow> rows = Rows();
    EXPECT_EQ(stored.size(), 3u);
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::string> lines;
    for (const CallRow& row : rows) {
        lines.insert(row.co);
        std::string digits = row.time;
        std::erase(digits, ':');
        const std::string file = row.date + "/" + row.co + digits + ".wav";
        EXPECT_NE(std::find(stored.begin(), stored.end(), file), stored.end()) << file;
        EXPECT_EQ(row.iext, 0);
        EXPECT_EQ(row.comment, " ");
        EXPECT_EQ(row.notAutoDel, 0);
        EXPECT_GE(row.length, "00:00:01") << row.co;
        EXPECT_LE(row.length, "00:00:04") << row.co;
    }
    EXPECT_EQ(lines, (std::set<std::string>{"Line 1", "Line 5", "Line 30"}));
    EXPECT_EQ(StopService(), 0);
}

}  // namespace
}  // namespace qv::test
