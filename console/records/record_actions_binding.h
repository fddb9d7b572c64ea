// What binds the record actions (console/records/actions/) to the main
// window: their requests sent through the console's ordered queue, and the
// live listening player the device page starts and stops.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "console/records/actions/live_audio.h"
#include "console/records/actions/record_menu.h"
#include "console/records/actions/record_requests.h"
#include "console/records/admin_binding.h"
#include "console/records/console_client.h"
#include "console/records/device_page.h"

namespace qvconsole {

// Delete and protect requests on the console's ordered queue, after every
// request given before them; Queue returns at once and the outcome comes
// back on the GUI thread (the queue's admin QueueSender does the sending).
// A request that could not be written logs a line and shows text 145 on
// `parent` before `done` hears of it, so the grid changes only what the
// server was told.
class QueueRequestSender : public RequestQueue {
public:
    QueueRequestSender(ConsoleClient& client, std::function<std::string()> host, QWidget* parent, TextOf text);
    void Queue(std::string request, std::function<void(bool sent)> done) override;

private:
    QObject context_;  // outcomes are dropped once the sender is gone
    std::function<std::string()> host_;
    QueueSender sender_;
    QPointer<QWidget> parent_;
    TextOf text_;
};

// The device page's live player played by LiveListening. The device page
// sends StartListening and StopListening itself on the ordered queue, so
// this player takes only the local halves: Begin waits for the previous
// stream's end on the queue, before the page's StartListening goes out; End
// stops the sound at once, before the page's StopListening.
class QueuedLivePlayer : public LivePlayer {
public:
    QueuedLivePlayer(ConsoleClient& client, std::shared_ptr<LiveListening> live)
        : client_(client), live_(std::move(live)) {}
    void Begin(bool eightBitMono) override;
    void End() override;

private:
    ConsoleClient& client_;
    std::shared_ptr<LiveListening> live_;
};

}  // namespace qvconsole
