// What this computer is called on the network: its host name, the IPv4
// addresses a name resolves to, and the IPv4 addresses of its own
// interfaces. The console uses them to tell whether the server it logs in to
// runs on this computer, and to turn a server name into an address.
//
// How: gethostname, getaddrinfo (AF_INET only) and getifaddrs. A lookup may
// wait for the resolver, so callers keep it off a user-interface thread.
//
// Limits: IPv4 only, like the rest of the console link.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qv::platform {

// The host name (at most 255 characters); empty when it cannot be read.
std::string LocalHostName();

// The dotted IPv4 texts `name` resolves to, in resolver order, duplicates
// dropped; a dotted IPv4 text resolves to itself without a lookup.
Result<std::vector<std::string>> ResolveIpv4(std::string_view name);

// The IPv4 addresses of this computer's interfaces that are up (loopback
// included).
std::vector<std::string> LocalIpv4Addresses();

// True for a dotted IPv4 text ("a.b.c.d", each 0..255).
bool IsIpv4Text(std::string_view text);

}  // namespace qv::platform
