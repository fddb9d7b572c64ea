// The search for Ethernet recorders bound to the window ("ПОИСК ZWN-K
// УСТРОЙСТВ", Label17): DeviceSearch (params/device_search.h) drives the
// console's progress window TForm8 (caption, bar, shown without modality and
// centred on the main window) and a 100 ms timer whose ticks call Tick; the
// request 3 goes through the console's ordered queue. The answers arrive as
// pushes and are applied by the page, independently of the wait.
//
// The tick source can be replaced (tests tick by hand instead of waiting ten
// seconds). Everything runs on the GUI thread.
#pragma once

#include <memory>
#include <string>

#include <QObject>

#include "console/devices/params/device_search.h"
#include "console/devices/queued_request_client.h"

class QTimer;

namespace qvconsole {

class ProgressWindow;

// TForm8 as the search's window.
class SearchProgressWindow final : public devices::ProgressWindow {
public:
    explicit SearchProgressWindow(qvconsole::ProgressWindow& window) : window_(window) {}
    void SetCaption(const std::string& caption) override;
    void SetBar(int position) override;
    void Show() override;
    void Hide() override;

private:
    qvconsole::ProgressWindow& window_;
};

// A QTimer as the search's tick source.
class QtProgressTimer final : public devices::ProgressTimer {
public:
    QtProgressTimer(QObject* parent, std::function<void()> tick);
    void Start(std::chrono::milliseconds interval) override;
    void Stop() override;
    QTimer* timer() const { return timer_; }

private:
    QTimer* timer_;
};

class SearchWindow : public QObject {
    Q_OBJECT
public:
    SearchWindow(qvconsole::ProgressWindow& window, devices::PageHost& host, ConsoleClient& client,
                 const std::string& serverHost, QObject* parent);

    // Label17Click.
    void Start();
    // Timer1Timer.
    void Tick();
    // Replaces the 100 ms timer (before the first Start).
    void SetTickSource(std::unique_ptr<devices::ProgressTimer> timer);

    const devices::DeviceSearch& search() const { return *search_; }

private:
    void Rebuild();

    devices::PageHost& host_;
    SearchProgressWindow window_;
    QueuedRequestClient client_;
    devices::DeviceRequests requests_;
    std::unique_ptr<devices::ProgressTimer> timer_;
    std::unique_ptr<devices::DeviceSearch> search_;
};

}  // namespace qvconsole
