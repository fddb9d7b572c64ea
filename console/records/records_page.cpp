#include "console/records/records_page.h"

#include <QDate>
#include <QDateTime>
#include <QProgressBar>
#include <QVBoxLayout>

#include <array>
#include <cstdio>

#include "console/records/console_client.h"
#include "console/records/grid/query_dialog.h"
#include "console/records/grid/records_find.h"
#include "console/records/grid/result_intake.h"
#include "console/records/main_window.h"
#include "console/records/menu_link.h"
#include "console/records/message_box.h"
#include "console/records/progress_window.h"
#include "console/records/record_actions_binding.h"
#include "console/records/actions/grid_export.h"

namespace qvconsole {

namespace {

constexpr int kTextRecords = 107, kTextWait = 127, kTextFindFailed = 141, kTextConnectError = 145,
              kTextLoading = 164, kTextFirstHeader = 85;
constexpr const char* kCaption = "QVConsole";

QString Q(const std::string& text) { return QString::fromStdString(text); }

void Log(const std::string& line) {
    const std::string stamp = QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss").toStdString();
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), line.c_str());
}

}  // namespace

NewRecord NewRecordOf(const CallInfoEvent& event) {
    NewRecord r;
    r.deviceId = event.deviceId;
    r.lineNumber = event.line;
    r.line = event.lineName;
    r.date = event.date;
    r.time = event.time;
    r.length = event.length;
    r.number = event.dialled;
    r.extensions = event.internalNumbers;
    r.callerId = event.caller;
    r.extensionIndex = event.extensionIndex;
    r.sortKey = StampOf(event.date, event.time);
    return r;
}

RecordsPage::RecordsPage(MainWindow& window) : window_(window) {
    setObjectName("RecordsPage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    model_ = new RecordsModel(this);
    view_ = new RecordsView(model_, this);
    view_->setObjectName("Rec");
    layout->addWidget(view_);

    queryDialog_ = new TForm3(&window_);
    queryDialog_->SetDates(QDate::currentDate());
    connect(queryDialog_, &QDialog::accepted, this, &RecordsPage::SendQuery);

    findDialog_ = new RecordsFindDialog(view_, &window_);
    connect(findDialog_, &RecordsFindDialog::notFound, this, [this](const QString& pattern) {
        ShowMessage(findDialog_, FindFailedText(Text(kTextFindFailed), pattern));
    });

    playback_ = new RecordPlayback(&window_, *model_, Server(), window_.downloadFolder(), Texts(), this);
    sender_ = std::make_unique<QueueRequestSender>(
        window_.client(), [this] { return window_.serverHost(); }, &window_, Texts());
    BuildPopup();
    // A double click reaches the grid's cells only, never its header band.
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) playback().DoubleClick(index.row());
    });
    InstallPrintShortcut(&window_, *model_);

    form7_ = new TForm7(Texts(), &window_);
    form7_->setObjectName("TForm7");
    form7_->setWindowModality(Qt::WindowModal);
    connect(form7_, &QDialog::accepted, this, &RecordsPage::AskReport);
    report_ = new ReportRequest(this);
    connect(report_, &ReportRequest::finished, this, &RecordsPage::ReportArrived);

    connect(model_, &RecordsModel::commentCommitted, this,
            [this](int, const QByteArray& request) { SendComment(request); });

    resultTimer_.setSingleShot(true);
    connect(&resultTimer_, &QTimer::timeout, this, [this] {
        if (state_.queryPending && !resultStarted_)
            WaitFailed("no records result within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(resultWait_).count()) + " s");
    });

    window_.texts().Join(this, [this](const LanguageState&) { ApplyTexts(); });
    ApplyTexts();
}

RecordsPage::~RecordsPage() {
    // The window is going: an editor closed with the view sends nothing.
    disconnect(model_, nullptr, this, nullptr);
}

std::string RecordsPage::Text(int index) const { return window_.languages().Text(static_cast<std::size_t>(index)); }

void RecordsPage::ApplyTexts() {
    std::array<std::string, kRecordColumnCount> headers;
    for (int c = 0; c < kRecordColumnCount; ++c) headers[static_cast<std::size_t>(c)] = Text(kTextFirstHeader + c);
    model_->SetHeaderTexts(headers);
    queryDialog_->ApplyTexts([this](int i) { return Text(i); });
    popup_->ApplyTexts(Texts());
    form7_->ApplyTexts(Texts());
}

// --- The query ---------------------------------------------------------------

void RecordsPage::NewQuery() {
    queryDialog_->Prepare(openQuery_);
    queryDialog_->open();
}

void RecordsPage::SendQuery() {
    const QueryRequest request = queryDialog_->Request();
    ++query_;
    resultStarted_ = false;
    state_.QuerySent();
    if (window_.settings().useDatabase != 0) {
        ProgressWindow* progress = window_.progressWindow();
        progress->setWindowTitle(Q(Text(kTextLoading)));
        progress->bar()->setValue(0);
        progress->show();
    }
    model_->ResetForQuery();
    view_->SetRecordsLayout();
    view_->horizontalHeader()->viewport()->update();
    window_.menuItem("Label6")->setEnabled(false);
    window_.setWindowTitle(Q(WaitingCaption(Text(kTextWait))));

    ConsoleRequest send;
    send.host = window_.serverHost();
    send.bytes = QueryRecordsBytes(request);
    window_.client().Send(std::move(send), this, [this, query = query_](qv::Result<std::string> sent) {
        if (query != query_ || !state_.queryPending) return;
        if (!sent) {
            WaitFailed("the records query could not be sent: " + sent.error().message);
            return;
        }
        if (!resultStarted_) resultTimer_.start(resultWait_);
    });
    StoreOpenQuery(request, openQuery_);
    emit showRequested();
}

void RecordsPage::ShowOpenResult() {
    if (!state_.CanShowOpenResult()) return;
    window_.setWindowTitle(kCaption);
    emit showRequested();
    view_->setFocus();
}

// --- The result, read on the listener's thread --------------------------------

void RecordsPage::ReadResult(qv::platform::Connection& connection) {
    const std::string peer = connection.PeerAddress();
    PostToObject(this, [this] { ResultStarted(query_); });
    auto result = ReadRecordsResult(connection, kResultIdleTimeout, [this](const RecordsResultParser::Events& seen) {
        PostToObject(this, [this, seen] { ResultProgress(seen); });
    });
    if (!result) {
        PostToObject(this, [this, why = result.error().message + " (from " + peer + ")"] { WaitFailed(why); });
        return;
    }
    PostToObject(this, [this, rows = std::make_shared<RecordsResult>(std::move(*result))]() mutable {
        ResultArrived(std::move(*rows));
    });
}

void RecordsPage::ResultStarted(std::uint64_t query) {
    if (query != query_) return;
    resultStarted_ = true;
    resultTimer_.stop();
}

void RecordsPage::ResultProgress(const RecordsResultParser::Events& events) {
    ProgressWindow* progress = window_.progressWindow();
    if (events.progress) progress->bar()->setValue(*events.progress);
    if (events.progressDone) {
        progress->bar()->setValue(100);
        progress->hide();
    }
    if (events.rowsShown) {
        window_.setWindowTitle(Q(RowsCaption(*events.rowsShown, Text(kTextRecords), true)));
        window_.repaint();
    }
}

void RecordsPage::ResultArrived(RecordsResult result) {
    resultTimer_.stop();
    window_.progressWindow()->hide();
    const std::size_t rows = result.rows.size();
    model_->Fill(std::move(result));
    state_.ResultFilled();
    window_.menuItem("Label6")->setEnabled(true);
    window_.setWindowTitle(Q(RowsCaption(rows, Text(kTextRecords), false)));
}

void RecordsPage::WaitFailed(const std::string& why) {
    Log("records query: " + why);
    resultTimer_.stop();
    window_.progressWindow()->hide();
    state_.WaitFailed();
    window_.menuItem("Label6")->setEnabled(true);
    window_.setWindowTitle(kCaption);
    ShowMessage(&window_, Q(Text(kTextConnectError)) + "\n" + Q(why));
}

// --- Pushed records, comments, find ------------------------------------------

void RecordsPage::AddPushedRecord(const CallInfoEvent& event) {
    const auto added = model_->AddNewRecordRow(NewRecordOf(event), openQuery_, state_);
    if (added.outcome == RecordsModel::AddOutcome::Added && view_->isVisible())
        view_->viewport()->update();
}

void RecordsPage::SendComment(const QByteArray& request) {
    ConsoleRequest send;
    send.host = window_.serverHost();
    send.bytes = request.toStdString();
    window_.client().Send(std::move(send), this, [this](qv::Result<std::string> sent) {
        if (sent) return;
        Log("record comment not sent: " + sent.error().message);
        ShowMessage(&window_, Q(Text(kTextConnectError)) + "\n" + Q(sent.error().message));
    });
}

void RecordsPage::OpenFind() {
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

}  // namespace qvconsole

namespace qvconsole {

// --- The record actions --------------------------------------------------------

TextOf RecordsPage::Texts() const {
    return [this](int i) { return Text(i); };
}

ServerAddress RecordsPage::Server() const { return {window_.serverHost(), window_.client().port()}; }

RecordRights RecordsPage::Rights() const {
    const UserRights& r = window_.rights();
    return {r.administrator, r.settings, r.deletion};
}

RecordPlayback& RecordsPage::playback() {
    playback_->SetServer(Server());
    playback_->SetDownloadFolder(window_.downloadFolder());
    return *playback_;
}

void RecordsPage::BuildPopup() {
    popup_ = new RecordsPopup(Texts(), view_);
    connect(view_, &RecordsView::popupRequested, this, [this](const QPoint& at) { popup_->popup(at); });
    connect(popup_, &QMenu::aboutToShow, this, &RecordsPage::PreparePopup);
    auto on = [this](PopupItem item, auto action) { connect(popup_->item(item), &QAction::triggered, this, action); };
    auto row = [this] { return view_->currentIndex().row(); };
    on(kItemBuiltInPlay, [this, row] { playback().BuiltInPlay(row()); });
    on(kItemShellPlay, [this, row] { playback().ShellPlay(row()); });
    on(kItemOpenWith, [this, row] { playback().OpenWith(row()); });
    on(kItemSaveAs, [this] { playback().SaveAs(); });
    on(kItemFind, [this] { OpenFind(); });
    on(kItemDelete, [this] { DeleteSelectedRecords(&window_, *model_, Rights(), *sender_, Texts()); });
    on(kItemProtect, [this, row] { ProtectRecord(*popup_->item(kItemProtect), *model_, row(), Rights(), *sender_); });
    on(kItemExport, [this] { ExportGridWithDialog(&window_, *model_, Texts()); });
}

void RecordsPage::PreparePopup() { popup_->Apply(PopupEnabling(*model_, Rights(), view_->currentIndex().row())); }

// --- The traffic report ----------------------------------------------------------

void RecordsPage::OpenReport() {
    form7_->open();
}

void RecordsPage::AskReport() {
    window_.devicePage().HideSettingsPanels();
    state_.reportShown = true;
    reportKind_ = form7_->Kind();
    window_.setWindowTitle(Q(ReportCaption(form7_->FirstDay(), form7_->LastDay(), Texts())));
    if (!report_->Start(Server(), form7_->Request())) Log("traffic report: one is already on its way");
}

void RecordsPage::ReportArrived(const ReportReply& reply) {
    if (!reply.complete) Log("traffic report broke off: " + reply.error);
    // The grid goes on show first, so that text 145 stands over the rows
    // read so far rather than over the page that was on show.
    emit showRequested();
    ShowReport(&window_, *view_, reply, reportKind_, Texts());
}

}  // namespace qvconsole
