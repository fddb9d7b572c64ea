#include "console/devices/params/device_search.h"

namespace qvconsole::devices {

void DeviceSearch::Start() {
    ticks_ = 0;
    searching_ = true;
    timer_.Start(kSearchTick);
    window_.SetCaption(kSearchCaption);
    window_.SetBar(0);
    window_.Show();
    if (auto sent = requests_.SearchNetworkRecorders(); !sent) host_.ShowError(sent.error().message);
}

void DeviceSearch::Tick() {
    if (!searching_) return;
    if (ticks_ == kSearchTicksShown) {
        window_.Hide();
        window_.SetCaption(kIdleCaption);
        window_.SetBar(0);
        timer_.Stop();
        searching_ = false;
        // The window is idle again with its bar at 0; the counter starts over
        // with the next search.
        return;
    }
    ++ticks_;
    window_.SetBar(ticks_);
}

}  // namespace qvconsole::devices
