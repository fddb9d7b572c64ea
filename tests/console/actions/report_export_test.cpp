// The traffic report from a Records.db fixture through the server's own
// totals and reply writer, its failures, the spreadsheet export read back by
// openpyxl, and the grid printed to PDF and read back by poppler.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/calls_table.h"
#include "common/protocol_field.h"
#include "console/records/actions/grid_export.h"
#include "console/records/actions/traffic_report.h"
#include "server/console/records/traffic_totals.h"
#include "tests/console/actions/fake_server.h"
#include "tests/console/actions/test_support.h"

namespace qvconsole {
namespace {

using namespace std::chrono_literals;

void Shot(QWidget& widget, const QString& name) {
    {
        const char* dir = QV_SCREENSHOT_DIR;
        QDir().mkpath(dir);
        EXPECT_TRUE(widget.grab().save(QString(dir) + "/" + name));
    }
}

// Closes the next message box and remembers its text.
struct BoxWatch {
    QString text;
    void Arm() {
        QTimer::singleShot(0, [this] { Close(); });
    }
    void Close() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this] { Close(); });
            return;
        }
        text = box->text();
        box->accept();
    }
};

std::vector<qv::CallRow> Calls() {
    auto call = [](std::string co, std::string date, std::string time, std::string length, std::string ext,
                   std::string number) {
        qv::CallRow row;
        row.co = std::move(co);
        row.date = std::move(date);
        row.time = std::move(time);
        row.length = std::move(length);
        row.ext = std::move(ext);
        row.number = std::move(number);
        return row;
    };
    return {call("Линия 1", "20240102", "10:00:00", "00:01:05", "101", "<-0123"),
            call("Линия 1", "20240102", "11:00:00", "00:02:00", "102", "->0456"),
            call("Линия 2", "20240103", "12:00:00", "00:00:30", "101", "->0789"),
            call("Линия 2", "20240105", "12:00:00", "00:00:30", "101", "->0789")};  // outside the range
}

ReportReply RunReport(const ServerAddress& server, const std::string& request) {
    ReportRequest report;
    QSignalSpy done(&report, &ReportRequest::finished);
    EXPECT_TRUE(report.Start(server, request));
    EXPECT_TRUE(done.wait(60000));
    return done.isEmpty() ? ReportReply{} : done.front().at(0).value<ReportReply>();
}

TEST(TrafficReport, ExtAndCoReportsOfARecordsDbShowTheServersTotals) {
    QTemporaryDir dir;
    const std::filesystem::path db = dir.filePath("Records.db").toStdString();
    {
        auto table = qv::CallsTable::Open(db, qv::CallsTable::OpenMode::Create);
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->InsertAll(Calls()));
    }
    auto table = qv::CallsTable::Open(db, qv::CallsTable::OpenMode::ReadOnly);
    ASSERT_TRUE(table);
    auto rows = table->SelectDays("20240102", "20240103");
    ASSERT_TRUE(rows);

    TForm7 form(BuiltInText);
    form.Date1->setDate(QDate(2024, 1, 2));
    form.Date2->setDate(QDate(2024, 1, 3));
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        const auto totals = qvhttp::SumTraffic(*rows, kind == 0, {});
        ASSERT_FALSE(totals.empty());
        test::FakeServer server;
        server.SetReport(qvhttp::TrafficReportBytes(totals));
        form.ComboBox1->setCurrentIndex(kind);
        const ReportReply reply = RunReport({"127.0.0.1", server.port()}, form.Request());
        ASSERT_TRUE(reply.complete) << reply.error;
        const std::string request = server.Requests().at(0);
        EXPECT_EQ(qv::FieldText(request.substr(2, 30)), "02.01.2024");
        EXPECT_EQ(qv::FieldText(request.substr(32, 30)), "03.01.2024");
        EXPECT_EQ(request.substr(62, 1), kind == 0 ? "0" : "1");

        RecordsModel model;
        RecordsView view(&model);
        view.resize(700, 300);
        EXPECT_TRUE(ShowReport(nullptr, view, reply, kind, BuiltInText));
        ASSERT_EQ(model.rowCount(), static_cast<int>(totals.size()));
        EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), kind == 0 ? "EXT" : "CO");
        for (int c = 1; c < 7; ++c)
            EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString().toStdString(), BuiltInText(156 + c));
        for (std::size_t r = 0; r < totals.size(); ++r) {
            const auto& t = totals[r];
            EXPECT_EQ(model.Row(static_cast<int>(r)).cells[0], t.name);
            EXPECT_EQ(model.Row(static_cast<int>(r)).cells[1], std::to_string(t.incomingCount));
            EXPECT_EQ(model.Row(static_cast<int>(r)).cells[3], std::to_string(t.outgoingCount));
            EXPECT_EQ(model.Row(static_cast<int>(r)).cells[5], std::to_string(t.incomingCount + t.outgoingCount));
        }
        const int widths[] = {65, 65, 95, 70, 95, 70, 95};
        for (int c = 0; c < 7; ++c) EXPECT_EQ(view.columnWidth(c), widths[c]);
        if (kind == 0) {
            EXPECT_EQ(model.Row(0).cells[0], "101");
            view.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
            Shot(view, "report_grid.png");
        }
    }
    EXPECT_EQ(ReportCaption(form.FirstDay(), form.LastDay(), BuiltInText),
              "QVConsole - отчет за 02.01.2024 - 03.01.2024");
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    Shot(form, "report_dialog.png");
    EXPECT_EQ(form.windowTitle().toStdString(), BuiltInText(163));
    EXPECT_EQ(form.ComboBox1->itemText(1).toStdString(), BuiltInText(154));
}

TEST(TrafficReport, ABrokenOffOrUnreachableServerShowsText145OverTheRowsSoFar) {
    qvhttp::TrafficTotals one{"101", 1, 65, 2, 30};
    std::string bytes = qvhttp::TrafficReportBytes({one, one, one});
    test::FakeServer server;
    server.SetReport(bytes.substr(0, 10 + 7 * 20 + 25));  // one row and a piece
    ReportReply reply = RunReport({"127.0.0.1", server.port()}, TrafficReportRequest("02.01.2024", "03.01.2024", 0));
    EXPECT_FALSE(reply.complete);
    ASSERT_EQ(reply.rows.size(), 1u);
    RecordsModel model;
    RecordsView view(&model);
    BoxWatch box;
    box.Arm();
    EXPECT_FALSE(ShowReport(nullptr, view, reply, 0, BuiltInText));
    EXPECT_EQ(box.text.toStdString(), BuiltInText(145));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Row(0).cells[0], "101");

    reply = RunReport({"127.0.0.1", test::ClosedPort()}, TrafficReportRequest("02.01.2024", "03.01.2024", 1));
    EXPECT_FALSE(reply.complete);
    box.Arm();
    EXPECT_FALSE(ShowReport(nullptr, view, reply, 1, BuiltInText));
    EXPECT_EQ(box.text.toStdString(), BuiltInText(145));
    EXPECT_EQ(model.rowCount(), 1);  // the headers over one blank row
    EXPECT_EQ(model.Row(0).cells[0], "");
}

TEST(TrafficReport, AnEmptyReportShowsTheHeadersOverOneBlankRow) {
    test::FakeServer server;
    server.SetReport(qvhttp::TrafficReportBytes({}));
    const ReportReply reply = RunReport({"127.0.0.1", server.port()}, TrafficReportRequest("01.01.2024", "01.01.2024", 0));
    EXPECT_TRUE(reply.complete);
    RecordsModel model;
    RecordsView view(&model);
    EXPECT_TRUE(ShowReport(nullptr, view, reply, 0, BuiltInText));
    EXPECT_EQ(model.columnCount(), 7);
    ASSERT_EQ(model.rowCount(), 1);
    for (const auto& cell : model.Row(0).cells) EXPECT_EQ(cell, "");
}

RecordsModel* RecordsWithComment(RecordsModel& model) {
    RecordsResult result;
    RecordRow row;
    row.cells = {"Линия 1", "02.01.2024", "10:15:30", "00:01:05", "0101", "00123", "007", "тайный комментарий"};
    result.rows.push_back(row);
    row.cells = {"Линия 2", "03.01.2024", "11:00:00", "00:00:30", "", "0456", "", "второй"};
    result.rows.push_back(row);
    model.Fill(std::move(result));
    return &model;
}

// The workbook as openpyxl reads it: per row the values, and per cell of
// row 2 its number format and horizontal alignment.
QString ReadBack(const QString& file) {
    QProcess python;
    python.start("/usr/bin/python3", {"-c", R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(len(wb.worksheets), ws.max_column, ws.max_row)
for row in ws.iter_rows(values_only=True):
    print("|".join("" if v is None else str(v) for v in row))
for c in ws[2]:
    print(c.number_format, c.alignment.horizontal, type(c.value).__name__)
print([int(ws.column_dimensions[l].width) for l in "ABCDEFG"])
)", file});
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAllStandardOutput()) + QString::fromUtf8(python.readAllStandardError());
}

TEST(SpreadsheetExport, RecordsAreSevenTextColumnsUnderTheFixedHeadersWithoutTheComment) {
    RecordsModel model;
    RecordsWithComment(model);
    QTemporaryDir dir;
    const std::string file = ExportFileName(dir.filePath("calls").toStdString());
    ASSERT_TRUE(WriteXlsx(file, ExportTableOf(model)));
    const QString back = ReadBack(QString::fromStdString(file));
    EXPECT_EQ(back.toStdString(),
              "1 7 3\n"
              "ЛИНИЯ|ДАТА|ВРЕМЯ|ДЛИННА|ВН. НОМЕР|НАБР. НОМЕР|ОПР. НОМЕР\n"
              "Линия 1|02.01.2024|10:15:30|00:01:05|0101|00123|007\n"
              "Линия 2|03.01.2024|11:00:00|00:00:30||0456|\n"
              "@ left str\n@ left str\n@ left str\n@ left str\n@ left str\n@ left str\n@ left str\n"
              "[7, 10, 10, 10, 13, 15, 14]\n");
    EXPECT_FALSE(back.contains("комментарий"));
}

TEST(SpreadsheetExport, AReportKeepsItsSevenColumnsAndHeaders) {
    RecordsModel model;
    RecordRow row;
    row.cells = {"0101", "2", "00:01:05", "1", "00:00:30", "3", "00:01:35", ""};
    model.FillReport({row}, ReportHeaders(1, BuiltInText));
    QTemporaryDir dir;
    const std::string file = ExportFileName(dir.filePath("report.xlsx").toStdString());
    EXPECT_EQ(file, dir.filePath("report.xlsx").toStdString());
    ASSERT_TRUE(WriteXlsx(file, ExportTableOf(model)));
    const QStringList lines = ReadBack(QString::fromStdString(file)).split('\n');
    ASSERT_GE(lines.size(), 11);
    EXPECT_EQ(lines[0], "1 7 2");
    EXPECT_EQ(lines[1], "CO|Вх.|Длительность|Исх.|Длительность|Все|Длительность");
    EXPECT_EQ(lines[2], "0101|2|00:01:05|1|00:00:30|3|00:01:35");
    EXPECT_EQ(lines[3], "@ left str");
    EXPECT_EQ(lines[10], "[7, 7, 15, 7, 15, 7, 15]");
}

TEST(SpreadsheetExport, FileNamesAndAFailedWrite) {
    const std::pair<const char*, const char*> names[] = {
        {"/t/a", "/t/a.xlsx"}, {"/t/a.xlsx", "/t/a.xlsx"}, {"/t/a.xls", "/t/a.xls.xlsx"}, {"/t/a.XLSX", "/t/a.XLSX.xlsx"}};
    for (const auto& [in, out] : names) EXPECT_EQ(ExportFileName(in), out);
    RecordsModel model;
    RecordsWithComment(model);
    QTemporaryDir dir;
    EXPECT_FALSE(WriteXlsx(dir.filePath("no/such/folder/x.xlsx").toStdString(), ExportTableOf(model)));
    BoxWatch box;
    box.Arm();
    EXPECT_FALSE(ExportGrid(nullptr, model, dir.filePath("no/such/folder/x").toStdString(), BuiltInText));
    EXPECT_EQ(box.text.toStdString(), BuiltInText(166));
    EXPECT_TRUE(ExportGrid(nullptr, model, dir.filePath("x").toStdString(), BuiltInText));
    EXPECT_TRUE(QFile::exists(dir.filePath("x.xlsx")));
}

TEST(Printing, TheReportPrintedToPdfShowsItsRows) {
    RecordsModel model;
    RecordRow a, b;
    a.cells = {"101", "2", "00:01:05", "1", "00:00:30", "3", "00:01:35", ""};
    b.cells = {"0102", "0", "00:00:00", "4", "00:04:00", "4", "00:04:00", ""};
    model.FillReport({a, b}, ReportHeaders(0, BuiltInText));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    PrintGrid(printer, model, QString::fromStdString(ReportCaption("02.01.2024", "03.01.2024", BuiltInText)));
    ASSERT_TRUE(QFile::exists(pdf));

    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString shown = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(shown.contains("QVConsole - отчет за 02.01.2024 - 03.01.2024")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("EXT")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Длительность"));
    QStringList lines;
    for (const QString& line : shown.split('\n')) lines << line.simplified();
    EXPECT_TRUE(lines.contains("101 2 00:01:05 1 00:00:30 3 00:01:35")) << shown.toStdString();
    EXPECT_TRUE(lines.contains("0102 0 00:00:00 4 00:04:00 4 00:04:00")) << shown.toStdString();

    QProcess render;
    const QString png = dir.filePath("page");
    render.start("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", pdf, png});
    ASSERT_TRUE(render.waitForFinished(60000));
    QImage page;
    for (const QString& candidate : QDir(dir.path()).entryList({"page*.png"})) page.load(dir.filePath(candidate));
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200);  // text and the table's lines
    {
        const char* shots = QV_SCREENSHOT_DIR;
        QDir().mkpath(shots);
        EXPECT_TRUE(page.save(QString(shots) + "/report_printed.png"));
    }
}

}  // namespace
}  // namespace qvconsole
