#include "console/records/record_actions_binding.h"

#include <cstdio>

#include "console/records/message_box.h"

namespace qvconsole {

namespace {

constexpr int kTextConnectError = 145;

}  // namespace

QueueRequestSender::QueueRequestSender(ConsoleClient& client, std::function<std::string()> host, QWidget* parent,
                                       TextOf text)
    : host_(std::move(host)), sender_(QueueLink{client, host_, &context_}), parent_(parent), text_(std::move(text)) {}

void QueueRequestSender::Queue(std::string request, std::function<void(bool sent)> done) {
    const char code = request.empty() ? '?' : request.front();
    sender_.Send(std::move(request), [this, code, done = std::move(done)](bool sent) {
        if (!sent) {
            std::fprintf(stderr, "request \"%c\" to %s could not be sent\n", code, host_().c_str());
            if (parent_) ShowMessage(parent_, QString::fromStdString(text_(kTextConnectError)));
        }
        if (done) done(sent);
    });
}

void QueuedLivePlayer::Begin(bool eightBitMono) {
    client_.Post([live = live_, eightBitMono] { live->BeginLine(eightBitMono); });
}

void QueuedLivePlayer::End() { live_->EndLine(); }

}  // namespace qvconsole
