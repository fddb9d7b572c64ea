#include "common/console_ports.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace qv {

ConsolePorts ConsolePortsFromEnvironment() {
    ConsolePorts ports;
    const char* text = std::getenv("QV_PORT_BASE");
    if (!text || !*text) return ports;
    unsigned base = 0;
    const char* end = text + std::strlen(text);
    auto [at, ec] = std::from_chars(text, end, base);
    if (ec != std::errc() || at != end || base < 1 || base > 65533) return ports;
    ports.request = static_cast<std::uint16_t>(base);
    ports.push = static_cast<std::uint16_t>(base + 1);
    ports.web = static_cast<std::uint16_t>(base + 2);
    return ports;
}

}  // namespace qv
