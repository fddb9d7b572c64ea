// The records popup's play and save actions, as the main window calls them:
// shell play (N1), built-in play (N13), open-with (N7), save-as (N6) and the
// grid's double click.
//
// How: a handler copies the row's values into a FetchJob and returns; the
// recording is fetched on a FetchWorker (never on the main thread, nothing
// locked meanwhile) and the viewer, player or chooser starts only when the
// fetch reports a complete recording. A failed single fetch shows text 126
// and starts nothing; a failed batch entry is silent, as in the other
// programs' batches. Play files are "<DownloadFolder>/rec.wav" (shell and
// built-in play) and "rec<N>.wav" (open-with), and are deleted when this
// object goes (with the main window). Played records are marked in the
// RecordsModel (green rows). One play fetch runs at a time; a play asked for
// while one is on its way is refused. Save-as jobs run on workers of their
// own, several at once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "console/records/actions/player_form.h"
#include "console/records/actions/record_fetch.h"
#include "console/records/actions/record_menu.h"
#include "console/records/actions/shell_player.h"
#include "console/records/grid/records_model.h"

namespace qvconsole {

class RecordPlayback : public QObject {
    Q_OBJECT
public:
    RecordPlayback(QWidget* window, RecordsModel& model, ServerAddress server, QString downloadFolder,
                   TextOf text, QObject* parent = nullptr);
    ~RecordPlayback() override;  // deletes DownloadedTempFiles

    bool ShellPlay(int row);
    bool BuiltInPlay(int row);
    bool OpenWith(int row);
    // Save-as with the dialogs: one selected row asks for a file, several
    // for a folder.
    void SaveAs();
    // Save-as without dialogs (the dialogs' second half).
    bool SaveRowAs(int row, const std::string& chosenName);
    bool SaveRowsInto(const std::vector<int>& rows, const std::string& folder);
    // Double click on grid row `row`: nothing unless the grid shows records
    // and exactly one row is selected; then shell or built-in play by
    // UseShellPlayer.
    bool DoubleClick(int row);

    // The server and the download folder become known at the login and at
    // the window's first activation; later fetches use the new ones.
    void SetServer(ServerAddress server) { server_ = std::move(server); }
    void SetDownloadFolder(QString folder) { folder_ = std::move(folder); }

    int useShellPlayer() const { return useShellPlayer_; }
    const std::vector<QString>& downloadedTempFiles() const { return tempFiles_; }
    ShellPlayer& shellPlayer() { return shell_; }
    TForm4& player();
    bool fetching() const { return playFetch_.running(); }
    std::size_t saveJobsRunning() const { return saves_.size(); }

signals:
    // A play fetch ended: ok = the viewer or player started.
    void playFinished(bool ok);
    // A save-as job ended: how many recordings were stored.
    void saveFinished(std::size_t stored, std::size_t asked);
    // A message shown to the operator (its text), for logs and tests.
    void messageShown(const QString& text);

private:
    enum class PlayKind { Shell, BuiltIn, OpenWith };
    bool StartPlay(int row, PlayKind kind);
    void PlayFetched(const std::vector<FetchOutcome>& outcomes);
    void ShowMessage(int textIndex);
    void Remember(const QString& path);
    bool RunSave(std::vector<FetchJob> jobs);

    QWidget* window_;
    RecordsModel& model_;
    ServerAddress server_;
    QString folder_;
    TextOf text_;
    int useShellPlayer_ = 0;
    int openWithCounter_ = 1;
    std::vector<QString> tempFiles_;
    ShellPlayer shell_;
    QPointer<TForm4> player_;
    FetchWorker playFetch_;
    PlayKind pending_ = PlayKind::Shell;
    std::vector<std::unique_ptr<FetchWorker>> saves_;
    std::vector<QPointer<QWidget>> boxes_;  // messages still open
};

}  // namespace qvconsole
