// NumberEventFiles: exact names and bytes in both folders, counter wrap,
// separate writer families, a folder that cannot be written; and reading them.
#include "common/number_event_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/install_root.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kZm = "KOLVEN_M0012345";
constexpr const char* kZm4 = "KOLVEN_M4012345";

class NumberEventFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv-numberevent-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        http_ = root_ / "QVHttpServer";
        service_ = root_ / "QVService";
        fs::create_directories(http_);
        fs::create_directories(service_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static size_t FilesIn(const fs::path& folder) {
        size_t n = 0;
        for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++n;
        return n;
    }

    fs::path root_, http_, service_;
};

TEST_F(NumberEventFileTest, IncomingNumberInBothFolders) {
    NumberEventCounters counters;
    NumberEventWriter writer(counters, http_, service_, kZm);
    const auto w = writer.WriteNumberFile("4955551234", true, 2);
    EXPECT_EQ(w.name, std::string("numberzm") + kZm + "2" + "1");
    ASSERT_TRUE(w.web_server);
    ASSERT_TRUE(w.service.has_value() && *w.service);
    const std::string expected = std::string("\x0B") + "i4955551234";
    EXPECT_EQ(test::ReadFileBytes(http_ / w.name), expected);
    EXPECT_EQ(test::ReadFileBytes(service_ / w.name), expected);
    // Nothing else, no temporary left behind.
    EXPECT_EQ(FilesIn(http_), 1u);
    EXPECT_EQ(FilesIn(service_), 1u);
}

TEST_F(NumberEventFileTest, RingAndLineEndOnlyInTheWebServerFolder) {
    NumberEventCounters counters;
    NumberEventWriter writer(counters, http_, service_, kZm);
    const auto ring = writer.WriteRingFile(0);
    const auto end = writer.WriteLineEndFile(3);
    EXPECT_EQ(ring.name, std::string("iumberzm") + kZm + "0" + "1");
    EXPECT_EQ(end.name, std::string("mumberzm") + kZm + "3" + "1");
    EXPECT_EQ(test::ReadFileBytes(http_ / ring.name), std::string(1, '\0'));
    EXPECT_EQ(test::ReadFileBytes(http_ / end.name), std::string(1, '\0'));
    EXPECT_FALSE(ring.service.has_value());
    EXPECT_EQ(FilesIn(service_), 0u);
}

TEST_F(NumberEventFileTest, OutgoingCallWritesTheNumberSoFar) {
    NumberEventCounters counters;
    NumberEventWriter writer(counters, http_, service_, kZm);
    const std::string texts[] = {"", "1", "12", "123"};
    const std::string bytes[] = {"\x01o", "\x02o1", "\x03o12", "\x04o123"};
    for (int i = 0; i < 4; ++i) {
        const auto w = writer.WriteNumberFile(texts[i], false, 4);
        EXPECT_EQ(w.name, std::string("numberzm") + kZm + "4" + std::to_string(i + 1));
        EXPECT_EQ(test::ReadFileBytes(service_ / w.name), bytes[i]);
    }
}

TEST_F(NumberEventFileTest, CountersWrapAndAreKeptPerKindAndFamily) {
    NumberEventCounters zm_counters;
    NumberEventCounters zm4_counters;
    NumberEventWriter zm(zm_counters, http_, service_, kZm);
    NumberEventWriter zm4(zm4_counters, http_, service_, kZm4);
    for (int i = 1; i <= 99; ++i) ASSERT_EQ(zm.WriteLineEndFile(1).name, std::string("mumberzm") + kZm + "1" + std::to_string(i));
    EXPECT_EQ(zm.WriteLineEndFile(1).name, std::string("mumberzm") + kZm + "10");  // the hundredth: 0
    EXPECT_EQ(zm.WriteLineEndFile(1).name, std::string("mumberzm") + kZm + "11");
    // Other kinds and the other family start at their own 1.
    EXPECT_EQ(zm.WriteRingFile(1).name, std::string("iumberzm") + kZm + "11");
    EXPECT_EQ(zm4.WriteLineEndFile(1).name, std::string("mumberzm") + kZm4 + "11");
    EXPECT_EQ(zm4.WriteNumberFile("", true, 1).name, std::string("numberzm") + kZm4 + "11");
}

TEST_F(NumberEventFileTest, SameNameReplacesAnUnreadFile) {
    NumberEventCounters counters;
    NumberEventWriter writer(counters, http_, service_, kZm);
    const auto first = writer.WriteNumberFile("5551234567", true, 1);
    for (int i = 0; i < 99; ++i) writer.WriteNumberFile("", false, 2);
    const auto again = writer.WriteNumberFile("7", true, 1);
    ASSERT_EQ(again.name, first.name);
    EXPECT_EQ(test::ReadFileBytes(http_ / again.name), "\x02i7");
}

TEST_F(NumberEventFileTest, OneUnwritableFolderDoesNotStopTheOther) {
    // Permissions do not stop root, so the unwritable folder is a path below
    // a regular file, or one that does not exist.
    const fs::path blocker = root_ / "blocker";
    std::ofstream(blocker) << "x";
    NumberEventCounters counters;
    {
        NumberEventWriter writer(counters, blocker / "QVHttpServer", service_, kZm);
        const auto w = writer.WriteNumberFile("123", true, 3);
        EXPECT_FALSE(w.web_server);
        EXPECT_FALSE(w.web_server.error().message.empty());
        ASSERT_TRUE(w.service.has_value() && *w.service);
        EXPECT_EQ(test::ReadFileBytes(service_ / w.name), "\x04i123");
    }
    {
        NumberEventWriter writer(counters, http_, root_ / "missing", kZm);
        const auto w = writer.WriteNumberFile("456", true, 3);
        ASSERT_TRUE(w.web_server);
        EXPECT_EQ(test::ReadFileBytes(http_ / w.name), "\x04i456");
        ASSERT_TRUE(w.service.has_value());
        EXPECT_FALSE(*w.service);
    }
}

TEST(NumberEventFileContentTest, LengthByteAndLimits) {
    EXPECT_EQ(NumberFileContent("", true), std::string("\x01i"));
    EXPECT_EQ(NumberFileContent("*0#ab", false), std::string("\x06o*0#ab"));
    // A text the length byte cannot hold is cut to 254 characters.
    const std::string content = NumberFileContent(std::string(300, '5'), false);
    EXPECT_EQ(content.size(), 256u);
    EXPECT_EQ(static_cast<uint8_t>(content[0]), 255);
}

TEST(NumberEventFileContentTest, LineFieldOutOfRangeWritesNothing) {
    NumberEventCounters counters;
    NumberEventWriter writer(counters, "/nonexistent", "/nonexistent", kZm);
    EXPECT_FALSE(writer.WriteNumberFile("1", true, 0).web_server);
    EXPECT_FALSE(writer.WriteNumberFile("1", true, 5).web_server);
    EXPECT_FALSE(writer.WriteRingFile(4).web_server);
    EXPECT_FALSE(writer.WriteLineEndFile(-1).web_server);
    // The counter did not move.
    EXPECT_EQ(counters.Next(NumberEventKind::Number), 1);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(NumberFileReading, ExactNamesOnly) {
    const auto name = ParseNumberFileName("numberzmKOLVEN_ZM000045" "3" "17");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->deviceId, "KOLVEN_ZM000045");
    EXPECT_EQ(name->line, 3);
    EXPECT_EQ(name->counter, 17);
    EXPECT_TRUE(ParseNumberFileName(NumberEventFileName(NumberEventKind::Number, "KOLVEN_ZM000045", 4, 0)));
    for (const char* other : {"iumberzmKOLVEN_ZM00004531", "mumberzmKOLVEN_ZM00004531", "numberzmKOLVEN_ZM0000453",
                              "numberzmKOLVEN_ZM000045301", "numberzmKOLVEN_ZM0000453100", "numberzmKOLVEN-ZM00004531",
                              "numberzmKOLVEN_ZM000045x1", "numberzmKOLVEN_ZM00004531.tmp", "NUMBERZMKOLVEN_ZM00004531"})
        EXPECT_FALSE(ParseNumberFileName(other)) << other;
}

TEST(NumberFileReading, ContentAsTheWriterMakesItAndIncompleteOnes) {
    auto incoming = ParseNumberFileContent(NumberFileContent("1234", true));
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->number, "1234");
    EXPECT_TRUE(incoming->incoming);
    auto dialled = ParseNumberFileContent(NumberFileContent("987", false));
    ASSERT_TRUE(dialled);
    EXPECT_EQ(dialled->number, "987");
    EXPECT_FALSE(dialled->incoming);
    auto zeroEnded = ParseNumberFileContent(std::string("\x05o12\0\0", 6));
    ASSERT_TRUE(zeroEnded);
    EXPECT_EQ(zeroEnded->number, "12");

    EXPECT_FALSE(ParseNumberFileContent(""));
    EXPECT_FALSE(ParseNumberFileContent(std::string("\x05i12", 4)));  // shorter than its length byte says
    // The letter alone: an outgoing call recognised before its first digit.
    auto noDigits = ParseNumberFileContent(NumberFileContent("", false));
    ASSERT_TRUE(noDigits);
    EXPECT_EQ(noDigits->number, "");
    EXPECT_FALSE(noDigits->incoming);
    EXPECT_FALSE(ParseNumberFileContent(std::string("\x01\0", 2)));  // no direction letter
    EXPECT_FALSE(ParseNumberFileContent(std::string(1, '\0')));
}

}  // namespace
}  // namespace qv
