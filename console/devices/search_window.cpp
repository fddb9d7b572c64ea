#include "console/devices/search_window.h"

#include <QProgressBar>
#include <QTimer>

#include "console/records/progress_window.h"

namespace qvconsole {

void SearchProgressWindow::SetCaption(const std::string& caption) {
    window_.setWindowTitle(QString::fromStdString(caption));
    window_.bar()->setAccessibleName(QString::fromStdString(caption));
}

void SearchProgressWindow::SetBar(int position) { window_.bar()->setValue(position); }

void SearchProgressWindow::Show() {
    if (QWidget* parent = window_.parentWidget()) window_.move(parent->geometry().center() - window_.rect().center());
    window_.show();
    window_.raise();
}

void SearchProgressWindow::Hide() { window_.hide(); }

QtProgressTimer::QtProgressTimer(QObject* parent, std::function<void()> tick) : timer_(new QTimer(parent)) {
    QObject::connect(timer_, &QTimer::timeout, timer_, std::move(tick));
}

void QtProgressTimer::Start(std::chrono::milliseconds interval) { timer_->start(interval); }

void QtProgressTimer::Stop() { timer_->stop(); }

SearchWindow::SearchWindow(qvconsole::ProgressWindow& window, devices::PageHost& host, ConsoleClient& client,
                           const std::string& serverHost, QObject* parent)
    : QObject(parent),
      host_(host),
      window_(window),
      // The main window stays usable while the search runs.
      client_(client, serverHost, nullptr),
      requests_(client_),
      timer_(std::make_unique<QtProgressTimer>(this, [this] { Tick(); })) {
    Rebuild();
}

void SearchWindow::Rebuild() {
    search_ = std::make_unique<devices::DeviceSearch>(host_, requests_, window_, *timer_);
}

void SearchWindow::SetTickSource(std::unique_ptr<devices::ProgressTimer> timer) {
    timer_->Stop();
    timer_ = std::move(timer);
    Rebuild();
}

void SearchWindow::Start() { search_->Start(); }

void SearchWindow::Tick() { search_->Tick(); }

}  // namespace qvconsole
