// The records popup (PopupMenu2): which items it shows and enables, and the
// two actions that change records on the server: delete (DeleteRecords, n)
// and protect (SetKeepRecord, r).
//
// How: PopupEnabling is a pure table over the grid's state and the user's
// rights. Delete asks with texts 128/129 (one row) or 130/131 (several),
// Yes being the default button, and queues the selected rows in selection
// order; once the request was written they leave the RecordsModel with
// their keep flags and TransCall texts; an emptied grid holds no records.
// Protect is driven by the checkable item itself: Qt has already toggled it
// when it fires, so the new tick is read, never inverted a second time; the
// row's flag follows once the request was written, and a request that could
// not be written puts the tick back.
//
// Both hand their request to the RequestQueue the main window binds and
// return at once: the GUI thread never waits for the queue, and nothing is
// locked while a request is on its way. The grid may change meanwhile (a
// pushed record, a sort, a new query), so the outcome finds its rows again
// by the record's key (line, date, time, dialled and caller number: what
// the server looks the record up by), never by a row number kept from
// before. Without the right, nothing is sent.
#pragma once

#include <QAction>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "console/records/actions/record_requests.h"
#include "console/records/grid/records_model.h"

namespace qvconsole {

// A LanguageTable text of the current language.
using TextOf = std::function<std::string(int)>;
// The built-in (Russian) texts.
std::string BuiltInText(int index);

struct RecordRights {
    bool isAdministrator = false;
    bool settingsRight = false;
    bool deleteRight = false;
};

enum PopupItem : int {
    kItemBuiltInPlay,  // N13, text 165
    kItemShellPlay,    // N1, text 96
    kItemOpenWith,     // N7, text 97
    kItemFind,         // N12, text 98
    kItemDelete,       // N2, text 99
    kItemSaveAs,       // N6, text 100
    kItemProtect,      // N10, text 101, checkable
    kItemExport,       // Excel1, text 151
    kPopupItemCount
};

// The caption text of each item.
int PopupItemText(PopupItem item);

struct PopupState {
    bool visible[kPopupItemCount] = {};
    bool enabled[kPopupItemCount] = {};
    bool protectChecked = false;
};

// The popup as it opens: `currentRow` is the grid's current row (-1: none).
PopupState PopupEnabling(const RecordsModel& model, const RecordRights& rights, int currentRow);

struct Confirmation {
    int text = 0;
    int caption = 0;
};
Confirmation DeleteConfirmation(std::size_t selectedCount);

// What a record is found by again after the grid changed.
struct RecordKey {
    std::string line, date, time, number, caller;
    friend bool operator==(const RecordKey&, const RecordKey&) = default;
};
RecordKey KeyOf(const RecordRow& row);

// Removes every row of the records layout whose key is one of `keys`; the
// rest keep their order, sort levels, played marks and selection. A report
// on show is left alone.
void RemoveRecords(RecordsModel& model, const std::vector<RecordKey>& keys);

// Asks (a modal question on `parent`), then, on Yes and with the right,
// queues DeleteRecords; the rows leave the grid once it was written, and
// `removed` (when given) is called then. True when the request was queued.
bool DeleteSelectedRecords(QWidget* parent, RecordsModel& model, const RecordRights& rights, RequestQueue& queue,
                           const TextOf& text, std::function<void()> removed = {});

// The protect item fired: `protectItem` already shows the new tick. Queues
// SetKeepRecord for `currentRow`; once it was written the record's flag is
// set, when it could not be the tick goes back (if the item still shows it).
// Without the right, or without a current record, the tick goes back at
// once and nothing is sent. True when the request was queued.
bool ProtectRecord(QAction& protectItem, RecordsModel& model, int currentRow, const RecordRights& rights,
                   RequestQueue& queue);

}  // namespace qvconsole
