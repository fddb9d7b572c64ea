// The eight announcements of a ZM4 panel: a WAV path per entry, entries 1 to
// 4 for incoming calls on lines 1 to 4 (played at once, delay 0), entries 5
// to 8 for outgoing calls after the delay typed in their row. "+" picks a
// file ("*.wav"), "-" empties the row's path, "СОХРАНИТЬ СООБЩЕНИЯ" sends all
// eight together (4); the server writes or deletes the recorder's
// AnnouncementFiles Line1..Line8.
//
// Rules: the save needs the settings right; a delay must be a whole number
// 0..99 (two characters on the wire), else text 134 and nothing is sent; a
// failed exchange goes to the general error box. Only the path text travels,
// never the file.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices/params/device_requests.h"
#include "console/devices/params/page_host.h"

namespace qvconsole::devices {

inline constexpr std::string_view kAnnouncementFileFilter = "*.wav";
inline constexpr int kMaxAnnouncementDelay = 99;

struct AnnouncementRows {
    std::array<std::string, kAnnouncementEntries> paths;  // entries 1..8
    std::array<std::string, 4> delays;                    // the delay edits of entries 5..8

    friend bool operator==(const AnnouncementRows&, const AnnouncementRows&) = default;
};

// The entry (0-based) a "+" or "-" button's letter stands for.
std::optional<std::size_t> EntryOfBrowseLetter(char letter);
std::optional<std::size_t> EntryOfClearLetter(char letter);

// The entries of a save: delays "0" for 1..4, the delay edits' numbers for
// 5..8; nothing when a delay is not a whole number 0..99.
std::optional<std::array<AnnouncementEntry, kAnnouncementEntries>> AnnouncementEntries(const AnnouncementRows& rows);

class Announcements {
public:
    // The file dialog: the chosen file's full path, nothing when cancelled.
    using PickFile = std::function<std::optional<std::string>()>;

    Announcements(PageHost& host, DeviceRequests& requests) : host_(host), requests_(requests) {}

    // Zm4MessageBrowseClick: the row of the button's letter gets the chosen path.
    void Browse(char letter, const PickFile& pick, AnnouncementRows& rows);
    // Zm4MessageClearClick: the row's path becomes empty (the delay stays).
    void Clear(char letter, AnnouncementRows& rows);
    // Zm4MessagesSaveClick.
    void Save(std::string_view deviceId, const AnnouncementRows& rows);

private:
    PageHost& host_;
    DeviceRequests& requests_;
};

}  // namespace qvconsole::devices
