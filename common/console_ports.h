// The TCP ports of the console link: the server's request port (5517) and the
// consoles' push port (5518), and the server's web port (5519). The
// environment variable QV_PORT_BASE moves all three (request port = base,
// push port = base + 1, web port = base + 2), so tests and a second
// installation on one machine can use their own ports.
#pragma once

#include <cstdint>

namespace qv {

inline constexpr std::uint16_t kRequestPort = 5517;
inline constexpr std::uint16_t kPushPort = 5518;
inline constexpr std::uint16_t kWebPort = 5519;

struct ConsolePorts {
    std::uint16_t request = kRequestPort;
    std::uint16_t push = kPushPort;
    std::uint16_t web = kWebPort;
};

// From QV_PORT_BASE when it holds a number from 1 to 65533, else the defaults.
ConsolePorts ConsolePortsFromEnvironment();

}  // namespace qv
