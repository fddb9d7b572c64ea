#include "console/records/actions/shell_player.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace qvconsole {

namespace {

QStringList ApplicationFolders() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{home + QStringLiteral("/applications")};
    for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts)) folders << d + QStringLiteral("/applications");
    return folders;
}

bool DeclaresWav(const QString& mimeTypes) {
    for (const QString& t : mimeTypes.split(u';', Qt::SkipEmptyParts))
        if (t == QLatin1String("audio/x-wav") || t == QLatin1String("audio/wav") ||
            t == QLatin1String("audio/vnd.wave"))
            return true;
    return false;
}

std::optional<QString> ReadEntry(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

}  // namespace

std::optional<DesktopApplication> ReadDesktopFile(const QString& path) {
    auto exec = ReadEntry(path, QStringLiteral("Exec"));
    if (!exec || exec->isEmpty()) return std::nullopt;
    if (ReadEntry(path, QStringLiteral("Hidden")).value_or(QString()) == QLatin1String("true")) return std::nullopt;
    DesktopApplication app;
    app.path = path;
    app.id = QFileInfo(path).fileName();
    app.exec = *exec;
    app.name = ReadEntry(path, QStringLiteral("Name")).value_or(app.id);
    return app;
}

std::optional<DesktopApplication> FindDesktopApplication(const QString& id) {
    if (id.isEmpty() || id.contains(u'/')) return std::nullopt;
    for (const QString& folder : ApplicationFolders()) {
        const QString path = folder + u'/' + id;
        if (QFileInfo::exists(path)) return ReadDesktopFile(path);
    }
    return std::nullopt;
}

QStringList ExecArguments(const QString& exec, const QString& file) {
    QStringList out;
    bool fileGiven = false;
    for (const QString& word : QProcess::splitCommand(exec)) {
        QString arg;
        bool dropped = false;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] != u'%' || i + 1 >= word.size()) {
                arg += word[i];
                continue;
            }
            const QChar code = word[++i];
            if (code == u'%') {
                arg += u'%';
            } else if (code == u'f' || code == u'F' || code == u'u' || code == u'U') {
                arg += file;
                fileGiven = true;
            } else if (word.size() == 2) {
                dropped = true;  // a code standing alone: no argument at all
            }
        }
        if (!dropped) out << arg;
    }
    if (!out.isEmpty() && !fileGiven) out << file;
    return out;
}

std::optional<DesktopApplication> DefaultWavApplication() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("audio/x-wav")});
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    return FindDesktopApplication(id);
}

std::vector<DesktopApplication> WavApplications() {
    std::vector<DesktopApplication> apps;
    std::set<QString> seen;
    for (const QString& folder : ApplicationFolders()) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (!seen.insert(name).second) continue;  // an earlier folder's file wins
            auto app = ReadDesktopFile(dir.filePath(name));
            if (!app || !DeclaresWav(ReadEntry(app->path, QStringLiteral("MimeType")).value_or(QString()))) continue;
            apps.push_back(*app);
        }
    }
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return apps;
}

ShellPlayer::ShellPlayer(QObject* parent) : QObject(parent) {}

ShellPlayer::~ShellPlayer() { EndViewer(); }

void ShellPlayer::EndViewer() {
    if (!viewer_) return;
    if (viewer_->state() != QProcess::NotRunning) {
        viewer_->kill();
        viewer_->waitForFinished(-1);
    }
    delete viewer_;
    viewer_ = nullptr;
}

bool ShellPlayer::Play(const QString& file) {
    EndViewer();
    if (auto app = DefaultWavApplication()) {
        const QStringList args = ExecArguments(app->exec, file);
        if (!args.isEmpty()) {
            viewer_ = new QProcess(this);
            viewer_->setProgram(args.front());
            viewer_->setArguments(args.mid(1));
            viewer_->setProcessChannelMode(QProcess::ForwardedChannels);
            viewer_->start();
            if (viewer_->waitForStarted(10000)) return true;
            delete viewer_;
            viewer_ = nullptr;
        }
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

bool OpenWithProgram(const QString& execOrProgram, const QString& file, bool isExecLine) {
    const QStringList args = isExecLine ? ExecArguments(execOrProgram, file) : QStringList{execOrProgram, file};
    if (args.isEmpty() || args.front().isEmpty()) return false;
    return QProcess::startDetached(args.front(), args.mid(1));
}

OpenWithDialog::OpenWithDialog(const QString& file, const QString& title, const QString& ok, const QString& cancel,
                               QWidget* parent)
    : QDialog(parent), file_(file), list_(new QListWidget(this)), apps_(WavApplications()) {
    setObjectName(QStringLiteral("OpenWithDialog"));
    setWindowTitle(title);
    for (const DesktopApplication& app : apps_) list_->addItem(app.name);
    if (!apps_.empty()) list_->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(cancel);
    QPushButton* other = buttons->addButton(QStringLiteral("Другая программа…"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (LaunchRow(list_->currentRow())) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        if (LaunchRow(list_->currentRow())) accept();
    });
    connect(other, &QPushButton::clicked, this, [this] {
        const QString program = QFileDialog::getOpenFileName(this, QStringLiteral("Программа"), QStringLiteral("/usr/bin"));
        if (!program.isEmpty() && LaunchProgram(program)) accept();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(360, 300);
}

bool OpenWithDialog::Run() { return exec() == QDialog::Accepted; }

bool OpenWithDialog::LaunchRow(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= apps_.size()) return false;
    return OpenWithProgram(apps_[static_cast<std::size_t>(row)].exec, file_, true);
}

bool OpenWithDialog::LaunchProgram(const QString& program) { return OpenWithProgram(program, file_, false); }

}  // namespace qvconsole
