#include "console/records/actions/record_menu.h"

#include <QMessageBox>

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

void RemoveSelectedRows(RecordsModel& model) {
    RecordsResult rest;
    rest.form = model.form();
    rest.rows.reserve(model.Rows().size());
    for (int r = 0; r < static_cast<int>(model.Rows().size()); ++r)
        if (!model.IsSelected(r)) rest.rows.push_back(model.Row(r));
    model.Fill(std::move(rest));
}

bool DeleteSelectedRecords(QWidget* parent, RecordsModel& model, const RecordRights& rights,
                           RequestSender& sender, const TextOf& text) {
    if (model.layout() != RecordsModel::Layout::Records || model.SelectedRows().empty()) return false;
    const Confirmation ask = DeleteConfirmation(model.SelectedRows().size());
    const auto answer = QMessageBox::question(parent, QString::fromStdString(text(ask.caption)),
                                              QString::fromStdString(text(ask.text)),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) return false;
    if (!rights.deleteRight && !rights.isAdministrator) return false;
    std::vector<const RecordRow*> rows;
    for (int r : model.SelectedRows()) rows.push_back(&model.Row(r));
    if (!sender.Send(DeleteRecordsRequest(rows))) return false;  // the rows stay in the grid
    RemoveSelectedRows(model);
    return true;
}

void SetRowKeep(RecordsModel& model, int row, bool keep) {
    if (row < 0 || static_cast<std::size_t>(row) >= model.Rows().size()) return;
    RecordsResult all;
    all.form = model.form();
    all.rows = model.Rows();
    all.rows[static_cast<std::size_t>(row)].keep = keep;
    const std::vector<int> selected = model.SelectedRows();
    model.Fill(std::move(all));
    for (std::size_t i = 0; i < selected.size(); ++i) model.SelectCell(selected[i], 0, i > 0);
}

bool ProtectRecord(QAction& protectItem, RecordsModel& model, int currentRow, const RecordRights& rights,
                   RequestSender& sender) {
    const bool keep = protectItem.isChecked();
    const bool valid = currentRow >= 0 && static_cast<std::size_t>(currentRow) < model.Rows().size() &&
                       model.layout() == RecordsModel::Layout::Records;
    if (!valid || (!rights.settingsRight && !rights.isAdministrator) ||
        !sender.Send(SetKeepRecordRequest(model.Row(currentRow), keep))) {
        protectItem.setChecked(!keep);
        return false;
    }
    SetRowKeep(model, currentRow, keep);
    return true;
}

}  // namespace qvconsole
