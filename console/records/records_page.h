// The records page of the main window: the records grid `Rec` (RecordsView
// over a RecordsModel), the query dialog TForm3, the find dialog, the grid's
// popup and the intake of what the server sends for the grid. Queries,
// comments, delete and protect go through the console's ordered request
// queue and the grid follows their outcome; results are parsed on the push
// listener's thread and swapped in on the main thread. Every wait ends with
// the previous rows kept. All grid state lives on the main thread; no lock.
// The rules in full: docs/console.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "console/records/actions/record_playback.h"
#include "console/records/actions/records_popup.h"
#include "console/records/actions/traffic_report.h"
#include "console/records/grid/open_query.h"
#include "console/records/grid/records_model.h"
#include "console/records/grid/records_view.h"
#include "console/records/grid/result_rows.h"
#include "console/records/push_messages.h"
#include "platform/net/connection.h"

namespace qvconsole {

class MainWindow;
class RecordsFindDialog;
class TForm3;
class QueueRequestSender;

// The grid's record from a CallInfoPush as the listener read it (texts
// already UTF-8).
NewRecord NewRecordOf(const CallInfoEvent& event);

class RecordsPage : public QWidget {
    Q_OBJECT
public:
    explicit RecordsPage(MainWindow& window);
    ~RecordsPage() override;

    RecordsModel* model() const { return model_; }
    RecordsView* view() const { return view_; }
    TForm3* queryDialog() const { return queryDialog_; }
    RecordsFindDialog* findDialog() const { return findDialog_; }
    RecordsPopup* popup() const { return popup_; }
    // The play and save actions, with the server and download folder of now.
    RecordPlayback& playback();
    TForm7* reportDialog() const { return form7_; }
    ReportRequest* reportRequest() const { return report_; }
    const OpenQuery& openQuery() const { return openQuery_; }
    const RecordsQueryState& queryState() const { return state_; }

    // How long a sent query waits for its result connection (tests shorten it).
    void SetResultWait(std::chrono::milliseconds wait) { resultWait_ = wait; }

    // Label6Click: the dialog, prepared from the open query.
    void NewQuery();
    // Label7Click: the grid again, when there is a result to show.
    void ShowOpenResult();
    // The find dialog (popup item N12).
    void OpenFind();
    // Label3Click: the report dialog, not blocking; OK asks for the report.
    void OpenReport();
    // The logged-in user's rights as the popup's table takes them.
    RecordRights Rights() const;

    // From the push listener's thread: one records result stream.
    void ReadResult(qv::platform::Connection& connection);
    // On the main thread: a pushed new record.
    void AddPushedRecord(const CallInfoEvent& event);

signals:
    // The page wants to be on show (a query was sent, the open result).
    void showRequested();

private:
    void ApplyTexts();
    void SendQuery();
    void ResultStarted(std::uint64_t query);
    void ResultProgress(const RecordsResultParser::Events& events);
    void ResultArrived(RecordsResult result);
    void WaitFailed(const std::string& why);
    void SendComment(const QByteArray& request);
    void BuildPopup();
    void PreparePopup();
    void AskReport();
    void ReportArrived(const ReportReply& reply);
    ServerAddress Server() const;
    TextOf Texts() const;
    std::string Text(int index) const;

    MainWindow& window_;
    RecordsModel* model_;
    RecordsView* view_;
    TForm3* queryDialog_;
    RecordsFindDialog* findDialog_;
    RecordsPopup* popup_;
    RecordPlayback* playback_;
    std::unique_ptr<QueueRequestSender> sender_;
    TForm7* form7_;
    ReportRequest* report_;
    int reportKind_ = 0;
    OpenQuery openQuery_;
    RecordsQueryState state_;
    QTimer resultTimer_;  // the wait for the result connection
    std::chrono::milliseconds resultWait_ = kResultConnectionWait;
    std::uint64_t query_ = 0;  // queries sent; a late answer of an older one is not waited for
    bool resultStarted_ = false;
    bool datesSet_ = false;
};

}  // namespace qvconsole
