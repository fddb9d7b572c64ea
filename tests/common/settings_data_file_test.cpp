#include "common/settings_data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/text.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"
#include "tests/support/settings_golden.h"

namespace fs = std::filesystem;

namespace {

using qv::test::golden::Bytes;
using qv::test::golden::I32;
using qv::test::golden::Str;
const std::string kPcmBlock = Bytes({1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0});
// An MPEG Layer-3 block with 12 extra bytes.
const std::string kMp3Block = Bytes({0x55, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xE8, 0x03, 0, 0, 1, 0, 0, 0, 12, 0,
                                     1, 0, 2, 0, 0, 0, 0x48, 0, 1, 0, 0x71, 0x05});

qv::SettingsData GeneralSettings() {
    qv::SettingsData d;
    d.storageRoot = "/srv/rec";
    d.minimumLength = 5;
    d.numberSource = 3;
    d.billingFolder = "";
    d.recordRule = 1;
    d.exclusionList = "101,102";
    d.inclusionList = "";
    d.zmTargetFormat = qv::TargetFormat::ZmRecorderFormat();
    d.otherTargetFormat = *qv::TargetFormat::Decode(kMp3Block);
    d.retentionDays = 30;
    d.quotaPercent = 90;
    d.transferSplit = 1;
    d.hideList = "555";
    d.logging = 1;
    d.databaseInUse = 1;
    d.databaseFolder = "/db";
    return d;
}

std::string GeneralBytes() {
    return Str("/srv/rec") + I32(5) + I32(3) + Str("") + I32(1) + Str("101,102") + Str("") + I32(0) + kPcmBlock +
           I32(12) + kMp3Block + I32(30) + I32(90) + Bytes({1}) + Str("555") + Bytes({1, 1}) + Str("/db");
}

qv::SettingsData TwoUsers() {
    qv::SettingsData d = GeneralSettings();
    d.users.push_back({"admin", "secret", "", "Администратор", 1, 1, 1, 1});
    d.users.push_back({"", "", "", "", 1, 0, 0, 1});
    return d;
}

std::string TwoUsersBytes() {
    return I32(2) + Str("admin") + Str("secret") + Str("") + Str("Администратор") + Bytes({1, 1, 1, 1}) +
           I32(0) + I32(0) + I32(0) + I32(0) + Bytes({1, 0, 0, 1}) + GeneralBytes();
}

TEST(SettingsDataFile, ScrambledStringBytes) {
    // '/' ^ 0x5A, 's' ^ 0xC3: the table applies from the string's first byte.
    EXPECT_EQ(Str("/s"), Bytes({2, 0, 0, 0, 0x75, 0xB0}));
    // Byte 22 of a string wraps to the table's first value.
    const std::string long23(23, 'a');
    const std::string encoded = Str(long23);
    EXPECT_EQ(std::uint8_t(encoded[4 + 22]), std::uint8_t('a' ^ 0x5A));
    std::string roundTrip = encoded.substr(4);
    qv::ScrambleSettingsBytes(roundTrip);
    EXPECT_EQ(roundTrip, long23);
}

TEST(SettingsDataFile, GoldenFileWithoutUsers) {
    qv::SettingsData d = GeneralSettings();
    const std::string golden = I32(0) + GeneralBytes();
    EXPECT_EQ(qv::EncodeSettingsData(d), golden);
    auto decoded = qv::DecodeSettingsData(golden);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, d);
    EXPECT_EQ(decoded->otherTargetFormat.formatTag, 0x55);
    EXPECT_EQ(decoded->otherTargetFormat.cbSize, 12);
    EXPECT_EQ(decoded->otherTargetFormat.extra.size(), 12u);
}

TEST(SettingsDataFile, GoldenFileWithTwoUsers) {
    const std::string golden = TwoUsersBytes();
    EXPECT_EQ(qv::EncodeSettingsData(TwoUsers()), golden);
    auto decoded = qv::DecodeSettingsData(golden);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, TwoUsers());
    EXPECT_EQ(decoded->users[0].description, "Администратор");
    // The flags in the order active, listening, settings, deletion.
    EXPECT_EQ(decoded->users[1].active, 1);
    EXPECT_EQ(decoded->users[1].listening, 0);
    EXPECT_EQ(decoded->users[1].deletion, 1);
}

TEST(SettingsDataFile, NewInstallationDefaults) {
    const qv::SettingsData d;
    EXPECT_TRUE(d.users.empty());
    EXPECT_EQ(d.quotaPercent, 100);
    EXPECT_EQ(d.retentionDays, 0);
    EXPECT_EQ(d.zmTargetFormat.Encode(), kPcmBlock);
    EXPECT_EQ(d.otherTargetFormat.Encode(),
              Bytes({6, 0, 2, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 8, 0, 0, 0}));
    EXPECT_EQ(*qv::DecodeSettingsData(qv::EncodeSettingsData(d)), d);
}

TEST(SettingsDataFile, TextEndsAtItsFirstZeroByte) {
    std::string scrambled("ab\0cd", 5);
    qv::ScrambleSettingsBytes(scrambled);
    const std::string file = I32(0) + I32(5) + scrambled + GeneralBytes().substr(4 + 8);
    auto decoded = qv::DecodeSettingsData(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->storageRoot, "ab");
    EXPECT_EQ(decoded->exclusionList, "101,102");
}

TEST(SettingsDataFile, EveryTruncationIsAnErrorWithoutOverRead) {
    const std::string golden = TwoUsersBytes();
    for (std::size_t size = 0; size < golden.size(); ++size) {
        // A copy of exactly `size` bytes, so that AddressSanitizer sees any over-read.
        const std::string prefix = golden.substr(0, size);
        auto decoded = qv::DecodeSettingsData(prefix);
        ASSERT_FALSE(decoded) << "size " << size;
        EXPECT_NE(decoded.error().message.find("settings file"), std::string::npos);
    }
    // Bytes after the last field are ignored.
    EXPECT_TRUE(qv::DecodeSettingsData(golden + "extra"));
}

TEST(SettingsDataFile, NumberSourceReaderStopsAfterTheNumberSource) {
    const std::string golden = TwoUsersBytes();
    // The number source ends after the users, the storage root and the minimum length.
    const std::size_t usersEnd = golden.size() - GeneralBytes().size();
    const std::size_t sourceEnd = usersEnd + Str("/srv/rec").size() + 4 + 4;
    for (std::size_t size = 0; size <= golden.size(); ++size) {
        const std::string prefix = golden.substr(0, size);
        auto source = qv::DecodeNumberSource(prefix);
        if (size < sourceEnd) {
            EXPECT_FALSE(source) << "size " << size;
        } else {
            ASSERT_TRUE(source) << "size " << size;
            EXPECT_EQ(*source, 3);
        }
    }
}

TEST(SettingsDataFile, AbsurdCountsAndLengthsAreErrors) {
    const std::string general = GeneralBytes();
    struct Case { const char* what; std::string bytes; };
    const Case cases[] = {
        {"huge user count", I32(0x7FFFFFFF) + general},
        {"negative user count", I32(-1) + general},
        {"user count beyond the file", I32(200) + general},
        {"negative string length", I32(0) + I32(-5) + general.substr(12)},
        {"string longer than the file", I32(0) + I32(1 << 30) + general.substr(12)},
        {"user name longer than the file", I32(1) + I32(0x7FFFFFF0) + std::string(40, 'x')},
        {"format extra size beyond the file",
         I32(0) + general.substr(0, general.find(kPcmBlock) - 4) + I32(0x7FFFFFFF) + kPcmBlock},
        {"negative format extra size", I32(0) + general.substr(0, general.find(kPcmBlock) - 4) + I32(-18) + kPcmBlock},
    };
    for (const Case& c : cases) {
        auto decoded = qv::DecodeSettingsData(c.bytes);
        EXPECT_FALSE(decoded) << c.what;
        if (!decoded) {
            EXPECT_FALSE(decoded.error().message.empty()) << c.what;
        }
    }
}

class SettingsDataFileOnDisk : public ::testing::Test {
protected:
    qv::test::TempFolder tmp_{"qvdata"};
    const fs::path dir_ = tmp_.path();
};

TEST_F(SettingsDataFileOnDisk, WrittenWholeWithModeOwnerOnly) {
    const fs::path file = dir_ / qv::kSettingsDataFileName;
    ASSERT_TRUE(qv::WriteSettingsDataFile(file, TwoUsers()));
    EXPECT_EQ(qv::test::ReadFileBytes(file), TwoUsersBytes());
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto read = qv::ReadSettingsDataFile(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, TwoUsers());
    EXPECT_EQ(*qv::ReadNumberSource(file), 3);
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary left behind
}

TEST_F(SettingsDataFileOnDisk, MissingOrTruncatedFileIsAnErrorNamingIt) {
    const fs::path file = dir_ / qv::kSettingsDataFileName;
    EXPECT_FALSE(qv::ReadSettingsDataFile(file));
    EXPECT_FALSE(qv::ReadNumberSource(file));
    qv::test::WriteFileBytes(file, TwoUsersBytes().substr(0, 30));
    auto read = qv::ReadSettingsDataFile(file);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find(file.string()), std::string::npos);
}

TEST_F(SettingsDataFileOnDisk, FailedWriteKeepsTheOldFile) {
    const fs::path file = dir_ / qv::kSettingsDataFileName;
    ASSERT_TRUE(qv::WriteSettingsDataFile(file, TwoUsers()));
    EXPECT_FALSE(qv::WriteSettingsDataFile(dir_ / "no such folder" / "data", TwoUsers()));
    if (::geteuid() != 0) {  // root ignores folder permissions
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(qv::WriteSettingsDataFile(file, GeneralSettings()));
        fs::permissions(dir_, fs::perms::owner_all);
    }
    EXPECT_EQ(qv::test::ReadFileBytes(file), TwoUsersBytes());
}

}  // namespace
