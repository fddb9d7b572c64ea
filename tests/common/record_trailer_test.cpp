#include "common/record_trailer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

using namespace qv;
using namespace std::string_literals;

namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// The trailer the record manager stores for an empty call: "INUM", 35 blanks,
// a zero byte, "CMT", 28 blanks, "ICID", 28 blanks, "IEXT", 93 blanks.
const std::string kEmptyStored =
    "INUM" + Blanks(35) + "\0"s + "CMT" + Blanks(28) + "ICID" + Blanks(28) + "IEXT" + Blanks(93);

std::span<const char> Span(const std::string& s) { return {s.data(), s.size()}; }

class TrailerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qv::test::UniqueTestPath("qv-trailer");
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Stored(const std::string& trailer) {
        const auto path = dir_ / "Sales 1091500.wav";
        qv::test::WriteFileBytes(path, kAudio + trailer);
        return path;
    }
    std::string Tail(const std::filesystem::path& p) {
        const std::string all = qv::test::ReadFileBytes(p);
        EXPECT_EQ(all.size(), kAudio.size() + 200) << "the file must not grow";
        return all.substr(all.size() - 200);
    }

    const std::string kAudio = std::string(44, 'h') + std::string(1000, '\x80');
    std::filesystem::path dir_;
};

}  // namespace

TEST(StoredRecordingName, LineNameAndStartTime) {
    EXPECT_EQ(*StoredRecordingName("Sales 1", 9, 15, 0), "Sales 1091500.wav");
    EXPECT_EQ(*StoredRecordingName("A/B", 23, 59, 59), "A0B235959.wav");
    EXPECT_EQ(*StoredRecordingName("\\/|:*?\"<>", 0, 0, 0), "000000000000000.wav");
    EXPECT_EQ(*StoredRecordingName("Отдел продаж", 10, 0, 1), "Отдел продаж100001.wav");
    EXPECT_EQ(*StoredRecordingName("", 10, 0, 1), "100001.wav");
}

TEST(StoredRecordingName, RefusesNamesThatAreNotPlainFileNames) {
    EXPECT_FALSE(StoredRecordingName(".", 9, 15, 0));
    EXPECT_FALSE(StoredRecordingName("..", 9, 15, 0));
    EXPECT_FALSE(StoredRecordingName("a\nb", 9, 15, 0));
    EXPECT_FALSE(StoredRecordingName("a\0b"s, 9, 15, 0));
    EXPECT_FALSE(StoredRecordingName("a", 24, 0, 0));
}

TEST(StoredRecordingName, StartTimeFromTheRawName) {
    auto name = StoredRecordingNameFromRaw("A:1", "017.03.2024 09 15 00 KOLVEN_ZS000123 - 5.wav");
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, "A01091500.wav");
    EXPECT_FALSE(StoredRecordingNameFromRaw("A", "017.03.2024 09:15:00 KOLVEN_ZS000123 - 5.wav"));
    EXPECT_FALSE(StoredRecordingNameFromRaw("A", "017.03.2024"));
}

TEST(RecordTrailer, EmptyFields) {
    EXPECT_EQ(StoredTrailerBytes("", "", ""), kEmptyStored);
    std::string built = kEmptyStored;
    built[39] = 'I';
    EXPECT_EQ(BuildTrailer("", "", ""), built);
}

TEST(RecordTrailer, FieldsAreCutToTheirWidths) {
    const std::string number40 = "1234567890123456789012345678901234567890";
    const std::string caller30 = "abcdefghijklmnopqrstuvwxyz0123";
    std::string ext120;
    for (int i = 0; i < 12; ++i) ext120 += "201,202,30";
    const std::string expected = "INUM" + number40.substr(0, 35) + "\0"s + "CMT" + Blanks(28) + "ICID" +
                                 caller30.substr(0, 28) + "IEXT" + ext120.substr(0, 93);
    EXPECT_EQ(StoredTrailerBytes(number40, ext120, caller30), expected);
}

TEST(RecordTrailer, TextsAreWindows1251) {
    const std::string expected = "INUM" + "\xE2\xF5\xEE\xE4"s + Blanks(31) + "\0"s + "CMT" + Blanks(28) + "ICID" +
                                 "5123" + Blanks(24) + "IEXT" + "201,202" + Blanks(86);
    EXPECT_EQ(StoredTrailerBytes("вход", "201,202", "5123"), expected);
}

TEST(RecordTrailer, ParsesTheThreeLayouts) {
    // The record manager's layout: byte 39 is the extension index.
    std::string current = "INUM" + "5551234"s + Blanks(28) + "\x02"s + "CMT" + "note" + Blanks(24) + "ICID" +
                          "777" + Blanks(25) + "IEXT" + "201,202" + Blanks(86);
    auto c = ParseRecordTrailer(Span(current));
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->layout, TrailerLayout::Current);
    EXPECT_TRUE(c->Deletable());
    EXPECT_EQ(c->extensionIndex, 2);
    EXPECT_EQ(c->number, "5551234" + Blanks(28));
    EXPECT_EQ(c->comment, "note" + Blanks(24));
    EXPECT_EQ(c->callerId, "777" + Blanks(25));
    EXPECT_EQ(c->internalNumbers, "201,202" + Blanks(86));

    // Whole tag "ICMT": the 28-byte field holds the internal numbers, the
    // 93-byte field the comment ("Ком" in Windows-1251).
    const std::string icmt = "NNUM" + "incoming"s + Blanks(27) + "ICMT" + "201" + Blanks(25) + "ICID" + "777" +
                             Blanks(25) + "IEXT" + "\xCA\xEE\xEC"s + Blanks(90);
    auto i = ParseRecordTrailer(Span(icmt));
    ASSERT_TRUE(i) << i.error().message;
    EXPECT_EQ(i->layout, TrailerLayout::CurrentICMT);
    EXPECT_FALSE(i->Deletable());
    EXPECT_EQ(i->number, "incoming" + Blanks(27));
    EXPECT_EQ(i->internalNumbers, "201" + Blanks(25));
    EXPECT_EQ(i->comment, "Ком" + Blanks(90));

    // Old layout: 'I' at 32, number of 28, comment of 100.
    const std::string old = "INUM" + "12345"s + Blanks(23) + "ICMT" + "201" + Blanks(25) + "ICID" + "777" +
                            Blanks(25) + "IEXT" + "old note" + Blanks(92);
    auto o = ParseRecordTrailer(Span(old));
    ASSERT_TRUE(o) << o.error().message;
    EXPECT_EQ(o->layout, TrailerLayout::Old);
    EXPECT_EQ(o->number, "12345" + Blanks(23));
    EXPECT_EQ(o->internalNumbers, "201" + Blanks(25));
    EXPECT_EQ(o->callerId, "777" + Blanks(25));
    EXPECT_EQ(o->comment, "old note" + Blanks(92));
}

TEST(RecordTrailer, RejectsWhatIsNotATrailer) {
    EXPECT_FALSE(ParseRecordTrailer(Span(kEmptyStored.substr(0, 199))));
    EXPECT_FALSE(ParseRecordTrailer(Span(kEmptyStored + " ")));
    EXPECT_FALSE(ParseRecordTrailer(Span(std::string(200, '\x80'))));
}

TEST(RecordTrailer, WhereTheCommentGoes) {
    EXPECT_EQ(CommentFieldOf(Span(kEmptyStored)).offset, 43u);
    EXPECT_EQ(CommentFieldOf(Span(kEmptyStored)).width, 28u);
    const std::string built = BuildTrailer("", "", "");
    EXPECT_EQ(CommentFieldOf(Span(built)).offset, 107u);
    EXPECT_EQ(CommentFieldOf(Span(built)).width, 93u);
    // A caller number with 'T' at trailer offset 99 reads as the old layout:
    // the rule is the byte test alone.
    std::string tAt99 = kEmptyStored;
    tAt99[99] = 'T';
    EXPECT_EQ(CommentFieldOf(Span(tAt99)).offset, 100u);
    EXPECT_EQ(CommentFieldOf(Span(tAt99)).width, 100u);
}

TEST_F(TrailerFiles, KeepMarkIsTheFirstTrailerByte) {
    const auto path = Stored(kEmptyStored);
    ASSERT_TRUE(SetKeepMark(path, true));
    std::string expected = kEmptyStored;
    expected[0] = 'N';
    EXPECT_EQ(Tail(path), expected);
    ASSERT_TRUE(SetKeepMark(path, false));
    EXPECT_EQ(Tail(path), kEmptyStored);
    EXPECT_EQ(qv::test::ReadFileBytes(path).substr(0, kAudio.size()), kAudio);
}

TEST_F(TrailerFiles, FilesWithoutTrailerAreLeftAlone) {
    const auto raw = dir_ / "raw.wav";
    qv::test::WriteFileBytes(raw, kAudio);
    EXPECT_FALSE(SetKeepMark(raw, true));
    EXPECT_FALSE(SetTrailerComment(raw, "note"));
    EXPECT_EQ(qv::test::ReadFileBytes(raw), kAudio);

    const auto tiny = dir_ / "tiny.wav";
    qv::test::WriteFileBytes(tiny, "RIFF");
    EXPECT_FALSE(SetKeepMark(tiny, true));
    EXPECT_EQ(qv::test::ReadFileBytes(tiny), "RIFF");

    EXPECT_FALSE(SetKeepMark(dir_ / "missing.wav", true));
}

TEST_F(TrailerFiles, CommentInTheRecordManagersTrailer) {
    const auto path = Stored(kEmptyStored);
    ASSERT_TRUE(SetTrailerComment(path, "Hello"));
    std::string expected = kEmptyStored;
    expected.replace(43, 28, "Hello" + Blanks(23));
    EXPECT_EQ(Tail(path), expected);

    // A 100-character comment: its first 28 characters, the extensions stay.
    const std::string long100 = std::string(50, 'x') + std::string(50, 'y');
    ASSERT_TRUE(SetTrailerComment(path, long100));
    expected.replace(43, 28, std::string(28, 'x'));
    EXPECT_EQ(Tail(path), expected);

    ASSERT_TRUE(SetTrailerComment(path, "Звонок"));
    expected.replace(43, 28, "\xC7\xE2\xEE\xED\xEE\xEA"s + Blanks(22));
    EXPECT_EQ(Tail(path), expected);
}

TEST_F(TrailerFiles, CommentInTheOtherLayouts) {
    std::string icmt = kEmptyStored;
    icmt[39] = 'I';
    const auto a = Stored(icmt);
    ASSERT_TRUE(SetTrailerComment(a, std::string(100, 'c')));
    std::string expected = icmt;
    expected.replace(107, 93, std::string(93, 'c'));
    EXPECT_EQ(Tail(a), expected);

    std::string old = kEmptyStored;
    old[99] = 'T';
    const auto b = Stored(old);
    ASSERT_TRUE(SetTrailerComment(b, "short"));
    expected = old;
    expected.replace(100, 100, "short" + Blanks(95));
    EXPECT_EQ(Tail(b), expected);
}

TEST_F(TrailerFiles, TellsStoredFilesFromRawOnes) {
    const auto stored = Stored(StoredTrailerBytes("1", "2", "3"));
    EXPECT_TRUE(*FileEndsWithTrailer(stored));
    const auto raw = dir_ / "raw.wav";
    qv::test::WriteFileBytes(raw, kAudio);
    EXPECT_FALSE(*FileEndsWithTrailer(raw));
    qv::test::WriteFileBytes(raw, "tiny");
    EXPECT_FALSE(*FileEndsWithTrailer(raw));
    EXPECT_FALSE(FileEndsWithTrailer(dir_ / "missing.wav"));
}
