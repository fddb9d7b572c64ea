#include "console/records/actions/grid_export.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QShortcut>
#include <QTextDocument>

#include <filesystem>

#include <xlsxwriter.h>

namespace qvconsole {

std::string ExportFileName(const std::string& chosen) {
    if (std::filesystem::path(chosen).extension() == ".xlsx") return chosen;
    return chosen + ".xlsx";
}

ExportTable ExportTableOf(const RecordsModel& model) {
    ExportTable t;
    const bool report = model.layout() == RecordsModel::Layout::Report;
    if (report) {
        for (int c = 0; c < 7; ++c)
            t.headers.push_back(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        t.widths = {7, 7, 15, 7, 15, 7, 15};
    } else {
        t.headers = {"ЛИНИЯ", "ДАТА", "ВРЕМЯ", "ДЛИННА", "ВН. НОМЕР", "НАБР. НОМЕР", "ОПР. НОМЕР"};
        t.widths = {7, 10, 10, 10, 13, 15, 14};
    }
    for (const RecordRow& row : model.Rows()) t.rows.emplace_back(row.cells.begin(), row.cells.begin() + 7);
    return t;
}

qv::Status WriteXlsx(const std::string& file, const ExportTable& table) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
    if (!workbook) return qv::Fail("книга " + file + " не создана");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    format_set_align(text, LXW_ALIGN_LEFT);
    for (std::size_t c = 0; c < table.headers.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        worksheet_set_column(sheet, col, col, c < table.widths.size() ? table.widths[c] : 10, text);
    }
    lxw_error error = LXW_NO_ERROR;
    auto put = [&](lxw_row_t r, std::size_t c, const std::string& value) {
        if (error != LXW_NO_ERROR) return;
        const auto col = static_cast<lxw_col_t>(c);
        error = value.empty() ? worksheet_write_blank(sheet, r, col, text)
                              : worksheet_write_string(sheet, r, col, value.c_str(), text);
    };
    for (std::size_t c = 0; c < table.headers.size(); ++c) put(0, c, table.headers[c]);
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        for (std::size_t c = 0; c < table.rows[r].size(); ++c)
            put(static_cast<lxw_row_t>(r + 1), c, table.rows[r][c]);
    const lxw_error closed = workbook_close(workbook);
    if (error != LXW_NO_ERROR) return qv::Fail(std::string("ячейка не записана: ") + lxw_strerror(error));
    if (closed != LXW_NO_ERROR) return qv::Fail("книга " + file + " не записана: " + lxw_strerror(closed));
    return {};
}

QString PrintHtml(const RecordsModel& model, const QString& title) {
    QString html = QStringLiteral("<html><body><h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">")
                       .arg(title.toHtmlEscaped());
    html += QStringLiteral("<thead><tr>");
    for (int c = 0; c < model.columnCount(); ++c)
        html += QStringLiteral("<th>%1</th>").arg(model.headerData(c, Qt::Horizontal).toString().toHtmlEscaped());
    html += QStringLiteral("</tr></thead><tbody>");
    for (int r = 0; r < model.rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < model.columnCount(); ++c)
            html += QStringLiteral("<td>%1</td>").arg(model.data(model.index(r, c)).toString().toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table></body></html>");
    return html;
}

void PrintGrid(QPrinter& printer, const RecordsModel& model, const QString& title) {
    QTextDocument document;
    document.setHtml(PrintHtml(model, title));
    document.print(&printer);
}

bool PrintGridWithDialog(QWidget* parent, const RecordsModel& model, const QString& title) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    PrintGrid(printer, model, title);
    return true;
}

void InstallPrintShortcut(QWidget* window, const RecordsModel& model) {
    auto* shortcut = new QShortcut(QKeySequence::Print, window);
    QObject::connect(shortcut, &QShortcut::activated, window,
                     [window, &model] { PrintGridWithDialog(window, model, window->windowTitle()); });
}

bool ExportGrid(QWidget* parent, const RecordsModel& model, const std::string& chosen,
                const std::function<std::string(int)>& text) {
    if (auto written = WriteXlsx(ExportFileName(chosen), ExportTableOf(model)); !written) {
        QMessageBox::warning(parent, QStringLiteral("QVConsole"), QString::fromStdString(text(166)));
        return false;
    }
    return true;
}

bool ExportGridWithDialog(QWidget* parent, const RecordsModel& model, const std::function<std::string(int)>& text) {
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), QString(), QStringLiteral("*.xlsx"));
    if (chosen.isEmpty()) return false;
    return ExportGrid(parent, model, chosen.toStdString(), text);
}

}  // namespace qvconsole
