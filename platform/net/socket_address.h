// IPv4 socket addresses for the platform's TCP and UDP layers: dotted text
// and a port to a sockaddr_in (empty text: any address), and the error
// text of a failed system call. Used only inside platform/net.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv::platform {

// "what: reason" for a failed call with errno `err`, with its kind and errno.
tl::unexpected<Error> SocketFailure(const char* what, int err);

// `address` (dotted IPv4, or empty for any address) and `port`.
Result<sockaddr_in> Ipv4SocketAddress(std::string_view address, std::uint16_t port);

}  // namespace qv::platform
