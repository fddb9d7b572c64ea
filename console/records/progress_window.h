// The progress window (TForm8): caption "Загрузка...", one progress bar
// (0 to 100) filling a 273 x 25 client area, centred on the main window and
// shown without being modal. The records query sets its bar from the
// server's progress; the network recorder search runs it on its own timer
// (Timer1, 100 ms): StartTicking fills the bar by one every tick and hides
// the window after 100 ticks (10 seconds), caption and bar reset.
#pragma once

#include <QDialog>
#include <QTimer>

class QProgressBar;

namespace qvconsole {

inline constexpr const char* kProgressCaption = "Загрузка...";

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent);

    QProgressBar* bar() const { return bar_; }
    // ProgressTicks := 0, the timer started, the window shown.
    void StartTicking();
    bool ticking() const { return timer_.isActive(); }

private:
    void Tick();  // Timer1Timer

    QProgressBar* bar_;
    QTimer timer_;
    int ticks_ = 0;  // ProgressTicks
};

}  // namespace qvconsole
