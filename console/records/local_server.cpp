#include "console/records/local_server.h"

#include <algorithm>

#include "platform/net/host_info.h"

namespace qvconsole {

namespace {

bool FixedLocalName(std::string_view server) { return server == "localhost" || server == "127.0.0.1"; }

}  // namespace

HostFacts LocalHostFacts() {
    HostFacts facts;
    facts.hostName = qv::platform::LocalHostName();
    if (!facts.hostName.empty())
        if (auto addresses = qv::platform::ResolveIpv4(facts.hostName); addresses && !addresses->empty())
            facts.hostAddress = addresses->front();
    facts.interfaceAddresses = qv::platform::LocalIpv4Addresses();
    return facts;
}

bool IsLocalServer(std::string_view server, const HostFacts& facts) {
    if (FixedLocalName(server)) return true;
    if (server.empty()) return false;
    if (server == facts.hostName) return true;
    if (facts.hostAddress && server == *facts.hostAddress) return true;
    return std::find(facts.interfaceAddresses.begin(), facts.interfaceAddresses.end(), server) !=
           facts.interfaceAddresses.end();
}

bool IsLocalServer(std::string_view server) {
    if (FixedLocalName(server)) return true;
    return IsLocalServer(server, LocalHostFacts());
}

}  // namespace qvconsole
