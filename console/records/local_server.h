// IsLocalServer: whether the server text typed in the connect dialog means
// this computer. Texts compare exactly (case-sensitive, whole text):
// "localhost" and "127.0.0.1" are local without any lookup; otherwise the
// text is local when it is this computer's host name, the first IPv4 address
// that name resolves to, or the address of one of its own interfaces
// (Debian names the host 127.0.1.1, which no interface carries, while the
// network knows it by an interface address).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

struct HostFacts {
    std::string hostName;
    std::optional<std::string> hostAddress;  // first IPv4 address of hostName
    std::vector<std::string> interfaceAddresses;
};

// Looks the facts up (may wait for the resolver: not on the GUI thread).
HostFacts LocalHostFacts();

bool IsLocalServer(std::string_view server, const HostFacts& facts);
// The same, looking the facts up only when the text is not one of the two
// fixed local names.
bool IsLocalServer(std::string_view server);

}  // namespace qvconsole
