// The search for Ethernet recorders ("ПОИСК ZWN-K УСТРОЙСТВ"): the console
// asks the server to search (3, no reply) and shows the progress window for
// a fixed wait while the answers arrive as pushes: a timer of 100 ms moves
// the bar from 1 to 100 on its first 100 ticks and the 101st tick hides the
// window (about 10 s, whatever is found). A new search while one is shown
// starts the wait again.
//
// How: DeviceSearch drives a ProgressWindow and a ProgressTimer that the
// console binds to its progress window and a QTimer; tests drive Tick
// themselves. A failed request goes to the general error box after the
// window is shown; the timer still hides it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "console/devices/params/device_requests.h"
#include "console/devices/params/page_host.h"

namespace qvconsole::devices {

inline constexpr std::chrono::milliseconds kSearchTick{100};
inline constexpr int kSearchTicksShown = 100;
inline constexpr const char* kSearchCaption = "Подождите, идет поиск устройств...";
inline constexpr const char* kIdleCaption = "Загрузка...";

class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetBar(int position) = 0;  // 0..100
    virtual void Show() = 0;                // not modal
    virtual void Hide() = 0;
};

class ProgressTimer {
public:
    virtual ~ProgressTimer() = default;
    virtual void Start(std::chrono::milliseconds interval) = 0;
    virtual void Stop() = 0;
};

class DeviceSearch {
public:
    DeviceSearch(PageHost& host, DeviceRequests& requests, ProgressWindow& window, ProgressTimer& timer)
        : host_(host), requests_(requests), window_(window), timer_(timer) {}

    // Label17Click.
    void Start();
    // Timer1Timer: one tick of the wait.
    void Tick();

    bool searching() const { return searching_; }
    int ticks() const { return ticks_; }

private:
    PageHost& host_;
    DeviceRequests& requests_;
    ProgressWindow& window_;
    ProgressTimer& timer_;
    std::uint8_t ticks_ = 0;
    bool searching_ = false;
};

}  // namespace qvconsole::devices
