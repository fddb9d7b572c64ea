// The line table's data, owned by the main window and shown by the device
// page: one row per recorder line, in the order the login built them, with
// the row lists the pushed events change (busy rows, enabled rows, the ZM
// modes, the row being listened to).
//
// A line's row is the first row whose DeviceId equals the recorder's and
// whose port, read as a number, equals the line read as a number (both texts
// trimmed). Nothing here touches a widget; the main thread owns the object
// and every change goes through it, so no lock is needed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

struct LineRow {
    std::string deviceId;
    std::string name;    // column 1
    std::string port;    // column 2: the line's position within its recorder
    std::string ext;     // column 3
    std::string number;  // column 4: the other party with its direction text
    bool enabled = false;
    int zmMode = 0;  // 1 or 2 for a ZM or ZM4 line, 0 for the others
};

class LineTable {
public:
    void Clear();
    // Appends a row; returns its number.
    int AddRow(LineRow row);

    const std::vector<LineRow>& rows() const { return rows_; }
    const LineRow& row(int r) const { return rows_.at(static_cast<std::size_t>(r)); }
    int size() const { return static_cast<int>(rows_.size()); }
    bool busy(int r) const;
    const std::vector<int>& busyRows() const { return busyRows_; }
    int listeningRow() const { return listeningRow_; }
    void SetListeningRow(int r) { listeningRow_ = r; }
    bool linesPresent() const { return linesPresent_; }
    void SetLinesPresent(bool present) { linesPresent_ = present; }

    // The device page's edits of a row: its name, its recorder's presence.
    void SetRowName(int r, std::string name) { rows_.at(static_cast<std::size_t>(r)).name = std::move(name); }
    void SetRowEnabled(int r, bool enabled) { rows_.at(static_cast<std::size_t>(r)).enabled = enabled; }

    // A recorder removed from the page: its rows [first, first + count) go
    // and the busy marks become `busyRows` (renumbered by the caller).
    void EraseRows(int first, int count, std::vector<int> busyRows);

    // Marks row `r` busy (the login's busy lines).
    void MarkRowBusy(int r);

    std::optional<int> FindRow(std::string_view deviceId, std::string_view line) const;

    // Each returns the row it changed, nullopt when no row matched.
    std::optional<int> MarkBusy(std::string_view deviceId, std::string_view line);
    // State "1": the line is free and its numbers are cleared; any other
    // state only takes the busy mark away (a ring's blink).
    std::optional<int> MarkFree(std::string_view deviceId, std::string_view line, std::string_view state);
    std::optional<int> SetNumbers(std::string_view deviceId, std::string_view line, std::string_view ext,
                                  std::string_view numberText);
    void SetRowNumbers(int r, std::string ext, std::string numberText);

    // Call data of the CTI helper: every busy row of the line gets the
    // extension and the number text. `extKey(deviceId)` tells whether a
    // recorder is synchronised by EXT (else by CO): by EXT a row's line name
    // matches the extension as a number or as text, by CO its line name
    // equals the CTI line. Returns the rows that got the numbers.
    std::vector<int> ApplyCallData(std::string_view ctiLine, std::string_view ext, std::string_view numberText,
                                   const std::function<bool(const std::string&)>& extKey);

private:
    std::vector<LineRow> rows_;
    std::vector<int> busyRows_;
    int listeningRow_ = -1;
    bool linesPresent_ = false;
};

// "21" of a ZK recorder (position 9 of the DeviceId "K"; port 2, channel 1)
// is line 2 * 2 + 1 - 2 = 3; other recorders' lines, and texts that are not
// two such digits, stay as they are.
std::string ZkLineNumber(std::string_view deviceId, std::string_view line);

// The number column's text: incoming "Вх.: A" (or "Вх.: ..." without A),
// outgoing "Исх.: A", with the texts of the language in use.
std::string NumberText(bool incoming, std::string_view other, std::string_view outgoingText,
                       std::string_view incomingText);

// A decimal number in `text` (trimmed), or nullopt.
std::optional<long long> AsNumber(std::string_view text);

}  // namespace qvconsole
