#include "service/capture/ipext_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qvservice {
namespace {

struct IpExtCase {
    const char* what;
    std::string bytes;
    std::vector<pai> pairs;
};

class ParseIpExtTest : public ::testing::TestWithParam<IpExtCase> {};

TEST_P(ParseIpExtTest, GivesThePairs) {
    EXPECT_EQ(ParseIpExt(GetParam().bytes), GetParam().pairs) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseIpExtTest,
    ::testing::Values(
        IpExtCase{"two lines, the last without CR LF, its second token with a blank",
                  "10.0.0.1 200.1.1.1\r\n10.0.0.2 x y",
                  {{"10.0.0.1", "200.1.1.1"}, {"10.0.0.2", "x y"}}},
        IpExtCase{"every line ended", "10.0.0.1 201\r\n10.0.0.2 202\r\n", {{"10.0.0.1", "201"}, {"10.0.0.2", "202"}}},
        IpExtCase{"an empty line gives two empty strings", "10.0.0.1 201\r\n\r\n10.0.0.3 203\r\n",
                  {{"10.0.0.1", "201"}, {"", ""}, {"10.0.0.3", "203"}}},
        IpExtCase{"only an empty line", "\r\n", {{"", ""}}},
        IpExtCase{"empty file", "", {}},
        IpExtCase{"the blank after the first token is dropped, later blanks kept", "a  b c\r\n", {{"a", " b c"}}},
        IpExtCase{"a line without blank has an empty second token", "abc\r\n", {{"abc", ""}}},
        IpExtCase{"the last byte goes to the second token even without blank", "10.0.0.1 201\r\nabc",
                  {{"10.0.0.1", "201"}, {"ab", "c"}}},
        IpExtCase{"a one-byte file", "x", {{"", "x"}}},
        IpExtCase{"the byte after a CR is skipped whatever it is", "a 1\rXb 2\r\n", {{"a", "1"}, {"b", "2"}}},
        IpExtCase{"a final bare CR ends its pair", "a 1\r", {{"a", "1"}}},
        IpExtCase{"Windows-1251 bytes kept as they are", "10.0.0.9 \xCF\xF0\xE8\xE5\xEC\r\n",
                  {{"10.0.0.9", "\xCF\xF0\xE8\xE5\xEC"}}}));

TEST(ReadIpExtFile, MissingFileGivesNoPairsAndAFileGivesItsPairs) {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("ipext-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto missing = ReadIpExtFile(folder / "ipext.txt");
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->empty());

    std::ofstream(folder / "ipext.txt", std::ios::binary) << "10.0.0.1 201\r\n";
    auto read = ReadIpExtFile(folder / "ipext.txt");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (std::vector<pai>{{"10.0.0.1", "201"}}));

    fs::create_directories(folder / "dir");
    EXPECT_FALSE(ReadIpExtFile(folder / "dir").has_value()) << "a folder is not a readable file";
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qvservice
