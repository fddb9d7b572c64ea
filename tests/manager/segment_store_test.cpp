#include "manager/segment_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "common/call_info_file.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "manager/call_info_writer.h"
#include "manager/conversion/recording_split.h"
#include "manager/manager_log.h"
#include "manager/record_store.h"
#include "manager/recording_mover.h"
#include "manager/target_format_converter.h"
#include "tests/manager/fixtures.h"
#include "tests/manager/mover_fixture.h"

namespace qvmanager {
namespace {

using namespace qvtest;
using qv::test::ReadFileBytes;
using qv::test::WriteFileBytes;

class CountingMatcher final : public NumberMatcher {
public:
    explicit CountingMatcher(MatchResult result) : result_(std::move(result)) {}
    MatchResult Match(MatcherKind, const RecordingFacts&, const Settings&) override {
        ++calls;
        return result_;
    }
    std::atomic<int> calls{0};

private:
    MatchResult result_;
};

struct Row {
    std::string storedName;
    std::string day;
    std::uint64_t seconds = 0;
    bool recovered = false;
    std::optional<StoredSegment> segment;
};

class RecordingSink final : public RecordSink {
public:
    void RecordStored(const StoredRecord& r, const Settings&) override {
        std::lock_guard lock(mutex_);
        rows.push_back({r.storedPath.filename().string(), r.storedStart.DayFolder(), r.durationSeconds, r.recovered,
                        r.segment});
    }
    std::vector<Row> rows;

private:
    std::mutex mutex_;
};

std::time_t At(const qv::RecordingStart& s) { return ToTime(s); }

constexpr const char* kLineName = "Склад";
constexpr int kLine = 5;
const std::vector<std::string> kExtensions = {"201", "202", "203"};

class SegmentStoreTest : public MoverFixture {
protected:
    // Segments need not reach the disk for these tests.
    SegmentStoreTest() : MoverFixture(false) {}

    void BaseSettings(qv::SettingsData& data) override {
        data.numberSource = 3;
        data.transferSplit = 1;
    }

    // A 30-second ZS recording from `start`, handed over.
    std::string Handed(const qv::RecordingStart& start, std::string* bytes = nullptr) {
        const std::string name = RawName('0', start, kZsDevice, kLine);
        const std::string raw = RawRecording(false, 30 * 16000);
        WriteFileBytes(temp_ / name, raw);
        if (bytes) *bytes = raw;
        return name;
    }

    MatchResult Transfers(std::vector<std::time_t> times) const {
        MatchResult m;
        m.number = "5551234";
        m.callerId = "4957001122";
        m.extensions = kExtensions;
        m.transferTimes = std::move(times);
        return m;
    }

    MoveOutcome Move(const std::string& name, NumberMatcher& matcher, RecordingConverter* converter = nullptr) {
        MoveFileTh mover(settings_, store_, callInfo_, log_, MoverHooks{&matcher, converter, &sink_});
        return mover.Execute(MoverJob{name, kLineName, qv::DeviceKind::ZS, false});
    }

    static std::string Stored(int h, int m, int s) { return *qv::StoredRecordingName(kLineName, h, m, s); }
    std::size_t FilesIn(const fs::path& folder) const {
        return CountFiles(folder, [](const std::string&) { return true; });
    }
    std::vector<qv::CallInfo> CallInfos() const {
        std::vector<qv::CallInfo> infos;
        for (int n = 1; fs::exists(temp_ / ("play" + std::to_string(n))); ++n) {
            auto info = qv::ParseCallInfoFile(ReadFileBytes(temp_ / ("play" + std::to_string(n))));
            EXPECT_TRUE(info) << info.error().message;
            if (info) infos.push_back(*info);
        }
        return infos;
    }
    // Nothing of the raw recording or its split is left in TempData.
    void ExpectTempDataClean(const std::string& name) const {
        EXPECT_FALSE(fs::exists(temp_ / name));
        EXPECT_FALSE(fs::exists(temp_ / ".qvsplit" / name));
        EXPECT_EQ(CountFiles(temp_, [](const std::string& f) { return f[0] == '1'; }), 0u);
    }

    RecordingSink sink_;
};

TEST_F(SegmentStoreTest, ThreeTransfersStoreThreeSegmentsEachAsItsOwnRecording) {
    const auto start = Start(5, 3, 2024, 10, 0, 0);
    std::string raw;
    const std::string name = Handed(start, &raw);
    CountingMatcher matcher(Transfers({At(Start(5, 3, 2024, 10, 0, 10)), At(Start(5, 3, 2024, 10, 0, 25)),
                                       At(Start(5, 3, 2024, 10, 0, 40))}));

    ASSERT_EQ(Move(name, matcher), MoveOutcome::Stored) << Log();

    struct Expected {
        std::string file;
        std::uint32_t audio;
        std::size_t rawOffset;
        const char* startText;
        const char* duration;
    };
    const Expected expected[] = {
        {Stored(10, 0, 0), 160000, 0, "05.03.2024 10 00 00", "00 00 10"},
        {Stored(10, 0, 10), 240000, 160000, "05.03.2024 10 00 10", "00 00 15"},
        {Stored(10, 0, 25), 80000, 400000, "05.03.2024 10 00 25", "00 00 05"},
    };
    EXPECT_EQ(FilesIn(Day("20240305")), 3u);
    const auto infos = CallInfos();
    ASSERT_EQ(infos.size(), 3u);
    ASSERT_EQ(sink_.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Expected& e = expected[i];
        const std::string trailer = qv::StoredTrailerBytes("5551234", kExtensions[i], "4957001122");
        const std::string stored = ReadFileBytes(Day("20240305") / e.file);
        ASSERT_EQ(stored.size(), 44 + e.audio + trailer.size());
        auto header = qv::ParseWavHeader(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), 44));
        ASSERT_TRUE(header) << header.error().message;
        EXPECT_EQ(header->format.formatTag, qv::audio::kTagAlaw);
        EXPECT_EQ(header->format.channels, 2);
        EXPECT_EQ(header->dataSize, e.audio);
        EXPECT_EQ(stored.substr(44, e.audio), raw.substr(qv::kAlawWavHeaderSize + e.rawOffset, e.audio));
        EXPECT_EQ(stored.substr(44 + e.audio), trailer);

        EXPECT_EQ(infos[i].startText, e.startText);
        EXPECT_EQ(infos[i].duration, e.duration);
        EXPECT_EQ(infos[i].extensions, kExtensions[i]);
        EXPECT_EQ(infos[i].number, "5551234");

        EXPECT_EQ(sink_.rows[i].storedName, e.file);
        EXPECT_EQ(sink_.rows[i].seconds, e.audio / 16000);
        ASSERT_TRUE(sink_.rows[i].segment);
        EXPECT_EQ(sink_.rows[i].segment->extension, kExtensions[i]);
        EXPECT_EQ(sink_.rows[i].segment->iext, i == 0 ? 0 : 1);
    }
    ExpectTempDataClean(name);
}

TEST_F(SegmentStoreTest, ASegmentStartingAfterMidnightGoesIntoTheNextDaysFolder) {
    const std::string name = Handed(Start(5, 3, 2024, 23, 59, 50));
    CountingMatcher matcher(Transfers({At(Start(5, 3, 2024, 23, 59, 55)), At(Start(6, 3, 2024, 0, 0, 5)),
                                       At(Start(6, 3, 2024, 0, 0, 30))}));

    ASSERT_EQ(Move(name, matcher), MoveOutcome::Stored) << Log();

    EXPECT_TRUE(fs::exists(Day("20240305") / Stored(23, 59, 50)));
    EXPECT_TRUE(fs::exists(Day("20240305") / Stored(23, 59, 55)));
    EXPECT_EQ(FilesIn(Day("20240305")), 2u);
    const fs::path later = Day("20240306") / Stored(0, 0, 5);
    ASSERT_TRUE(fs::exists(later));
    EXPECT_EQ(fs::file_size(later), 44 + 15 * 16000 + qv::StoredTrailerBytes("5551234", "203", "4957001122").size());
    ASSERT_EQ(sink_.rows.size(), 3u);
    EXPECT_EQ(sink_.rows[2].day, "20240306");
    EXPECT_EQ(CallInfos().at(2).startText, "06.03.2024 00 00 05");
    ExpectTempDataClean(name);
}

TEST_F(SegmentStoreTest, ASplitThatFailsStoresTheRecordingWhole) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& temp, const std::string& name)> inject;
    };
    const Case cases[] = {
        {"work folder cannot be made",
         [](const fs::path& temp, const std::string&) { WriteFileBytes(temp / ".qvsplit", "not a folder"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        sink_.rows.clear();
        std::string raw;
        const std::string name = Handed(Start(5, 3, 2024, 10, 0, 0), &raw);
        c.inject(temp_, name);
        raw = ReadFileBytes(temp_ / name);
        CountingMatcher matcher(Transfers({At(Start(5, 3, 2024, 10, 0, 10)), At(Start(5, 3, 2024, 10, 0, 25)),
                                           At(Start(5, 3, 2024, 10, 0, 40))}));

        ASSERT_EQ(Move(name, matcher), MoveOutcome::Stored) << Log();

        EXPECT_EQ(FilesIn(Day("20240305")), 1u);
        EXPECT_EQ(ReadFileBytes(Day("20240305") / Stored(10, 0, 0)),
                  raw + qv::StoredTrailerBytes("5551234", "201,202,203", "4957001122"));
        EXPECT_NE(Log().find(" Запись " + name + " не разделена по переводам ("), std::string::npos) << Log();
        EXPECT_NE(Log().find("), сохраняется целиком"), std::string::npos) << Log();
        ASSERT_EQ(sink_.rows.size(), 1u);
        EXPECT_FALSE(sink_.rows[0].segment);
        EXPECT_FALSE(fs::exists(temp_ / name));
    }
}

TEST_F(SegmentStoreTest, AHeaderWhoseBlockAlignLiesIsMendedAndTheSplitGoesAhead) {
    // A ZS recording is two-channel A-law whatever its header says: the
    // header of block align 3 (a byte rate of no whole number of blocks)
    // is mended from the recorder's kind, and the transfers split it.
    const std::string name = Handed(Start(5, 3, 2024, 10, 0, 0));
    std::string bytes = ReadFileBytes(temp_ / name);
    bytes[32] = 3;  // block align
    WriteFileBytes(temp_ / name, bytes);
    CountingMatcher matcher(Transfers({At(Start(5, 3, 2024, 10, 0, 10)), At(Start(5, 3, 2024, 10, 0, 25)),
                                       At(Start(5, 3, 2024, 10, 0, 40))}));
    ASSERT_EQ(Move(name, matcher), MoveOutcome::Stored) << Log();
    EXPECT_EQ(FilesIn(Day("20240305")), 3u);
    EXPECT_NE(Log().find("Заголовок записи " + name + " исправлен: формат"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("не разделена по переводам"), std::string::npos) << Log();
}

TEST_F(SegmentStoreTest, AnInterruptedSplitResumesWithItsPlanAndStoresNoSegmentTwice) {
    const std::string name = Handed(Start(5, 3, 2024, 23, 59, 50));
    CountingMatcher first(Transfers({At(Start(5, 3, 2024, 23, 59, 55)), At(Start(6, 3, 2024, 0, 0, 5)),
                                     At(Start(6, 3, 2024, 0, 0, 30))}));
    // The next day's folder cannot be made: the third segment fails after
    // the first two are stored.
    fs::create_directories(storage_ / "VoiceData");
    WriteFileBytes(Day("20240306"), "in the way");

    ASSERT_EQ(Move(name, first), MoveOutcome::KeptBack);
    EXPECT_TRUE(fs::exists(temp_ / name));
    EXPECT_EQ(FilesIn(Day("20240305")), 2u);
    EXPECT_NE(Log().find(" записи " + name + " не сохранена ("), std::string::npos) << Log();

    // The call data was taken by the first attempt; the next one follows the plan.
    fs::remove(Day("20240306"));
    sink_.rows.clear();
    CountingMatcher second(MatchResult{});
    ASSERT_EQ(Move(name, second), MoveOutcome::Stored) << Log();

    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(FilesIn(Day("20240305")), 2u);
    EXPECT_EQ(FilesIn(Day("20240306")), 1u);
    // The two segments the first attempt stored and announced get no second
    // row or CallInfoFile; only the third is announced now.
    ASSERT_EQ(sink_.rows.size(), 1u);
    EXPECT_FALSE(sink_.rows[0].recovered);
    EXPECT_EQ(sink_.rows[0].segment->iext, 1);
    EXPECT_EQ(CallInfos().size(), 3u);  // two from the first attempt, one from the second
    ExpectTempDataClean(name);
}

TEST_F(SegmentStoreTest, LeftoversOfAFinishedSplitAreRemovedAtStart) {
    const std::string finished = RawName('0', Start(5, 3, 2024, 10, 0, 0), kZsDevice, 1);
    const std::string pending = Handed(Start(5, 3, 2024, 11, 0, 0));
    fs::create_directories(temp_ / ".qvsplit" / finished / ".qvstore");
    fs::create_directories(temp_ / ".qvsplit" / pending);
    WriteFileBytes(temp_ / ".qvsplit" / finished / "plan", "qvsplit 1\n");
    WriteFileBytes(temp_ / ".qvsplit" / pending / "plan", "qvsplit 1\n");

    CleanSplitLeftovers(store_);

    EXPECT_FALSE(fs::exists(temp_ / ".qvsplit" / finished));
    EXPECT_TRUE(fs::exists(temp_ / ".qvsplit" / pending / "plan"));
}

TEST_F(SegmentStoreTest, EachSegmentIsFilteredByItsOwnExtension) {
    struct Case {
        const char* what;
        int rule;
        const char* list;
        MoveOutcome outcome;
        std::vector<std::string> storedExtensions;
        std::vector<int> iexts;
    };
    const Case cases[] = {
        {"first excluded", 0, "201", MoveOutcome::Stored, {"202", "203"}, {1, 1}},
        {"only the last included", 1, "203", MoveOutcome::Stored, {"203"}, {1}},
        {"none included", 1, "300", MoveOutcome::Dropped, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        sink_.rows.clear();
        SetSettings([&](qv::SettingsData& d) {
            d.recordRule = c.rule;
            (c.rule == 0 ? d.exclusionList : d.inclusionList) = c.list;
        });
        const std::string name = Handed(Start(5, 3, 2024, 10, 0, 0));
        CountingMatcher matcher(Transfers({At(Start(5, 3, 2024, 10, 0, 10)), At(Start(5, 3, 2024, 10, 0, 25)),
                                           At(Start(5, 3, 2024, 10, 0, 40))}));

        ASSERT_EQ(Move(name, matcher), c.outcome) << Log();

        std::vector<std::string> extensions;
        std::vector<int> iexts;
        for (const Row& row : sink_.rows) {
            ASSERT_TRUE(row.segment);
            extensions.push_back(row.segment->extension);
            iexts.push_back(row.segment->iext);
        }
        EXPECT_EQ(extensions, c.storedExtensions);
        EXPECT_EQ(iexts, c.iexts);
        EXPECT_EQ(FilesIn(Day("20240305")), c.storedExtensions.size());
        ExpectTempDataClean(name);  // a filtered segment's audio is not kept
    }
}

TEST_F(SegmentStoreTest, SegmentsAreConvertedToTheTargetFormat) {
    SetSettings([](qv::SettingsData& d) {
        d.otherTargetFormat = qv::TargetFormat{{1, 1, 8000, 8000, 1, 8, {}}, 0};  // 8-bit PCM mono
    });
    const std::string name = Handed(Start(5, 3, 2024, 10, 0, 0));
    CountingMatcher matcher(Transfers({At(Start(5, 3, 2024, 10, 0, 10)), At(Start(5, 3, 2024, 10, 0, 25)),
                                       At(Start(5, 3, 2024, 10, 0, 40))}));
    TargetFormatConverter converter(log_);

    ASSERT_EQ(Move(name, matcher, &converter), MoveOutcome::Stored) << Log();

    const std::pair<std::string, std::uint32_t> expected[] = {
        {Stored(10, 0, 0), 10 * 8000}, {Stored(10, 0, 10), 15 * 8000}, {Stored(10, 0, 25), 5 * 8000}};
    for (const auto& [file, audio] : expected) {
        SCOPED_TRACE(file);
        const std::string stored = ReadFileBytes(Day("20240305") / file);
        ASSERT_GE(stored.size(), 46u);
        auto header = qv::ParseWavHeader(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), 46));
        ASSERT_TRUE(header) << header.error().message;
        EXPECT_EQ(header->format.formatTag, 1);
        EXPECT_EQ(header->format.channels, 1);
        EXPECT_EQ(header->dataSize, audio);
    }
    ExpectTempDataClean(name);
}

TEST_F(SegmentStoreTest, WithoutTheSplitConditionsTheRecordingIsStoredWhole) {
    struct Case {
        const char* what;
        int numberSource;
        std::uint8_t split;
        std::size_t transfers;
    };
    const Case cases[] = {
        {"split switch off", 3, 0, 3},
        {"billing source", 1, 1, 3},
        {"transfer times missing", 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        sink_.rows.clear();
        SetSettings([&](qv::SettingsData& d) {
            d.numberSource = c.numberSource;
            d.transferSplit = c.split;
        });
        std::string raw;
        const std::string name = Handed(Start(5, 3, 2024, 10, 0, 0), &raw);
        std::vector<std::time_t> times = {At(Start(5, 3, 2024, 10, 0, 10)), At(Start(5, 3, 2024, 10, 0, 25)),
                                          At(Start(5, 3, 2024, 10, 0, 40))};
        times.resize(c.transfers);
        CountingMatcher matcher(Transfers(times));

        ASSERT_EQ(Move(name, matcher), MoveOutcome::Stored) << Log();

        EXPECT_EQ(FilesIn(Day("20240305")), 1u);
        EXPECT_EQ(ReadFileBytes(Day("20240305") / Stored(10, 0, 0)),
                  raw + qv::StoredTrailerBytes("5551234", "201,202,203", "4957001122"));
        ASSERT_EQ(sink_.rows.size(), 1u);
        EXPECT_FALSE(sink_.rows[0].segment);
        ExpectTempDataClean(name);
    }
}

}  // namespace
}  // namespace qvmanager
