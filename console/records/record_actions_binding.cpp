#include "console/records/record_actions_binding.h"

#include <cstdio>

#include "console/records/message_box.h"

namespace qvconsole {

namespace {

constexpr int kTextConnectError = 145;

}  // namespace

bool QueueRequestSender::Send(const std::string& request, std::size_t answerBytes) {
    ConsoleRequest r;
    r.host = host_();
    r.bytes = request;
    r.readReply = answerBytes > 0;
    r.readTimeout = kRequestReadTimeout;
    // The queue's request under way may take its connect and read time-outs
    // before this one gets its own.
    if (client_.SendAndWait(std::move(r), 2 * (kConnectTimeout + kRequestReadTimeout))) return true;
    std::fprintf(stderr, "request \"%c\" to %s could not be sent\n", request.empty() ? '?' : request.front(),
                 host_().c_str());
    if (parent_) ShowMessage(parent_, QString::fromStdString(text_(kTextConnectError)));
    return false;
}

void QueuedLivePlayer::Begin(bool eightBitMono) {
    client_.Post([live = live_, eightBitMono] { live->BeginLine(eightBitMono); });
}

void QueuedLivePlayer::End() { live_->EndLine(); }

}  // namespace qvconsole
