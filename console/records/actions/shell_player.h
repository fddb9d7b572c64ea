// Playing a fetched recording with a program of the desktop.
//
// Shell play: the desktop's default application for "audio/x-wav" (asked of
// `xdg-mime query default`), started from its desktop file's Exec line under
// a QProcess on the file, and kept, so the next shell play ends it before the
// file is overwritten. Without a default application the file goes to
// QDesktopServices, which has no process to end.
//
// Open-with: our own chooser listing the XDG applications whose MimeType
// names WAV ("audio/x-wav", "audio/wav", "audio/vnd.wave"), or any program
// file the operator picks; the program is started detached and not kept.
//
// Desktop files are read from $XDG_DATA_HOME/applications (default
// ~/.local/share/applications) and each $XDG_DATA_DIRS/applications
// (default /usr/local/share:/usr/share), the first found winning. Exec field
// codes: %f %F %u %U become the file, %% a "%", the other codes are dropped.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qvconsole {

struct DesktopApplication {
    QString id;    // "vlc.desktop"
    QString name;  // Name=
    QString exec;  // Exec=
    QString path;  // the desktop file
};

// The [Desktop Entry] group of a desktop file; nullopt when it is not one,
// has no Exec, or is hidden (Hidden=true, NoDisplay does not count).
std::optional<DesktopApplication> ReadDesktopFile(const QString& path);
// The desktop file of `id` in the XDG data folders.
std::optional<DesktopApplication> FindDesktopApplication(const QString& id);
// The program and its arguments for `exec` on `file`; empty when the line
// names no program.
QStringList ExecArguments(const QString& exec, const QString& file);
// xdg-mime's default application for WAV files.
std::optional<DesktopApplication> DefaultWavApplication();
// Every application that declares WAV among its MIME types, by name.
std::vector<DesktopApplication> WavApplications();

class ShellPlayer : public QObject {
    Q_OBJECT
public:
    explicit ShellPlayer(QObject* parent = nullptr);
    ~ShellPlayer() override;  // ends the viewer: its file goes with the console

    // Ends the previous shell viewer (waiting for it), so `file` may be
    // overwritten.
    void EndViewer();
    // Opens `file` with the default application. False when nothing started.
    bool Play(const QString& file);
    QProcess* viewer() const { return viewer_; }

private:
    QProcess* viewer_ = nullptr;
};

// Starts `program` (a desktop application's Exec, or a program file) on
// `file`, detached.
bool OpenWithProgram(const QString& execOrProgram, const QString& file, bool isExecLine);

// The chooser of open-with: the WAV applications and "Другая программа…",
// titled with the popup item's text; `ok` and `cancel` caption its buttons
// (texts 155 and 156 of the current language).
class OpenWithDialog : public QDialog {
    Q_OBJECT
public:
    OpenWithDialog(const QString& file, const QString& title, const QString& ok, const QString& cancel,
                   QWidget* parent = nullptr);
    // Opens the file with the chosen application; false when none was chosen
    // or it did not start.
    bool Run();
    QListWidget* list() const { return list_; }
    // Launches the application of list row `row` (also the dialog's OK).
    bool LaunchRow(int row);
    bool LaunchProgram(const QString& program);

private:
    QString file_;
    QListWidget* list_;
    std::vector<DesktopApplication> apps_;
};

}  // namespace qvconsole
