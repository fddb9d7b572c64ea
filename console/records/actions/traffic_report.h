// The traffic report: the dialog TForm7 that asks for it, the TrafficReport
// request (z) on a connection of its own, and the report shown in the
// records grid.
//
// How: ReportRequest sends "z" with the two days and the kind and reads the
// count (10) and count × 7 fields of 20 bytes on a thread of its own, every
// read waiting at most 30 s; the reply comes back on the owner's thread.
// A server that cannot be reached, or that breaks off, gives the rows read so
// far and complete = false: ShowReport then shows them with text 145 over
// them, so a failure never looks like a report without calls. The grid takes
// the report layout: headers "EXT" or "CO" and texts 157 to 162, widths 65,
// 65, 95, 70, 95, 70, 95; a report without rows is one blank row.
#pragma once

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "console/records/actions/record_fetch.h"
#include "console/records/actions/record_menu.h"
#include "console/records/grid/records_view.h"

namespace qvconsole {

inline constexpr std::chrono::milliseconds kReportReadTimeout{30000};
inline constexpr int kReportColumns = 7;
inline constexpr int kReportFieldWidth = 20;
inline constexpr int kReportMaxRows = 1'000'000;

struct ReportReply {
    std::vector<std::array<std::string, kReportColumns>> rows;
    bool complete = false;
    std::string error;
};

// Reads a TrafficReport reply for `request` (TrafficReportRequest).
ReportReply FetchTrafficReport(const ServerAddress& server, const std::string& request,
                               std::chrono::milliseconds readTimeout = kReportReadTimeout);

// "QVConsole - отчет за d1 - d2" (text 167 of the current language).
std::string ReportCaption(const std::string& firstDay, const std::string& lastDay, const TextOf& text);
// The report's seven headers; kind 0 per internal number ("EXT"), 1 per line ("CO").
std::vector<std::string> ReportHeaders(int kind, const TextOf& text);

// Puts `reply` into the grid in the report layout; shows text 145 on
// `parent` when the reply is not complete. Returns reply.complete.
bool ShowReport(QWidget* parent, RecordsView& view, const ReportReply& reply, int kind, const TextOf& text);

class ReportRequest : public QObject {
    Q_OBJECT
public:
    explicit ReportRequest(QObject* parent = nullptr);
    ~ReportRequest() override;
    bool Start(const ServerAddress& server, std::string request,
               std::chrono::milliseconds readTimeout = kReportReadTimeout);
    bool running() const { return thread_ != nullptr; }
signals:
    void finished(const qvconsole::ReportReply& reply);

private:
    QThread* thread_ = nullptr;
};

// The report dialog.
class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(const TextOf& text, QWidget* parent = nullptr);
    // Recaptions from the current language.
    void ApplyTexts(const TextOf& text);
    // The dates as "dd.mm.yyyy".
    std::string FirstDay() const;
    std::string LastDay() const;
    int Kind() const;  // ComboBox1's index
    std::string Request() const;

    QLabel* Label1;
    QDateEdit* Date1;
    QLabel* Label2;
    QDateEdit* Date2;
    QComboBox* ComboBox1;
    QPushButton* Button1;
    QPushButton* Button2;
};

}  // namespace qvconsole
