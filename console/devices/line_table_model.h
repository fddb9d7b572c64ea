// The line table as a Qt model over the main window's LineTable: columns
// ON-LINE (the listening switch text), line name, port, EXT and the number
// column, headers from the language in use. Enabled lines are black, the
// others grey; busy rows have the background red 170, green 235, blue 170
// (column 0 excepted). With no recorder the table shows four blank rows.
#pragma once

#include <QAbstractTableModel>

#include "console/records/line_table.h"
#include "console/records/text_registry.h"

namespace qvconsole {

inline constexpr int kLineTableColumns = 5;

class LineTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    LineTableModel(const LineTable& lines, const TextRegistry& texts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Reload();
    void RowsChanged(const std::vector<int>& rows);
    void Retext();
    void SetNoDevices(bool none);

private:
    const LineTable& lines_;
    const TextRegistry& texts_;
    bool noDevices_ = false;
};

}  // namespace qvconsole
