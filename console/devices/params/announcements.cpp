#include "console/devices/params/announcements.h"

#include "common/dotted_bytes.h"
#include "common/text.h"

namespace qvconsole::devices {

namespace {

// The row letters of the "+" and "-" buttons, in entry order.
constexpr std::string_view kBrowseLetters = "oprsibcg";
constexpr std::string_view kClearLetters = "tuxyhljk";

std::optional<std::size_t> EntryOf(std::string_view letters, char letter) {
    const std::size_t at = letters.find(letter);
    return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
}

}  // namespace

std::optional<std::size_t> EntryOfBrowseLetter(char letter) { return EntryOf(kBrowseLetters, letter); }
std::optional<std::size_t> EntryOfClearLetter(char letter) { return EntryOf(kClearLetters, letter); }

std::optional<std::array<AnnouncementEntry, kAnnouncementEntries>> AnnouncementEntries(const AnnouncementRows& rows) {
    std::array<AnnouncementEntry, kAnnouncementEntries> entries;
    for (std::size_t i = 0; i < kAnnouncementEntries; ++i) {
        entries[i].path = rows.paths[i];
        if (i < 4) {
            entries[i].delay = "0";
            continue;
        }
        const auto delay = qv::ParseDecimal(qv::TrimBlanks(rows.delays[i - 4]));
        if (!delay || *delay < 0 || *delay > kMaxAnnouncementDelay) return std::nullopt;
        entries[i].delay = std::to_string(*delay);
    }
    return entries;
}

void Announcements::Browse(char letter, const PickFile& pick, AnnouncementRows& rows) {
    const auto entry = EntryOfBrowseLetter(letter);
    if (!entry) return;
    if (auto path = pick()) rows.paths[*entry] = std::move(*path);
}

void Announcements::Clear(char letter, AnnouncementRows& rows) {
    if (const auto entry = EntryOfClearLetter(letter)) rows.paths[*entry].clear();
}

void Announcements::Save(std::string_view deviceId, const AnnouncementRows& rows) {
    if (!host_.MayChangeSettings()) return;
    const auto entries = AnnouncementEntries(rows);
    if (!entries) {
        host_.ShowMessage(host_.Text(kTextBadInput));
        return;
    }
    if (auto sent = requests_.ReplaceAnnouncement(deviceId, *entries); !sent) host_.ShowError(sent.error().message);
}

}  // namespace qvconsole::devices
