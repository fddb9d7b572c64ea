// The records popup (PopupMenu2): which items it shows and enables, and the
// two actions that change records on the server: delete (DeleteRecords, n)
// and protect (SetKeepRecord, r).
//
// How: PopupEnabling is a pure table over the grid's state and the user's
// rights. Delete asks with texts 128/129 (one row) or 130/131 (several),
// Yes being the default button, sends the selected rows in selection order
// and removes them from the RecordsModel with their keep flags and TransCall
// texts; an emptied grid holds no records. Protect is driven by the
// checkable item itself: Qt has already toggled it when it fires, so the new
// tick is read, never inverted a second time. Both run on the main thread
// and send through the RequestSender the main window binds; nothing is
// locked while a request is on its way. Without the right, nothing is sent.
#pragma once

#include <QAction>
#include <QWidget>

#include <functional>
#include <string>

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

// Removes the selected rows (their side data with them); the rest keep their
// order, sort levels and played marks. The selection is emptied.
void RemoveSelectedRows(RecordsModel& model);

// Asks (a modal question on `parent`), then, on Yes and with the right, sends
// DeleteRecords and removes the rows. True when rows were deleted.
bool DeleteSelectedRecords(QWidget* parent, RecordsModel& model, const RecordRights& rights,
                           RequestSender& sender, const TextOf& text);

// The keep flag of `row` set to `keep`, the row staying selected.
void SetRowKeep(RecordsModel& model, int row, bool keep);

// The protect item fired: `protectItem` already shows the new tick. Sends
// SetKeepRecord for `currentRow` and records the flag; without the right, or
// without a current record, the tick goes back and nothing is sent.
bool ProtectRecord(QAction& protectItem, RecordsModel& model, int currentRow, const RecordRights& rights,
                   RequestSender& sender);

}  // namespace qvconsole
