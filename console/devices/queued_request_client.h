// The device page's requests that must keep their place among the console's
// other requests (the line names typed before a removal go out before the
// removal's q): each exchange goes through the window's ConsoleClient, whose
// one worker takes requests in order, while the GUI thread turns a local
// event loop, so the window keeps painting. `page`, when given, is disabled
// meanwhile so no second action starts.
#pragma once

#include <cstdint>
#include <string>

#include "console/devices/params/device_requests.h"

class QWidget;

namespace qvconsole {

class ConsoleClient;

class QueuedRequestClient final : public devices::RequestClient {
public:
    QueuedRequestClient(ConsoleClient& client, const std::string& host, QWidget* page = nullptr);
    qv::Result<std::string> Exchange(std::string_view request, std::size_t replyBytes,
                                     devices::milliseconds readTimeout) override;

private:
    ConsoleClient& client_;
    const std::string& host_;
    QWidget* page_;
};

}  // namespace qvconsole
