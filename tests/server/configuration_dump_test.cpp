// The codec lists of the configuration download: at most the first 40
// formats, each (tag, byte rate, channels) once, none without a byte rate,
// up to the first format without a name; and the filters of the two lists.
#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "server/console/codec_lists.h"
#include "server/console/configuration_dump.h"

namespace qvhttp {
namespace {

qv::audio::FormatEntry Format(std::uint16_t tag, std::uint32_t rate, std::uint16_t channels, std::string name) {
    qv::audio::FormatEntry e;
    e.format = {tag, channels, 8000, rate, 1, 8, {}};
    e.tagName = qv::audio::FormatTagName(tag);
    e.formatName = std::move(name);
    return e;
}

std::string Entry(const qv::audio::FormatEntry& e) {
    return qv::FieldBytes("yes", 3) + qv::FieldBytes(std::to_string(e.format.formatTag), 10) +
           qv::FieldBytes(std::to_string(e.format.avgBytesPerSec), 10) +
           qv::FieldBytes(std::to_string(e.format.channels), 10) + qv::FieldBytes("8", 10) +
           qv::FieldBytes("1", 10) + qv::FieldBytes("8000", 10) +
           qv::FieldBytes(qv::audio::FormatTagName(e.format.formatTag) + " (" + e.formatName + ")", 100);
}

// The reply with the given lists and nothing else in it.
std::string Dump(const CodecLists& codecs) {
    static const qv::LanguageTable languages;
    static const qv::SettingsData settings;
    static const DeviceScan devices;
    static const std::vector<RecordingLine> online;
    static const std::vector<CtiCall> calls;
    return BuildConfigurationDump({languages, settings, devices, online, calls, {}, codecs, std::nullopt});
}

// Where the codec lists begin: result, two empty language lists, no users,
// no lines, the 30 settings fields.
constexpr std::size_t kCodecsAt = 1 + 10 + 10 + 10 + 10 + (3 + 500 + 1 + 500 + 1 + 10 * 4 + 500 + 10 + 500 * 2 + 10 + 1 + 500 + 12 * 10);

TEST(ConfigurationDump, CodecListsSendEachFormatOnceFromTheFirstForty) {
    CodecLists lists;
    for (int i = 0; i < 45; ++i) lists.zm.push_back(Format(85, 1000 + i, 1, "f" + std::to_string(i)));
    lists.zm[1] = Format(85, 1000, 1, "same triple, another name");
    lists.zm[2] = Format(85, 0, 1, "no byte rate");
    lists.zm[3] = Format(85, 1000, 2, "other channels");
    lists.other = {Format(6, 8000, 1, "a"), Format(7, 8000, 1, ""), Format(1, 8000, 1, "after the end")};

    std::string expected;
    for (int i = 0; i < 40; ++i)
        if (i != 1 && i != 2) expected += Entry(lists.zm[i]);
    expected += qv::FieldBytes("no", 3) + Entry(lists.other[0]) + qv::FieldBytes("no", 3);
    const std::string dump = Dump(lists);
    EXPECT_EQ(dump.substr(kCodecsAt, expected.size()), expected);
    // Then five empty device lists, two empty key lists and the empty SQL section.
    EXPECT_EQ(dump.size(), kCodecsAt + expected.size() + 7 * 10 + 151);
    // Withheld, the SQL section is blank but for the authentication flag "0".
    EXPECT_EQ(dump.substr(dump.size() - 151),
              qv::FieldBytes("", 50) + qv::FieldBytes("0", 1) + qv::FieldBytes("", 50) + qv::FieldBytes("", 50));
}

TEST(ConfigurationDump, TheServersListsKeepTheFormatsTheSettingsPageOffers) {
    const CodecLists lists = BuildCodecLists();
    ASSERT_FALSE(lists.zm.empty());
    ASSERT_FALSE(lists.other.empty());
    for (const auto& e : lists.zm) {
        EXPECT_LT(e.format.avgBytesPerSec, 8000u) << e.DisplayName();
        EXPECT_EQ(e.format.samplesPerSec, 8000u);
    }
    bool alaw = false;
    for (const auto& e : lists.other) {
        EXPECT_LT(e.format.avgBytesPerSec, 16000u) << e.DisplayName();
        EXPECT_EQ(e.format.samplesPerSec, 8000u);
        if (e.format.formatTag == qv::audio::kTagMp3) {
            EXPECT_LE(e.format.avgBytesPerSec, 4000u) << e.DisplayName();
        }
        alaw = alaw || (e.format.formatTag == qv::audio::kTagAlaw && e.format.channels == 1);
    }
    EXPECT_TRUE(alaw) << "mono A-law, 8000 bytes per second, is offered for the other kinds";
    EXPECT_LE(lists.zm.size(), kCodecListCapacity);
    EXPECT_EQ(&ServerCodecLists(), &ServerCodecLists());
}

}  // namespace
}  // namespace qvhttp
