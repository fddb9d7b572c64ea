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
#include "console/records/console_client.h"
#include "console/records/device_page.h"

namespace qvconsole {

// A delete or protect request on the console's ordered queue, after every
// request given before it; the caller waits until it was written (a reply
// of `answerBytes` read when asked for). A request that could not be sent
// shows text 145 and the reason on `parent` and returns false, so the grid
// changes only what the server was told.
class QueueRequestSender : public RequestSender {
public:
    QueueRequestSender(ConsoleClient& client, std::function<std::string()> host, QWidget* parent, TextOf text)
        : client_(client), host_(std::move(host)), parent_(parent), text_(std::move(text)) {}
    bool Send(const std::string& request, std::size_t answerBytes = 0) override;

private:
    ConsoleClient& client_;
    std::function<std::string()> host_;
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
