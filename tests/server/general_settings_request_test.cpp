#include "server/console/general_settings_request.h"

#include <gtest/gtest.h>

namespace qvhttp::test {
namespace {

using Fields = std::array<std::string, kGeneralSettingsFieldCount>;

Fields Valid() {
    return {"1", "0", "/srv/storage", "1", "/srv/db", "5", "30", "90", "3", "1", "1", "100-199", "/srv/billing", "1",
            "200", "300", "85", "8000", "1", "8", "1", "8000", "6", "16000", "2", "8", "2", "8000", "1",
            "KOLVEN_ZS000123", "1", "sqlhost", "0", "sa", "pa=ss"};
}

TEST(GeneralSettingsRequest, TheFieldsBecomeTheirSettings) {
    auto change = ParseGeneralSettings(Valid());
    ASSERT_TRUE(change) << change.error().message;
    EXPECT_TRUE(change->startWithConsole);
    EXPECT_FALSE(change->trayIcon);
    EXPECT_EQ(change->quotaPercent, 90);
    EXPECT_EQ(change->numberSource, 3);
    EXPECT_EQ(change->zmFormat.formatTag, 85);
    EXPECT_EQ(change->otherFormat.avgBytesPerSec, 16000u);
    EXPECT_EQ(change->serviceAutostart, "1");
    EXPECT_TRUE(change->syncByExtension);
    EXPECT_EQ(change->sql.password, "pa=ss");
    EXPECT_FALSE(change->sql.windowsAuthorization);

    qv::SettingsData settings;
    settings.zmTargetFormat.extra = {0x01, 0x02};
    settings.zmTargetFormat.cbSize = 2;
    ApplyGeneralSettings(*change, settings);
    EXPECT_EQ(settings.storageRoot, "/srv/storage");
    EXPECT_EQ(settings.minimumLength, 5);
    EXPECT_EQ(settings.retentionDays, 30);
    EXPECT_EQ(settings.billingFolder, "/srv/billing");
    EXPECT_EQ(settings.exclusionList, "200");
    EXPECT_EQ(settings.inclusionList, "300");
    EXPECT_EQ(settings.hideList, "100-199");
    EXPECT_EQ(settings.databaseFolder, "/srv/db");
    EXPECT_EQ(settings.zmTargetFormat.formatTag, 85);
    EXPECT_EQ(settings.zmTargetFormat.samplesPerSec, 8000u);
    EXPECT_EQ(settings.zmTargetFormat.extra, (std::vector<std::uint8_t>{0x01, 0x02})) << "the extra bytes stay";
    EXPECT_EQ(settings.zmTargetFormat.cbSize, 2);
    EXPECT_EQ(settings.otherTargetFormat.formatTag, 6);
    EXPECT_EQ(settings.otherTargetFormat.channels, 2);
}

TEST(GeneralSettingsRequest, NumbersKeepTheWidthOfTheirSetting) {
    Fields f = Valid();
    f[3] = "257";     // database in use: a byte
    f[16] = "65621";  // a 16-bit format tag
    f[32] = "-2";     // Windows authentication: not 0
    auto change = ParseGeneralSettings(f);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->databaseInUse, 1);
    EXPECT_EQ(change->zmFormat.formatTag, 85);
    EXPECT_TRUE(change->sql.windowsAuthorization);
}

TEST(GeneralSettingsRequest, EachBadFieldRefusesTheWholeRequest) {
    struct Case {
        int field;  // 1-based
        std::string value;
    };
    for (const Case& c : {Case{4, "x"}, Case{6, ""}, Case{6, "1.5"}, Case{7, "-1"}, Case{8, "0"}, Case{8, "101"},
                          Case{9, "4"}, Case{9, "-1"}, Case{14, "2"}, Case{17, "9999999999"}, Case{22, "8k"},
                          Case{28, "+"}, Case{33, "yes"}, Case{32, "host\x01name"}, Case{35, "pass\x02word"}}) {
        Fields f = Valid();
        f[c.field - 1] = c.value;
        auto change = ParseGeneralSettings(f);
        EXPECT_FALSE(change) << "field " << c.field << " \"" << c.value << "\"";
        if (!change && c.field < 32) {
            EXPECT_NE(change.error().message.find("поле " + std::to_string(c.field)), std::string::npos)
                << change.error().message;
        }
    }
    // The range edges are accepted.
    for (const Case& c : {Case{7, "0"}, Case{8, "1"}, Case{8, "100"}, Case{9, "0"}, Case{14, "0"}, Case{6, "-3"}}) {
        Fields f = Valid();
        f[c.field - 1] = c.value;
        EXPECT_TRUE(ParseGeneralSettings(f)) << "field " << c.field << " \"" << c.value << "\"";
    }
}

TEST(GeneralSettingsRequest, TheWidthsAreThoseOfTheConsolePage) {
    const auto& w = GeneralSettingsFieldWidths();
    std::size_t total = 0;
    for (std::size_t width : w) total += width;
    EXPECT_EQ(total, 3340u);
    EXPECT_EQ(w[2], 500u);
    EXPECT_EQ(w[29], 30u);
    EXPECT_EQ(w[34], 50u);
}

}  // namespace
}  // namespace qvhttp::test
