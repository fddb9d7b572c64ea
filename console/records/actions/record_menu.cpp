#include "console/records/actions/record_menu.h"

#include <QMessageBox>
#include <QPointer>

#include <algorithm>

#include "common/language_table.h"

namespace qvconsole {

std::string BuiltInText(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= qv::kLanguageTextCount) return {};
    return std::string(qv::kBuiltInTexts[static_cast<std::size_t>(index)]);
}

int PopupItemText(PopupItem item) {
    static constexpr int kTexts[kPopupItemCount] = {165, 96, 97, 98, 99, 100, 101, 151};
    return kTexts[item];
}

namespace {

bool Blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

PopupState PopupEnabling(const RecordsModel& model, const RecordRights& rights, int currentRow) {
    PopupState s;
    const bool report = model.layout() == RecordsModel::Layout::Report;
    for (int i = 0; i < kPopupItemCount; ++i) s.visible[i] = !report;
    s.visible[kItemExport] = true;
    s.enabled[kItemExport] = model.HoldsRecords() && !Blank(model.Row(0).cells[0]);
    if (report) return s;

    const std::size_t selected = model.SelectedRows().size();
    const bool mayDelete = rights.deleteRight || rights.isAdministrator;
    if (selected == 1) {
        for (PopupItem item : {kItemBuiltInPlay, kItemShellPlay, kItemOpenWith, kItemSaveAs}) s.enabled[item] = true;
        s.enabled[kItemDelete] = mayDelete;
        s.enabled[kItemProtect] = rights.settingsRight || rights.isAdministrator;
        s.protectChecked = currentRow >= 0 && currentRow < model.rowCount() && model.HoldsRecords() &&
                           model.Row(currentRow).keep;
    } else {
        s.enabled[kItemSaveAs] = selected >= 2;
        s.enabled[kItemDelete] = selected >= 2 && mayDelete;
    }
    s.enabled[kItemFind] = model.Rows().size() >= 2;
    return s;
}

Confirmation DeleteConfirmation(std::size_t selectedCount) {
    return selectedCount == 1 ? Confirmation{128, 129} : Confirmation{130, 131};
}

RecordKey KeyOf(const RecordRow& row) {
    return {row.cells[kLineColumn], row.cells[kDateColumn], row.cells[kTimeColumn], row.cells[kNumberColumn],
            row.cells[kCallerColumn]};
}

void RemoveRecords(RecordsModel& model, const std::vector<RecordKey>& keys) {
    if (model.layout() != RecordsModel::Layout::Records) return;
    std::vector<int> gone;
    for (int r = 0; r < model.rowCount(); ++r)
        if (std::find(keys.begin(), keys.end(), KeyOf(model.Row(r))) != keys.end()) gone.push_back(r);
    model.RemoveRecordRows(std::move(gone));
}

bool DeleteSelectedRecords(QWidget* parent, RecordsModel& model, const RecordRights& rights, RequestQueue& queue,
                           const TextOf& text, std::function<void()> removed) {
    if (model.layout() != RecordsModel::Layout::Records || model.SelectedRows().empty()) return false;
    const Confirmation ask = DeleteConfirmation(model.SelectedRows().size());
    const auto answer = QMessageBox::question(parent, QString::fromStdString(text(ask.caption)),
                                              QString::fromStdString(text(ask.text)),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) return false;
    if (!rights.deleteRight && !rights.isAdministrator) return false;
    // The question was modal: a push may have changed the rows meanwhile.
    if (model.layout() != RecordsModel::Layout::Records || model.SelectedRows().empty()) return false;
    std::vector<const RecordRow*> rows;
    std::vector<RecordKey> keys;
    for (int r : model.SelectedRows()) {
        rows.push_back(&model.Row(r));
        keys.push_back(KeyOf(model.Row(r)));
    }
    queue.Queue(DeleteRecordsRequest(rows), [grid = QPointer<RecordsModel>(&model), keys = std::move(keys),
                                             removed = std::move(removed)](bool sent) {
        if (!sent || !grid) return;  // the rows stay in the grid
        RemoveRecords(*grid, keys);
        if (removed) removed();
    });
    return true;
}

bool ProtectRecord(QAction& protectItem, RecordsModel& model, int currentRow, const RecordRights& rights,
                   RequestQueue& queue) {
    const bool keep = protectItem.isChecked();
    const bool valid = currentRow >= 0 && static_cast<std::size_t>(currentRow) < model.Rows().size() &&
                       model.layout() == RecordsModel::Layout::Records;
    if (!valid || (!rights.settingsRight && !rights.isAdministrator)) {
        protectItem.setChecked(!keep);
        return false;
    }
    const RecordRow& row = model.Row(currentRow);
    queue.Queue(SetKeepRecordRequest(row, keep), [grid = QPointer<RecordsModel>(&model), key = KeyOf(row),
                                                  item = QPointer<QAction>(&protectItem), keep](bool sent) {
        if (!sent) {
            // The popup sets the tick from the row each time it opens; until
            // then the item shows what the server keeps.
            if (item && item->isChecked() == keep) item->setChecked(!keep);
            return;
        }
        if (!grid || grid->layout() != RecordsModel::Layout::Records) return;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (KeyOf(grid->Row(r)) == key) grid->SetKeep(r, keep);
    });
    return true;
}

}  // namespace qvconsole
