#include "platform/net/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace qv::platform {

tl::unexpected<Error> SocketFailure(const char* what, int err) {
    return FailOs(err, std::string(what) + ": " + std::strerror(err));
}

Result<sockaddr_in> Ipv4SocketAddress(std::string_view address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (address.empty()) {
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        return sa;
    }
    const std::string text(address);
    if (::inet_pton(AF_INET, text.c_str(), &sa.sin_addr) != 1) return Fail("not an IPv4 address: " + text);
    return sa;
}

}  // namespace qv::platform
