#include "console/records/progress_window.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace qvconsole {

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TForm8");
    setWindowTitle(kProgressCaption);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar1");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setAccessibleName(kProgressCaption);
    layout->addWidget(bar_);
    setFixedSize(273, 25);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &ProgressWindow::Tick);
}

void ProgressWindow::StartTicking() {
    ticks_ = 0;
    timer_.start();
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    show();
}

void ProgressWindow::Tick() {
    if (ticks_ == 100) {
        hide();
        setWindowTitle(kProgressCaption);
        bar_->setValue(0);
        timer_.stop();
    }
    ++ticks_;
    if (ticks_ <= 100) bar_->setValue(ticks_);  // the closing tick leaves the bar reset
}

}  // namespace qvconsole
