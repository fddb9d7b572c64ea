#include "platform/net/host_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

namespace qv::platform {

namespace {

std::string AddressText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text)) return {};
    return text;
}

void AddOnce(std::vector<std::string>& list, std::string text) {
    if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

std::string LocalHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

bool IsIpv4Text(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    in_addr address{};
    return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

Result<std::vector<std::string>> ResolveIpv4(std::string_view name) {
    if (IsIpv4Text(name)) return std::vector<std::string>{std::string(name)};
    if (name.empty()) return Fail("no host name to resolve");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(std::string(name).c_str(), nullptr, &hints, &found);
    if (rc != 0) return Fail("cannot resolve " + std::string(name) + ": " + gai_strerror(rc));
    std::vector<std::string> addresses;
    for (addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET)
            AddOnce(addresses, AddressText(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr));
    freeaddrinfo(found);
    if (addresses.empty()) return Fail(std::string(name) + " has no IPv4 address");
    return addresses;
}

std::vector<std::string> LocalIpv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        AddOnce(addresses, AddressText(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr));
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace qv::platform
