#include "console/records/grid/result_rows.h"

#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "common/text.h"
#include "tests/console/grid/result_fixtures.h"

namespace qvconsole {
namespace {

using testing::Call;
using testing::DatabaseResult;
using testing::FolderScanResult;
using testing::ScanFields;
using testing::At;
using testing::ScanRow;
using State = RecordsResultParser::State;

TEST(RecordsResultDatabase, ResultsOf0And100And250RowsFromTheServersBytes) {
    for (int count : {0, 100, 250}) {
        SCOPED_TRACE(count);
        RecordsResultParser parser;
        const auto step = parser.Feed(DatabaseResult(count));
        ASSERT_EQ(step.state, State::Done) << parser.error();
        EXPECT_TRUE(step.events.progressDone);
        EXPECT_EQ(step.events.progress.has_value(), count > 0);
        EXPECT_EQ(parser.receivedRowCount(), static_cast<std::size_t>(count));
        const RecordsResult result = parser.TakeResult();
        EXPECT_EQ(result.form, ResultForm::Database);
        ASSERT_EQ(result.rows.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const qv::CallRow call = Call(i);
            const RecordRow& row = result.rows[static_cast<std::size_t>(i)];
            EXPECT_EQ(row.cells[kLineColumn], call.co);
            EXPECT_EQ(row.cells[kDateColumn], "02.01.2024");
            EXPECT_EQ(row.cells[kTimeColumn], call.time);
            EXPECT_EQ(row.cells[kLengthColumn], "00:01:05");
            EXPECT_EQ(row.cells[kExtensionsColumn], call.ext);
            EXPECT_EQ(row.TransCall(), call.ext);
            EXPECT_EQ(row.cells[kNumberColumn], call.number);
            EXPECT_EQ(row.cells[kCallerColumn], call.callerId);
            EXPECT_EQ(row.cells[kCommentColumn], i % 3 == 0 ? "звонок " + std::to_string(i) : "");
            EXPECT_EQ(row.keep, i % 5 == 0);
            EXPECT_FALSE(row.commentCut);
        }
    }
}

TEST(RecordsResultDatabase, The250RowsAreTwoBlocksAndARestOf50) {
    const std::string bytes = DatabaseResult(250);
    // form, 100 progress values, "y", Q, two blocks, R, the rest block
    EXPECT_EQ(bytes.size(), 2 + 100 * 10 + 10 + 10 + 2 * kResultBlockSize + 10 + kResultBlockSize);
    EXPECT_EQ(qv::FieldText(std::string_view(bytes).substr(2 + 1000 + 10, 10)), "2");
    EXPECT_EQ(qv::FieldText(std::string_view(bytes).substr(2 + 1000 + 20 + 2 * kResultBlockSize, 10)), "50");
}

TEST(RecordsResultDatabase, ByteByByteGivesTheSameRowsAsAtOnce) {
    const std::string bytes = DatabaseResult(130);
    RecordsResultParser whole, pieces;
    ASSERT_EQ(whole.Feed(bytes).state, State::Done);
    std::size_t consumed = 0;
    int lastProgress = -1;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto step = pieces.Feed(std::string_view(bytes).substr(at, 1));
        consumed += step.consumed;
        if (step.events.progress) {
            EXPECT_GT(*step.events.progress, lastProgress);
            lastProgress = *step.events.progress;
        }
    }
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(lastProgress, 100);
    ASSERT_EQ(pieces.state(), State::Done);
    EXPECT_EQ(pieces.TakeResult().rows, whole.TakeResult().rows);
}

TEST(RecordsResultDatabase, BytesAfterTheEndAreLeft) {
    const std::string bytes = DatabaseResult(3);
    RecordsResultParser parser;
    const auto step = parser.Feed(bytes + "more");
    EXPECT_EQ(step.state, State::Done);
    EXPECT_EQ(step.consumed, bytes.size());
}

// A result that breaks off anywhere (at a field's edge or inside a field)
// is never complete, and nothing of it is handed on.
TEST(RecordsResultCut, ACutAtAnyFieldLeavesNoResult) {
    for (const std::string& bytes :
         {DatabaseResult(250), DatabaseResult(0),
          FolderScanResult({ScanRow(At("02.01.2024 10:00:00", "A")),
                            ScanRow(At("02.01.2024 11:00:00", "B"))})}) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < bytes.size(); at += at < 2100 ? 1 : 997) cuts.push_back(at);
        cuts.push_back(bytes.size() - 1);
        for (std::size_t cut : cuts) {
            RecordsResultParser parser;
            const auto step = parser.Feed(std::string_view(bytes).substr(0, cut));
            ASSERT_EQ(step.state, State::NeedMore) << "cut at " << cut;
            EXPECT_TRUE(parser.TakeResult().rows.empty());
            EXPECT_FALSE(ParseRecordsResult(std::string_view(bytes).substr(0, cut)).has_value());
        }
        EXPECT_TRUE(ParseRecordsResult(bytes).has_value());
    }
}

// Texts are cut on their Windows-1251 bytes: a Cyrillic line name of 20
// characters fills its field exactly and does not reach into the length.
TEST(RecordsResultDatabase, CyrillicTextsAreCutOnTheirSingleBytes) {
    qv::CallRow row = Call(1);
    row.co = "ЛинияПриёмнаяОтделаА";  // 20 characters, 40 UTF-8 bytes
    row.comment = "Перезвонить завтра утром";  // 24 characters: cut to 20
    const auto result = ParseRecordsResult(DatabaseResult({row}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->rows.size(), 1u);
    const RecordRow& r = result->rows[0];
    EXPECT_EQ(r.cells[kLineColumn], "ЛинияПриёмнаяОтделаА");
    EXPECT_EQ(r.cells[kLengthColumn], "00:01:05");
    EXPECT_EQ(r.cells[kCommentColumn], "Перезвонить завтра у");
    EXPECT_TRUE(r.commentCut);
}

TEST(RecordsResultDatabase, OnlyACommentReachingTheFieldsEndMayBeCut) {
    struct Case {
        std::string comment;
        bool cut;
    } cases[] = {{"ровно двадцать симв.", true}, {"девятнадцать симв.", false}, {" ", false},
                 {"12345678901234567890", true}, {"1234567890123456789 ", false}};
    for (const Case& c : cases) {
        qv::CallRow row = Call(2);
        row.comment = c.comment;
        const auto result = ParseRecordsResult(DatabaseResult({row}));
        ASSERT_TRUE(result) << c.comment;
        EXPECT_EQ(result->rows[0].commentCut, c.cut) << c.comment;
    }
}

TEST(RecordsResultDatabase, BadCountsEndTheResult) {
    const std::string form = qv::FieldBytes("y", 2);
    auto f = [](std::string_view s) { return qv::FieldBytes(s, 10); };
    const std::string block(kResultBlockSize, ' ');
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"progress not a number", form + f("5") + f("x5")},
        {"block count not a number", form + f("y") + f("zwei")},
        {"negative block count", form + f("y") + f("-1")},
        {"block count above the cap", form + f("y") + f(std::to_string(kMaxResultRows / 100 + 1))},
        {"rest count above a block", form + f("y") + f("0") + f("101")},
        {"rest count not a number", form + f("y") + f("0") + f("1a")},
        {"keep mark not a number", form + f("y") + f("0") + f("1") + block},
    };
    for (const Case& c : cases) {
        RecordsResultParser parser;
        EXPECT_EQ(parser.Feed(c.bytes).state, State::Bad) << c.name;
        EXPECT_FALSE(parser.error().empty()) << c.name;
        EXPECT_TRUE(parser.TakeResult().rows.empty()) << c.name;
    }
    std::string flood = form;
    for (std::size_t i = 0; i <= kMaxProgressFields; ++i) flood += f("50");
    RecordsResultParser parser;
    EXPECT_EQ(parser.Feed(flood).state, State::Bad);
}

TEST(RecordsResultDatabase, TheCaptionCountsEveryTenThousandRows) {
    const std::string form = qv::FieldBytes("y", 2);
    std::string block;
    for (int r = 0; r < 100; ++r) block += qvhttp::RecordRowText(Call(r));
    block.resize(kResultBlockSize, '\0');
    std::string result = form + qv::FieldBytes("y", 10) + qv::FieldBytes("201", 10);
    for (int b = 0; b < 201; ++b) result += block;
    result += qv::FieldBytes("0", 10);
    RecordsResultParser parser;
    std::vector<std::size_t> shown;
    for (std::size_t at = 0; at < result.size(); at += 19000 * 7) {
        const auto step = parser.Feed(std::string_view(result).substr(at, 19000 * 7));
        if (step.events.rowsShown) shown.push_back(*step.events.rowsShown);
    }
    EXPECT_EQ(parser.state(), State::Done);
    EXPECT_EQ(shown, (std::vector<std::size_t>{10000, 20000}));
    EXPECT_EQ(parser.receivedRowCount(), 20100u);
}

TEST(RecordsResultFolderScan, RowsEndNewestFirstTiesInArrivalOrder) {
    const auto result = ParseRecordsResult(FolderScanResult({
        ScanRow(At("02.01.2024 10:00:00", "A")),
        ScanRow(At("02.01.2024 12:00:00", "B")),
        ScanRow(At("02.01.2024 11:00:00", "C1")),
        ScanRow(At("непонятно", "X")),
        ScanRow(At("02.01.2024 11:00:00", "C2")),
        ScanRow(At("01.02.2023 23:00:00", "D")),
    }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->form, ResultForm::FolderScan);
    std::vector<std::string> lines;
    for (const auto& r : result->rows) lines.push_back(r.cells[kLineColumn]);
    EXPECT_EQ(lines, (std::vector<std::string>{"B", "C1", "C2", "A", "D", "X"}));
}

TEST(RecordsResultFolderScan, FieldsKeepMarkAndWideComment) {
    const std::string comment(100, 'z');
    ScanFields f = At("05.03.2024 09:08:07", "Приёмная");
    f.length = "00:00:42";
    f.number = "84951234567";
    f.extensions = "201,202";
    f.callerId = "101";
    f.comment = comment;
    f.keep = "1";
    f.index = "2";
    const auto result = ParseRecordsResult(FolderScanResult({ScanRow(f)}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->rows.size(), 1u);
    const RecordRow& r = result->rows[0];
    EXPECT_EQ(r.cells, (std::array<std::string, 8>{"Приёмная", "05.03.2024", "09:08:07", "00:00:42", "201,202",
                                                   "84951234567", "101", comment}));
    EXPECT_TRUE(r.keep);
    EXPECT_FALSE(r.commentCut);
}

TEST(RecordsResultFolderScan, CaptionEveryHundredRowsAndBoundedBatches) {
    std::vector<std::string> rows;
    for (int i = 0; i < 250; ++i) rows.push_back(ScanRow(At("02.01.2024 10:00:00", "L")));
    RecordsResultParser parser;
    std::vector<std::size_t> shown;
    const std::string bytes = FolderScanResult(rows);
    for (std::size_t at = 0; at < bytes.size(); at += 500) {
        const auto step = parser.Feed(std::string_view(bytes).substr(at, 500));
        if (step.events.rowsShown) shown.push_back(*step.events.rowsShown);
    }
    EXPECT_EQ(parser.state(), State::Done);
    EXPECT_EQ(shown, (std::vector<std::size_t>{100, 200}));
    EXPECT_EQ(parser.receivedRowCount(), 250u);

    RecordsResultParser huge;
    EXPECT_EQ(huge.Feed(qv::FieldBytes("n", 2) + qv::FieldBytes("yes", 10) +
                        qv::FieldBytes(std::to_string(kMaxResultRows + 1), 10))
                  .state,
              State::Bad);
}

TEST(RecordsResult, StampOfTakesTheDigitsAtTheirPlaces) {
    EXPECT_EQ(StampOf("02.01.2024", "10:15:30"), 20240102101530);
    EXPECT_EQ(StampOf("02.01.2024", "10 15 30"), 20240102101530);
    EXPECT_EQ(StampOf("2.1.2024", "10:15:30"), std::nullopt);
    EXPECT_EQ(StampOf("02.01.2024", "1:15:30"), std::nullopt);
    EXPECT_EQ(StampOf("", ""), std::nullopt);
}

}  // namespace
}  // namespace qvconsole
