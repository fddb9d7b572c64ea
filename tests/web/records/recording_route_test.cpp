// The recording route's checks: only a stored recording of the session's
// result, named as the record manager stored it, passes.
#include <gtest/gtest.h>

#include "server/web/records/records_page.h"
#include "server/web/records/recording_route.h"

namespace qvhttp {
namespace {

const WebQueryResult kResult{{"L7", "19.02.2016", "12:30:15", "00:00:01", "201", "1", "2"},
                             {"a/b:c", "01.03.2024", "09:05:00", "00:00:01", "", "", ""},
                             {"Линия 1 ", "01.03.2024", "10:00:00", "00:00:01", "", "", ""},
                             {"..", "01.03.2024", "11:00:00", "00:00:01", "", "", ""}};

TEST(RecordingRoute, OnlyRecordingsOfTheResultPass) {
    struct Case {
        std::string document;
        std::optional<ResultRecording> found;
    };
    const Case cases[] = {
        {"/20160219/L7123015.wav", ResultRecording{"20160219", "L7123015.wav"}},
        {"/20240301/a0b0c090500.wav", ResultRecording{"20240301", "a0b0c090500.wav"}},
        {"/20240301/Линия 1 100000.wav", ResultRecording{"20240301", "Линия 1 100000.wav"}},
        {"/20160219/L7123016.wav", std::nullopt},   // not in the result
        {"/20160220/L7123015.wav", std::nullopt},   // another day
        {"/2016021/L7123015.wav", std::nullopt},
        {"/2016021x/L7123015.wav", std::nullopt},
        {"/20160219xL7123015.wav", std::nullopt},
        {"/20160219/", std::nullopt},
        {"/20240301/a/b:c090500.wav", std::nullopt},
        {"/20240301/a\\b090500.wav", std::nullopt},
        {"/20240301/..110000.wav", std::nullopt},
        {"/20240301/../20160219/L7123015.wav", std::nullopt},
        {std::string("/20160219/L7123015.wav\0", 23), std::nullopt},
        {std::string("/20160219/L7\0" "123015.wav", 23), std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FindResultRecording(c.document, kResult), c.found) << c.document;
    EXPECT_FALSE(FindResultRecording("/20160219/L7123015.wav", {}));
}

TEST(RecordingRoute, TheRecordsPageAddressLeadsBackToItsRow) {
    for (const RecData& row : kResult) {
        auto document = RecordingDocument(row);
        if (row.co == "..") {
            EXPECT_FALSE(document);
            continue;
        }
        ASSERT_TRUE(document) << row.co;
        // The HTTP server hands the router the document percent-decoded.
        std::string decoded;
        for (std::size_t i = 0; i < document->size(); ++i) {
            if ((*document)[i] == '%') {
                decoded += static_cast<char>(std::stoi(document->substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += (*document)[i];
            }
        }
        auto found = FindResultRecording(decoded, kResult);
        ASSERT_TRUE(found) << decoded;
        EXPECT_EQ(found, RecordingOf(row));
    }
    EXPECT_EQ(RecordingSourcePath("/srv/store", *RecordingOf(kResult[1])).string(),
              "/srv/store/VoiceData/20240301/a0b0c090500.wav");
}

}  // namespace
}  // namespace qvhttp
