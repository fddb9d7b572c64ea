#include "console/records/actions/record_playback.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>

#include "console/records/actions/save_targets.h"

namespace qvconsole {

RecordPlayback::RecordPlayback(QWidget* window, RecordsModel& model, ServerAddress server, QString downloadFolder,
                               TextOf text, QObject* parent)
    : QObject(parent), window_(window), model_(model), server_(std::move(server)),
      folder_(std::move(downloadFolder)), text_(std::move(text)) {
    connect(&playFetch_, &FetchWorker::finished, this, &RecordPlayback::PlayFetched);
}

RecordPlayback::~RecordPlayback() {
    delete player_.data();  // stops and closes the media
    for (const QPointer<QWidget>& box : boxes_) delete box.data();
    shell_.EndViewer();
    for (const QString& path : tempFiles_) QFile::remove(path);
}

TForm4& RecordPlayback::player() {
    if (!player_) player_ = new TForm4(window_);
    return *player_;
}

void RecordPlayback::ShowMessage(int textIndex) {
    const QString message = QString::fromStdString(text_(textIndex));
    emit messageShown(message);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("QVConsole"), message, QMessageBox::Ok, window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::erase_if(boxes_, [](const QPointer<QWidget>& b) { return b.isNull(); });
    boxes_.emplace_back(box);
    box->open();  // not modal-blocking: the caller's handler has returned
}

void RecordPlayback::Remember(const QString& path) {
    if (std::find(tempFiles_.begin(), tempFiles_.end(), path) == tempFiles_.end()) tempFiles_.push_back(path);
    const QString decoded = path + QStringLiteral(".pcm.wav");
    if (QFile::exists(decoded) && std::find(tempFiles_.begin(), tempFiles_.end(), decoded) == tempFiles_.end())
        tempFiles_.push_back(decoded);
}

bool RecordPlayback::StartPlay(int row, PlayKind kind) {
    if (playFetch_.running() || row < 0 || static_cast<std::size_t>(row) >= model_.Rows().size() ||
        model_.layout() != RecordsModel::Layout::Records)
        return false;
    const RecordRow& r = model_.Row(row);
    QString target;
    if (kind == PlayKind::OpenWith) {
        target = folder_ + QStringLiteral("/rec%1.wav").arg(openWithCounter_++);
    } else {
        target = folder_ + QStringLiteral("/rec.wav");
        useShellPlayer_ = kind == PlayKind::Shell ? 1 : 0;
        if (player_) player_->CloseMedia();
        model_.AddPlayed(r.cells[kLineColumn], r.cells[kDateColumn], r.cells[kTimeColumn]);
        // The previous viewer ends before rec.wav is overwritten.
        if (kind == PlayKind::Shell) shell_.EndViewer();
    }
    pending_ = kind;
    return playFetch_.Start(server_, {FetchJobOf(r, target.toStdString())});
}

void RecordPlayback::PlayFetched(const std::vector<FetchOutcome>& outcomes) {
    if (outcomes.size() != 1 || !outcomes.front().ok) {
        ShowMessage(126);
        emit playFinished(false);
        return;
    }
    const QString path = QString::fromStdString(outcomes.front().job.target);
    bool started = false;
    switch (pending_) {
    case PlayKind::Shell:
        started = shell_.Play(path);
        break;
    case PlayKind::BuiltIn:
        started = player().Play(path);
        break;
    case PlayKind::OpenWith: {
        OpenWithDialog chooser(path, QString::fromStdString(text_(97)), QString::fromStdString(text_(155)),
                               QString::fromStdString(text_(156)), window_);
        started = chooser.Run();
        break;
    }
    }
    Remember(path);
    emit playFinished(started);
}

bool RecordPlayback::ShellPlay(int row) { return StartPlay(row, PlayKind::Shell); }
bool RecordPlayback::BuiltInPlay(int row) { return StartPlay(row, PlayKind::BuiltIn); }
bool RecordPlayback::OpenWith(int row) { return StartPlay(row, PlayKind::OpenWith); }

bool RecordPlayback::DoubleClick(int row) {
    if (model_.layout() != RecordsModel::Layout::Records || model_.SelectedRows().size() != 1) return false;
    return useShellPlayer_ == 1 ? ShellPlay(row) : BuiltInPlay(row);
}

bool RecordPlayback::RunSave(std::vector<FetchJob> jobs) {
    if (jobs.empty()) return false;
    const std::size_t asked = jobs.size();
    auto worker = std::make_unique<FetchWorker>();
    FetchWorker* raw = worker.get();
    connect(raw, &FetchWorker::finished, this, [this, raw, asked](const std::vector<FetchOutcome>& outcomes) {
        const auto stored =
            static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(), [](auto& o) { return o.ok; }));
        if (asked == 1 && stored == 0) ShowMessage(126);
        // The worker is deleted once its signal has returned.
        QMetaObject::invokeMethod(
            this,
            [this, raw] {
                std::erase_if(saves_, [raw](const auto& w) { return w.get() == raw; });
            },
            Qt::QueuedConnection);
        emit saveFinished(stored, asked);
    });
    saves_.push_back(std::move(worker));
    return raw->Start(server_, std::move(jobs));
}

bool RecordPlayback::SaveRowAs(int row, const std::string& chosenName) {
    if (row < 0 || static_cast<std::size_t>(row) >= model_.Rows().size()) return false;
    auto target = SingleSaveTarget(chosenName);
    if (!target) return false;
    return RunSave({FetchJobOf(model_.Row(row), *target)});
}

bool RecordPlayback::SaveRowsInto(const std::vector<int>& rows, const std::string& folder) {
    std::vector<const RecordRow*> chosen;
    for (int r : rows)
        if (r >= 0 && static_cast<std::size_t>(r) < model_.Rows().size()) chosen.push_back(&model_.Row(r));
    SavePlan plan = PlanSaveAs(folder, chosen);
    if (plan.folderFailed) {
        ShowMessage(138);
        return false;
    }
    for (const std::string& why : plan.refused) emit messageShown(QString::fromStdString(why));
    return RunSave(std::move(plan.jobs));
}

void RecordPlayback::SaveAs() {
    if (model_.layout() != RecordsModel::Layout::Records) return;
    const std::vector<int> selected = model_.SelectedRows();
    if (selected.size() == 1) {
        const QString name =
            QFileDialog::getSaveFileName(window_, QString(), QString(), QStringLiteral("*.wav"));
        SaveRowAs(selected.front(), name.toStdString());
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(window_);
    if (folder.isEmpty()) return;
    SaveRowsInto(selected, folder.toStdString());
}

}  // namespace qvconsole
