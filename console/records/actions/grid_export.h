// What the records grid shows, written out: a spreadsheet (.xlsx through
// libxlsxwriter) and a printed page (QPrinter).
//
// Spreadsheet: records as seven columns (the comment is left out) under the
// fixed headers "ЛИНИЯ" … "ОПР. НОМЕР" with widths 7, 10, 10, 10, 13, 15, 14,
// or a report's seven columns under the grid's headers with widths 7, 7, 15,
// 7, 15, 7, 15. Every column is text-formatted ("@") and left-aligned, so
// numbers keep their leading zeros; grid rows start at sheet row 2. The
// workbook is written in constant-memory mode, row by row. ".xlsx" is
// appended to a name whose extension is not exactly ".xlsx".
//
// Printing: the grid's columns and rows as one table, headers repeated, in
// the order the grid shows them, to a QPrinter the operator chose (or a PDF
// file for tests).
#pragma once

#include <QPrinter>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "console/records/grid/records_model.h"
#include "platform/result.h"

namespace qvconsole {

std::string ExportFileName(const std::string& chosen);

// The table an export writes: headers, column widths and rows of texts.
struct ExportTable {
    std::vector<std::string> headers;
    std::vector<double> widths;
    std::vector<std::vector<std::string>> rows;
};
ExportTable ExportTableOf(const RecordsModel& model);

qv::Status WriteXlsx(const std::string& file, const ExportTable& table);

// The grid as HTML for printing (the window caption as its title).
QString PrintHtml(const RecordsModel& model, const QString& title);
void PrintGrid(QPrinter& printer, const RecordsModel& model, const QString& title);
// Ctrl+P: the print dialog on `parent`, then the grid to the chosen printer.
bool PrintGridWithDialog(QWidget* parent, const RecordsModel& model, const QString& title);
// Binds Ctrl+P on `window` to PrintGridWithDialog of `model`, titled with the
// window's caption at the time.
void InstallPrintShortcut(QWidget* window, const RecordsModel& model);

// The grid into `chosen` (".xlsx" added as ExportFileName says); a failed
// write shows text 166 on `parent`. False when it failed.
bool ExportGrid(QWidget* parent, const RecordsModel& model, const std::string& chosen,
                const std::function<std::string(int)>& text);
// "Экспорт в Excel...": the save dialog (filter "*.xlsx") on `parent`, then
// ExportGrid. False when cancelled or failed.
bool ExportGridWithDialog(QWidget* parent, const RecordsModel& model, const std::function<std::string(int)>& text);

}  // namespace qvconsole
