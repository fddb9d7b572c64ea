#include "manager/recording_mover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "common/call_info_file.h"
#include "common/record_trailer.h"
#include "common/text.h"
#include "common/wav_header.h"
#include "manager/call_info_writer.h"
#include "manager/manager_log.h"
#include "manager/record_store.h"
#include "platform/process/process.h"
#include "tests/manager/fixtures.h"
#include "tests/manager/mover_fixture.h"

namespace qvmanager {
namespace {

using namespace qvtest;
using qv::test::ReadFileBytes;
using qv::test::WriteFileBytes;

// Returns fixed call data for every recording.
class FixedMatcher final : public NumberMatcher {
public:
    explicit FixedMatcher(MatchResult result) : result_(std::move(result)) {}
    MatchResult Match(MatcherKind kind, const RecordingFacts&, const Settings&) override {
        last = kind;
        return result_;
    }
    std::atomic<MatcherKind> last{MatcherKind::None};

private:
    MatchResult result_;
};

class FakeConverter final : public RecordingConverter {
public:
    explicit FakeConverter(bool works) : works_(works) {}
    bool NeedsConversion(const RecordingFacts&, const Settings&) override { return true; }
    qv::Status Convert(const RecordingFacts&, const Settings&, const fs::path& out) override {
        if (!works_) return qv::Fail("codec missing");
        WriteFileBytes(out, "converted");
        return {};
    }

private:
    bool works_;
};

class MoverTest : public MoverFixture {
protected:
    MoveOutcome Move(const std::string& name, const std::string& lineName, qv::DeviceKind kind, MoverHooks hooks = {}) {
        MoveFileTh mover(settings_, store_, callInfo_, log_, hooks);
        const bool zm = kind == qv::DeviceKind::ZM || kind == qv::DeviceKind::ZM4;
        return mover.Execute(MoverJob{name, lineName, kind, zm});
    }
};

const qv::RecordingStart kStart = Start(5, 3, 2024, 9, 15, 0);

TEST_F(MoverTest, StoresAZmRecordingWithItsTrailerAndAnnouncesIt) {
    const std::string name = RawName('0', kStart, kZmDevice, 3);
    const std::string raw = RawRecording(true, 2 * 8000);
    WriteFileBytes(temp_ / name, raw);

    EXPECT_EQ(Move(name, "Продажи/1", qv::DeviceKind::ZM), MoveOutcome::Stored);

    EXPECT_EQ(ReadFileBytes(Day() / "Продажи01091500.wav"), raw + GoldenEmptyTrailer());
    EXPECT_FALSE(fs::exists(temp_ / name));
    EXPECT_FALSE(fs::exists(store_.MarkerPath(name)));
    EXPECT_EQ(CountFiles(Day(), [](const std::string&) { return true; }), 1u);  // no part file left
    const std::string expected = std::string(kZmDevice) + "03" + qv::Utf8ToCp1251("Продажи/1") +
                                 std::string(16 - 9, ' ') + "05.03.2024 09 15 00" + "00 00 02" +
                                 GoldenEmptyTrailerText();
    EXPECT_EQ(ReadFileBytes(temp_ / "play1"), expected);
}

TEST_F(MoverTest, SizeAndLengthRulesCountTheHeadersByteRate) {
    struct Case {
        const char* what;
        qv::DeviceKind kind;
        int minimum;
        std::string bytes;
        bool kept;
    };
    auto g729 = [](std::uint32_t audio) {
        auto h = qv::NetworkWavHeader(qv::audio::kTagG729a, audio);
        return std::string(h->begin(), h->end()) + std::string(audio, 'x');
    };
    auto zm = [](std::uint64_t total) { return RawRecording(true, total - 44); };
    auto zs = [](std::uint64_t total) { return RawRecording(false, total - 46); };
    const Case cases[] = {
        {"ZM 8044 bytes", qv::DeviceKind::ZM, 1, zm(8044), false},
        {"ZM 8045 bytes", qv::DeviceKind::ZM, 1, zm(8045), true},
        {"ZM exactly 3 s", qv::DeviceKind::ZM, 3, zm(3 * 8000 + 44), false},
        {"ZM 3 s and a byte", qv::DeviceKind::ZM, 3, zm(3 * 8000 + 45), true},
        {"ZS exactly 1 s", qv::DeviceKind::ZS, 1, zs(16044), false},
        {"ZS 1 s and a byte", qv::DeviceKind::ZS, 1, zs(16045), true},
        {"ZS minimum 0 counts as 1", qv::DeviceKind::ZS, 0, zs(16044), false},
        {"ZS 2 s under minimum 2", qv::DeviceKind::ZS, 2, zs(2 * 16000 + 44), false},
        {"G.729A 2 s at 2000 B/s", qv::DeviceKind::ZWN, 1, g729(2 * 2000), true},
        {"G.729A 1 s at 2000 B/s", qv::DeviceKind::ZWN, 1, g729(2000 - 2), false},
    };
    int line = 1;
    for (const Case& c : cases) {
        SetSettings([&](qv::SettingsData& d) { d.minimumLength = c.minimum; });
        const char* device = c.kind == qv::DeviceKind::ZM ? kZmDevice : c.kind == qv::DeviceKind::ZS ? kZsDevice : kZwnDevice;
        const std::string name = RawName('0', kStart, device, line);
        const std::string lineName = "L" + std::to_string(line++);
        WriteFileBytes(temp_ / name, c.bytes);
        EXPECT_EQ(Move(name, lineName, c.kind), c.kept ? MoveOutcome::Stored : MoveOutcome::Dropped) << c.what;
        EXPECT_FALSE(fs::exists(temp_ / name)) << c.what;
        EXPECT_EQ(fs::exists(Day() / (lineName + "091500.wav")), c.kept) << c.what;
    }
    // Dropped recordings are not announced.
    EXPECT_EQ(CountFiles(temp_, [](const std::string& n) { return n.rfind("play", 0) == 0; }), 4u);
}

TEST_F(MoverTest, NumberFilterAppliesWhereTheRecorderAndNumberSourceSayItDoes) {
    struct Case {
        const char* what;
        qv::DeviceKind kind;
        std::int32_t source, rule;
        const char* exclusion;
        const char* inclusion;
        std::vector<std::string> extensions;
        bool kept;
        MatcherKind matcher;
    };
    const Case cases[] = {
        {"network, rule 1, no extension", qv::DeviceKind::ZWN, 0, 1, "", "101", {}, false, MatcherKind::Network},
        {"network, rule 0, no extension", qv::DeviceKind::ZWN, 0, 0, "101", "", {}, true, MatcherKind::Network},
        {"network, rule 1, listed", qv::DeviceKind::ZWN, 0, 1, "", "100-105", {"101"}, true, MatcherKind::Network},
        {"network, rule 0, all excluded", qv::DeviceKind::ZWN, 0, 0, "101 102", "", {"101", "102"}, false, MatcherKind::Network},
        {"network, rule 0, one not excluded", qv::DeviceKind::ZWN, 0, 0, "101", "", {"101", "103"}, true, MatcherKind::Network},
        {"network, rule 2", qv::DeviceKind::ZWN, 0, 2, "", "", {"101"}, false, MatcherKind::Network},
        {"ZK billing, rule 0, excluded", qv::DeviceKind::ZK, 1, 0, "101", "", {"101"}, false, MatcherKind::CallData},
        {"ZS CTI, rule 1, listed", qv::DeviceKind::ZS, 3, 1, "", "101", {"101"}, true, MatcherKind::CallData},
        {"ZS D-channel is never filtered", qv::DeviceKind::ZS, 0, 1, "", "", {"101"}, true, MatcherKind::DChannel},
        {"ZK mode 0 is never filtered", qv::DeviceKind::ZK, 0, 1, "", "", {}, true, MatcherKind::None},
        {"ZM mode 2 device numbers", qv::DeviceKind::ZM, 2, 1, "", "", {}, true, MatcherKind::DeviceNumber},
    };
    int line = 1;
    for (const Case& c : cases) {
        SetSettings([&](qv::SettingsData& d) {
            d.numberSource = c.source;
            d.recordRule = c.rule;
            d.exclusionList = c.exclusion;
            d.inclusionList = c.inclusion;
        });
        MatchResult result;
        result.extensions = c.extensions;
        FixedMatcher matcher(result);
        const bool zm = c.kind == qv::DeviceKind::ZM;
        const char* device = zm ? kZmDevice : c.kind == qv::DeviceKind::ZS ? kZsDevice
                                            : c.kind == qv::DeviceKind::ZK ? kZkDevice : kZwnDevice;
        const int lineField = c.kind == qv::DeviceKind::ZK ? 11 : line;
        const std::string name = RawName('0', Start(5, 3, 2024, 9, 15, line), device, lineField);
        ++line;
        WriteFileBytes(temp_ / name, RawRecording(zm, 3 * 16000));
        EXPECT_EQ(Move(name, "line", c.kind, {&matcher, nullptr, nullptr}), c.kept ? MoveOutcome::Stored : MoveOutcome::Dropped)
            << c.what;
        EXPECT_EQ(matcher.last.load(), c.matcher) << c.what;
    }
}

TEST_F(MoverTest, TheTrailerCarriesTheCallData) {
    SetSettings([](qv::SettingsData& d) { d.numberSource = 1; });
    MatchResult result;
    result.number = std::string(40, '7');
    result.callerId = "5551234";
    result.extensions = {"101", "102", "103"};
    FixedMatcher matcher(result);
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    WriteFileBytes(temp_ / name, RawRecording(false, 16000 * 3));
    ASSERT_EQ(Move(name, "Sales", qv::DeviceKind::ZS, {&matcher, nullptr, nullptr}), MoveOutcome::Stored);
    const std::string stored = ReadFileBytes(Day() / "Sales091500.wav");
    const std::string trailer = stored.substr(stored.size() - 200);
    EXPECT_EQ(trailer, "INUM" + std::string(35, '7') + std::string(1, '\0') + "CMT" + std::string(28, ' ') + "ICID" +
                           "5551234" + std::string(21, ' ') + "IEXT" + "101,102,103" + std::string(82, ' '));
}

TEST_F(MoverTest, TwoRecordingsOfOneNameAreBothKeptUnderTheNextFreeSecond) {
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string first = RawRecording(false, 16000 * 2, 1), second = RawRecording(false, 16000 * 2, 2);
    WriteFileBytes(temp_ / name, first);
    ASSERT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::Stored);
    WriteFileBytes(temp_ / name, second);
    ASSERT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::Stored);
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 5091500.wav"), first + GoldenEmptyTrailer());
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 5091501.wav"), second + GoldenEmptyTrailer());
    auto info = qv::ParseCallInfoFile(ReadFileBytes(temp_ / "play2"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->startText, "05.03.2024 09 15 01");
    EXPECT_NE(Log().find("Sales 5091501.wav"), std::string::npos) << Log();
}

TEST_F(MoverTest, ACrashAfterTheRenameIsFinishedWithoutASecondCopy) {
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string raw = RawRecording(false, 16000 * 2);
    WriteFileBytes(temp_ / name, raw);
    fs::create_directories(Day());
    // The first attempt stores and then "dies" before its clean-up.
    auto stored = store_.Store(name, {Day(), "Sales 5", kStart}, GoldenEmptyTrailer(),
                               [&](const fs::path& part) { return RecordStore::CopyBody(temp_ / name, part); });
    ASSERT_TRUE(stored) << stored.error().message;
    ASSERT_TRUE(fs::exists(temp_ / name));

    EXPECT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::Recovered);
    EXPECT_EQ(CountFiles(Day(), [](const std::string&) { return true; }), 1u);
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 5091500.wav"), raw + GoldenEmptyTrailer());
    EXPECT_FALSE(fs::exists(temp_ / name));
    EXPECT_FALSE(fs::exists(store_.MarkerPath(name)));
    EXPECT_FALSE(fs::exists(store_.AnnouncedFlagPath(name)));
}

// Keeps what each stored record said.
class CountingSink final : public RecordSink {
public:
    struct Seen {
        std::string storedName;
        bool recovered;
    };
    void RecordStored(const StoredRecord& record, const Settings&) override {
        records.push_back({record.storedPath.filename().string(), record.recovered});
    }
    std::vector<Seen> records;
};

// A retry after a crash between the rename and the announcement announces
// the stored file (its CallInfoFile and rows, from its trailer); after a crash
// between the announcement and the clean-up it announces nothing again.
TEST_F(MoverTest, ARetryAnnouncesWhatTheCrashedAttemptHadNotAnnouncedAndNothingTwice) {
    for (bool announcedBeforeTheCrash : {false, true}) {
        SCOPED_TRACE(announcedBeforeTheCrash ? "announced" : "not announced");
        fs::remove_all(Day());
        fs::remove(temp_ / "play1");
        const std::string name = RawName('0', kStart, kZsDevice, 5);
        const std::string raw = RawRecording(false, 16000 * 3);
        WriteFileBytes(temp_ / name, raw);
        fs::create_directories(Day());
        const std::string trailer = qv::StoredTrailerBytes("5551234", "201", "4957001122");
        auto stored = store_.Store(name, {Day(), "Sales 5", kStart}, trailer,
                                   [&](const fs::path& part) { return RecordStore::CopyBody(temp_ / name, part); });
        ASSERT_TRUE(stored) << stored.error().message;
        if (announcedBeforeTheCrash) {
            ASSERT_TRUE(store_.MarkAnnounced(name));
        }

        CountingSink sink;
        EXPECT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS, {nullptr, nullptr, &sink}), MoveOutcome::Recovered);
        EXPECT_FALSE(fs::exists(temp_ / name));
        EXPECT_EQ(ReadFileBytes(Day() / "Sales 5091500.wav"), raw + trailer);
        if (announcedBeforeTheCrash) {
            EXPECT_FALSE(fs::exists(temp_ / "play1"));
            EXPECT_TRUE(sink.records.empty());
            continue;
        }
        auto info = qv::ParseCallInfoFile(ReadFileBytes(temp_ / "play1"));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->duration, "00 00 03");
        EXPECT_EQ(info->number.substr(0, 7), "5551234");
        EXPECT_EQ(info->callerId.substr(0, 10), "4957001122");
        EXPECT_EQ(info->extensions.substr(0, 3), "201");
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_TRUE(sink.records[0].recovered);
        EXPECT_FALSE(fs::exists(temp_ / "play2")) << "one CallInfoFile";
    }
}

TEST_F(MoverTest, ACrashBeforeTheRenameIsStoredAgainOnce) {
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string raw = RawRecording(false, 16000 * 2);
    WriteFileBytes(temp_ / name, raw);
    fs::create_directories(Day());
    // Left behind: a half part file and a marker naming a file that never came.
    WriteFileBytes(RecordStore::PartPath(Day(), name), "half");
    fs::create_directories(store_.MarkerPath(name).parent_path());
    WriteFileBytes(store_.MarkerPath(name), (Day() / "Sales 5091500.wav").string() + "\n1 2 3 0\n05.03.2024 09 15 00\n");

    EXPECT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::Stored);
    EXPECT_EQ(CountFiles(Day(), [](const std::string&) { return true; }), 1u);
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 5091500.wav"), raw + GoldenEmptyTrailer());
}

TEST_F(MoverTest, PartFilesBelongToOneProcessAndOnlyDeadOnesAreCleanedUp) {
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string raw = RawRecording(false, 16000 * 2);
    WriteFileBytes(temp_ / name, raw);
    fs::create_directories(Day());
    // A process that has ended, and one that runs (this test's parent).
    auto ended = qv::platform::SpawnProcess("/bin/true");
    ASSERT_TRUE(ended);
    ASSERT_TRUE(qv::platform::WaitProcess(*ended, std::chrono::seconds(20)));
    const fs::path dead = RecordStore::PartPathOf(Day(), name, *ended);
    const fs::path living = RecordStore::PartPathOf(Day(), name, ::getppid());
    const fs::path deadOther = RecordStore::PartPathOf(Day(), RawName('0', kStart, kZsDevice, 6), *ended);
    WriteFileBytes(dead, "half of a dead writer");
    WriteFileBytes(deadOther, "half of another recording of a dead writer");
    WriteFileBytes(living, "another writer at work");
    EXPECT_NE(RecordStore::PartPath(Day(), name), living);

    EXPECT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::Stored);
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 5091500.wav"), raw + GoldenEmptyTrailer());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(deadOther)) << "the day folder's first store clears every dead writer's part";
    EXPECT_EQ(ReadFileBytes(living), "another writer at work") << "a running writer's part is never touched";
    EXPECT_FALSE(fs::exists(RecordStore::PartPath(Day(), name)));
}

TEST_F(MoverTest, AMarkerNamingAnotherRecordingProvesNothing) {
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string raw = RawRecording(false, 16000 * 2, 1);
    fs::create_directories(Day());
    WriteFileBytes(Day() / "Sales 5091500.wav", "someone else's recording");
    WriteFileBytes(temp_ / name, raw);
    fs::create_directories(store_.MarkerPath(name).parent_path());
    WriteFileBytes(store_.MarkerPath(name), (Day() / "Sales 5091500.wav").string() + "\n1 2 3 0\n05.03.2024 09 15 00\n");

    EXPECT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::Stored);
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 5091500.wav"), "someone else's recording");
    EXPECT_EQ(ReadFileBytes(Day() / "Sales 5091501.wav"), raw + GoldenEmptyTrailer());
}

TEST_F(MoverTest, WithoutAStorageRootTheRecordingStaysAndIsReportedOnce) {
    SetSettings([&](qv::SettingsData& d) { d.storageRoot = (base_ / "unmounted").string(); });
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    WriteFileBytes(temp_ / name, RawRecording(false, 16000 * 2));
    EXPECT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::KeptBack);
    EXPECT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::KeptBack);
    EXPECT_TRUE(fs::exists(temp_ / name));
    const std::string log = Log();
    EXPECT_NE(log.find("недоступна"), std::string::npos) << log;
    EXPECT_EQ(log.find("недоступна"), log.rfind("недоступна")) << log;

    SetSettings([](qv::SettingsData&) {});
    EXPECT_EQ(Move(name, "Sales 5", qv::DeviceKind::ZS), MoveOutcome::Stored);
}

// Seconds of audio soxi reads from `file`; nullopt when soxi does not take it as audio.
std::optional<double> SoxiSeconds(const fs::path& file) {
    const fs::path out = file.parent_path() / ".soxi.out";
    qv::platform::SpawnOptions options;
    options.args = {"-D", file.string()};
    options.stdoutPath = out.string();
    options.stderrPath = "/dev/null";
    fs::remove(out);
    auto pid = qv::platform::SpawnProcess("/usr/bin/soxi", options);
    EXPECT_TRUE(pid) << "soxi is missing (scripts/install-deps installs sox)";
    if (!pid) return std::nullopt;
    auto status = qv::platform::WaitProcess(*pid, std::chrono::seconds(20));
    const std::string text = ReadFileBytes(out);
    fs::remove(out);
    if (!status || !status->exited || status->code != 0 || text.empty()) return std::nullopt;
    return std::stod(text);
}

TEST_F(MoverTest, AnUnreadableHeaderIsReplacedByTheKindsHeaderAndTheAudioKept) {
    struct Case {
        const char* what;
        qv::DeviceKind kind;
        std::string bytes;
        std::uint32_t data;  // audio bytes the rebuilt header describes
        std::string duration;
    };
    std::string riffx = RawRecording(false, 16000 * 2, 3);
    riffx[3] = 'X';
    const Case cases[] = {
        {"no header at all", qv::DeviceKind::ZS, std::string(16000 * 3 + 44, 'g'), 16000 * 3 - 2, "00 00 03"},
        {"RIFX instead of RIFF", qv::DeviceKind::ZS, riffx, 16000 * 2, "00 00 02"},
        {"half a frame at the end", qv::DeviceKind::ZS, std::string(16000 * 2 + 47, 'h'), 16000 * 2, "00 00 02"},
        {"ZM", qv::DeviceKind::ZM, std::string(8000 * 2 + 100, 'z'), 8000 * 2 + 56, "00 00 02"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool zm = c.kind == qv::DeviceKind::ZM;
        const std::string name = RawName('0', Start(5, 3, 2024, 9, 15, n++), zm ? kZmDevice : kZsDevice, 5);
        WriteFileBytes(temp_ / name, c.bytes);
        ASSERT_EQ(Move(name, "Sales 5", c.kind), MoveOutcome::Stored) << Log();

        // The kind's header, sized for the file (RIFF: its whole length - 8),
        // then every byte after the header's place, then the trailer.
        std::string header;
        if (zm) {
            auto h = qv::PcmWavHeader(c.data);
            header.assign(h.begin(), h.end());
        } else {
            auto h = qv::AlawWavHeader(c.data);
            header.assign(h.begin(), h.end());
        }
        const std::uint32_t riff = static_cast<std::uint32_t>(c.bytes.size() - 8);
        for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(riff >> (8 * i));
        const fs::path stored = Day() / *qv::StoredRecordingNameFromRaw("Sales 5", name);
        EXPECT_EQ(ReadFileBytes(stored), header + c.bytes.substr(header.size()) + GoldenEmptyTrailer());

        auto seconds = SoxiSeconds(stored);
        ASSERT_TRUE(seconds) << "soxi does not read " << stored;
        EXPECT_NEAR(*seconds, c.data / (zm ? 8000.0 : 16000.0), 0.001);
        auto info = qv::ParseCallInfoFile(ReadFileBytes(temp_ / ("play" + std::to_string(n))));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->duration, c.duration);
        EXPECT_NE(Log().find("Заголовок записи " + name + " не прочитан"), std::string::npos) << Log();
    }
}

TEST_F(MoverTest, AHeaderThatLiesIsMendedFromTheFileLengthAndTheRecordersKind) {
    auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    auto put16 = [](std::string& b, std::size_t at, std::uint16_t v) {
        b[at] = static_cast<char>(v & 0xff);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    // A ZS recording of 4 s whose header claims 10,000,000 bytes of data.
    std::string lyingSizes = RawRecording(false, 64000, 7);
    put32(lyingSizes, 42, 10000000);
    put32(lyingSizes, 4, 10000038);
    // A ZM recording of 4 s whose header claims 44.1 kHz 16-bit stereo.
    std::string lyingFormat = RawRecording(true, 32000, 8);
    put16(lyingFormat, 22, 2);
    put32(lyingFormat, 24, 44100);
    put32(lyingFormat, 28, 176400);
    put16(lyingFormat, 32, 4);
    put16(lyingFormat, 34, 16);
    // Both at once, on a ZS file that also has half a frame at its end.
    std::string both = RawRecording(false, 48001, 9);
    put16(both, 20, 1);
    put32(both, 42, 7);
    // A header cut after its format: the audio follows at once, no "data".
    std::string cut = RawRecording(true, 32000, 10);
    cut.erase(36, 8);
    struct Case {
        const char* what;
        qv::DeviceKind kind;
        std::string bytes;
        std::uint32_t data;  // audio bytes the stored header describes
        std::string logged;  // what the log says was mended
    };
    const Case cases[] = {
        {"sizes", qv::DeviceKind::ZS, lyingSizes, 64000, "размеры (данные 10000000, RIFF 10000038) заменены размерами по длине файла 64046"},
        {"format", qv::DeviceKind::ZM, lyingFormat, 32000, "формат (формат 1, 44100 Гц, 16 бит, 2 канал(а), 176400 байт/с) заменён"},
        {"format and sizes", qv::DeviceKind::ZS, both, 48000, "заменён форматом регистратора (A-law, 2 канала); размеры"},
        {"cut header", qv::DeviceKind::ZM, cut, 32000 - 8, "не прочитан"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool zm = c.kind == qv::DeviceKind::ZM;
        const std::string name = RawName('0', Start(5, 3, 2024, 10, 15, n++), zm ? kZmDevice : kZsDevice, 6);
        WriteFileBytes(temp_ / name, c.bytes);
        ASSERT_EQ(Move(name, "Sales 6", c.kind), MoveOutcome::Stored) << Log();
        const fs::path stored = Day() / *qv::StoredRecordingNameFromRaw("Sales 6", name);
        const std::string bytes = ReadFileBytes(stored);
        auto header = qv::ParseWavHeader(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), std::min<std::size_t>(bytes.size(), 46)));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->dataSize, c.data);
        EXPECT_EQ(header->format.avgBytesPerSec, zm ? 8000u : 16000u);
        EXPECT_EQ(header->format.channels, zm ? 1 : 2);
        // The audio is the file's, unchanged, behind the mended header.
        EXPECT_EQ(bytes.substr(header->headerSize, c.data), c.bytes.substr(header->headerSize, c.data));
        auto seconds = SoxiSeconds(stored);
        ASSERT_TRUE(seconds) << "soxi does not read " << stored;
        EXPECT_NEAR(*seconds, c.data / (zm ? 8000.0 : 16000.0), 0.001);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }

    // A recording the length rule deletes is logged with its length.
    const std::string headerOnly = RawName('0', Start(5, 3, 2024, 11, 0, 0), kZmDevice, 6);
    WriteFileBytes(temp_ / headerOnly, RawRecording(true, 0));
    EXPECT_EQ(Move(headerOnly, "Sales 6", qv::DeviceKind::ZM), MoveOutcome::Dropped);
    EXPECT_NE(Log().find(" Запись " + headerOnly + " удалена: 44 байт, 0 с звука, не длиннее 1 с"), std::string::npos)
        << Log();
}

TEST_F(MoverTest, AFailedConversionStoresTheRawRecording) {
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string raw = RawRecording(false, 16000 * 2);
    FakeConverter broken(false), working(true);

    WriteFileBytes(temp_ / name, raw);
    ASSERT_EQ(Move(name, "A", qv::DeviceKind::ZS, {nullptr, &broken, nullptr}), MoveOutcome::Stored);
    EXPECT_EQ(ReadFileBytes(Day() / "A091500.wav"), raw + GoldenEmptyTrailer());
    EXPECT_NE(Log().find("не конвертирована (codec missing)"), std::string::npos);

    WriteFileBytes(temp_ / name, raw);
    ASSERT_EQ(Move(name, "B", qv::DeviceKind::ZS, {nullptr, &working, nullptr}), MoveOutcome::Stored);
    EXPECT_EQ(ReadFileBytes(Day() / "B091500.wav"), "converted" + GoldenEmptyTrailer());
}

TEST_F(MoverTest, ARecordingThatIsGoneEndsTheMover) {
    EXPECT_EQ(Move(RawName('0', kStart, kZsDevice, 5), "A", qv::DeviceKind::ZS), MoveOutcome::Gone);
}

TEST_F(MoverTest, StoresAcrossFilesystems) {
    const fs::path shm = "/dev/shm";
    struct stat a, b;
    if (::stat(shm.c_str(), &a) != 0 || ::stat(storage_.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second filesystem";
    const fs::path otherTemp = shm / ("qv-mover-temp-" + std::to_string(::getpid()));
    fs::create_directories(otherTemp);
    RecordStore store(otherTemp, base_ / ".locks");
    CallInfoWriter callInfo(otherTemp, base_ / ".locks");
    const std::string name = RawName('0', kStart, kZsDevice, 5);
    const std::string raw = RawRecording(false, 16000 * 2);
    WriteFileBytes(otherTemp / name, raw);
    MoveFileTh mover(settings_, store, callInfo, log_);
    EXPECT_EQ(mover.Execute({name, "X", qv::DeviceKind::ZS, false}), MoveOutcome::Stored);
    EXPECT_EQ(ReadFileBytes(Day() / "X091500.wav"), raw + GoldenEmptyTrailer());
    EXPECT_FALSE(fs::exists(otherTemp / name));
    fs::remove_all(otherTemp);
}

TEST(PlanMatching, FollowsTheRecorderAndNumberSourceTable) {
    using K = qv::DeviceKind;
    EXPECT_EQ(PlanMatching(K::ZS, false, 0, 50000).matcher, MatcherKind::DChannel);
    EXPECT_EQ(PlanMatching(K::ZSX, false, 2, 50000).matcher, MatcherKind::None);
    EXPECT_EQ(PlanMatching(K::Z1W, false, 3, 50000).matcher, MatcherKind::Network);
    EXPECT_EQ(PlanMatching(K::ZK, false, 3, 50000).matcher, MatcherKind::CallData);
    EXPECT_EQ(PlanMatching(K::ZM4, true, 1, 50000).matcher, MatcherKind::CallData);
    EXPECT_EQ(PlanMatching(K::ZM, true, 0, 16001).matcher, MatcherKind::DeviceNumber);
    EXPECT_EQ(PlanMatching(K::ZM, true, 0, 16000).matcher, MatcherKind::None);
    EXPECT_EQ(PlanMatching(K::ZK, false, 2, 50000).matcher, MatcherKind::None);
    EXPECT_FALSE(PlanMatching(K::ZM, true, 0, 16001).filter);
    EXPECT_TRUE(PlanMatching(K::ZK, false, 1, 50000).filter);
}

}  // namespace
}  // namespace qvmanager
