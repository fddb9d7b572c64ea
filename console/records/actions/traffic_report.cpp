#include "console/records/actions/traffic_report.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QVBoxLayout>

#include "common/protocol_io.h"
#include "console/records/actions/background_job.h"
#include "platform/net/connection.h"

namespace qvconsole {

ReportReply FetchTrafficReport(const ServerAddress& server, const std::string& request,
                               std::chrono::milliseconds readTimeout) {
    ReportReply reply;
    auto connection = qv::platform::Connection::Connect(server.host, server.port, kFetchConnectTimeout);
    if (!connection) {
        reply.error = connection.error().message;
        return reply;
    }
    if (auto set = connection->SetTimeouts(readTimeout, readTimeout); !set) {
        reply.error = set.error().message;
        return reply;
    }
    if (auto sent = connection->WriteAll(request); !sent) {
        reply.error = sent.error().message;
        return reply;
    }
    auto count = qv::ReadIntField(*connection, 10);
    if (!count) {
        reply.error = "число строк отчёта не получено: " + count.error().message;
        return reply;
    }
    if (*count < 0 || *count > kReportMaxRows) {
        reply.error = "неверное число строк отчёта: " + std::to_string(*count);
        return reply;
    }
    for (int r = 0; r < *count; ++r) {
        std::array<std::string, kReportColumns> row;
        for (int c = 0; c < kReportColumns; ++c) {
            auto field = qv::ReadField(*connection, kReportFieldWidth);
            if (!field) {
                reply.error = "отчёт оборван после " + std::to_string(r) + " строк: " + field.error().message;
                return reply;
            }
            row[static_cast<std::size_t>(c)] = std::move(*field);
        }
        reply.rows.push_back(std::move(row));
    }
    reply.complete = true;
    return reply;
}

std::string ReportCaption(const std::string& firstDay, const std::string& lastDay, const TextOf& text) {
    return "QVConsole - " + text(167) + " " + firstDay + " - " + lastDay;
}

std::vector<std::string> ReportHeaders(int kind, const TextOf& text) {
    std::vector<std::string> headers{kind == 1 ? "CO" : "EXT"};
    for (int t = 157; t <= 162; ++t) headers.push_back(text(t));
    return headers;
}

bool ShowReport(QWidget* parent, RecordsView& view, const ReportReply& reply, int kind, const TextOf& text) {
    std::vector<RecordRow> rows;
    for (const auto& fields : reply.rows) {
        RecordRow row;
        std::copy(fields.begin(), fields.end(), row.cells.begin());
        rows.push_back(std::move(row));
    }
    if (rows.empty()) rows.emplace_back();  // the headers over one blank row
    view.records()->FillReport(std::move(rows), ReportHeaders(kind, text));
    static constexpr int kWidths[kReportColumns] = {65, 65, 95, 70, 95, 70, 95};
    for (int c = 0; c < kReportColumns; ++c) view.setColumnWidth(c, kWidths[c]);
    if (!reply.complete)
        QMessageBox::warning(parent, QString::fromStdString(text(166)), QString::fromStdString(text(145)));
    return reply.complete;
}

ReportRequest::ReportRequest(QObject* parent) : QObject(parent) {}

ReportRequest::~ReportRequest() { FinishBackgroundJob(thread_); }

bool ReportRequest::Start(const ServerAddress& server, std::string request, std::chrono::milliseconds readTimeout) {
    return StartBackgroundJob<ReportReply>(
        this, thread_, [server, request = std::move(request), readTimeout] {
            return FetchTrafficReport(server, request, readTimeout);
        },
        [this](ReportReply&& reply) { emit finished(reply); });
}

TForm7::TForm7(const TextOf& text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm7"));
    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    Date1 = new QDateEdit(QDate::currentDate(), this);
    Date2 = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit* d : {Date1, Date2}) {
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setCalendarPopup(true);
    }
    ComboBox1 = new QComboBox(this);
    Button1 = new QPushButton(this);
    Button2 = new QPushButton(this);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Date1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Date2, 1, 1);
    grid->addWidget(ComboBox1, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    ApplyTexts(text);
    // As wide as the original dialog; as tall as its controls need (the
    // height it had was for a background picture this console does not
    // have, and left an empty band over the buttons).
    resize(242, sizeHint().height());
}

void TForm7::ApplyTexts(const TextOf& text) {
    setWindowTitle(QString::fromStdString(text(163)));
    Label1->setText(QString::fromStdString(text(76)));
    Label2->setText(QString::fromStdString(text(77)));
    const int index = ComboBox1->currentIndex();
    ComboBox1->clear();
    ComboBox1->addItem(QString::fromStdString(text(153)));
    ComboBox1->addItem(QString::fromStdString(text(154)));
    ComboBox1->setCurrentIndex(index < 0 ? 0 : index);
    Button1->setText(QString::fromStdString(text(155)));
    Button2->setText(QString::fromStdString(text(156)));
}

std::string TForm7::FirstDay() const { return Date1->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString(); }
std::string TForm7::LastDay() const { return Date2->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString(); }
int TForm7::Kind() const { return ComboBox1->currentIndex() == 1 ? 1 : 0; }
std::string TForm7::Request() const { return TrafficReportRequest(FirstDay(), LastDay(), Kind()); }

}  // namespace qvconsole
