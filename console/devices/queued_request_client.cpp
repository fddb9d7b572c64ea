#include "console/devices/queued_request_client.h"

#include <optional>

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include "console/records/console_client.h"

namespace qvconsole {

QueuedRequestClient::QueuedRequestClient(ConsoleClient& client, const std::string& host, QWidget* page)
    : client_(client), host_(host), page_(page) {}

qv::Result<std::string> QueuedRequestClient::Exchange(std::string_view request, std::size_t replyBytes,
                                                      devices::milliseconds readTimeout) {
    ConsoleRequest r;
    r.host = host_;
    r.bytes = std::string(request);
    r.readReply = replyBytes > 0;
    r.readTimeout = readTimeout;
    std::optional<qv::Result<std::string>> outcome;
    QEventLoop loop;
    QPointer<QWidget> page(page_);
    const bool wasEnabled = page ? page->isEnabled() : true;
    if (page) page->setEnabled(false);
    client_.Send(std::move(r), &loop, [&](qv::Result<std::string> result) {
        outcome = std::move(result);
        loop.quit();
    });
    if (!outcome) loop.exec();
    if (page) page->setEnabled(wasEnabled);
    qv::Result<std::string> reply = std::move(*outcome);
    if (reply && reply->size() < replyBytes)
        return qv::Fail("the server sent " + std::to_string(reply->size()) + " of " + std::to_string(replyBytes) +
                        " reply bytes");
    if (reply) reply->resize(replyBytes);
    return reply;
}

}  // namespace qvconsole
