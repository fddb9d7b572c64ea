// The three ports of the server and their move by QV_PORT_BASE.
#include "common/console_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qv {
namespace {

TEST(ConsolePorts, QvPortBaseMovesRequestPushAndWebPorts) {
    struct Case {
        std::optional<std::string> base;
        std::uint16_t request, push, web;
    };
    const Case cases[] = {
        {std::nullopt, 5517, 5518, 5519}, {"", 5517, 5518, 5519},       {"27000", 27000, 27001, 27002},
        {"1", 1, 2, 3},                   {"65533", 65533, 65534, 65535}, {"65534", 5517, 5518, 5519},
        {"0", 5517, 5518, 5519},          {"12x", 5517, 5518, 5519},      {"-5", 5517, 5518, 5519},
    };
    const char* saved = std::getenv("QV_PORT_BASE");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const Case& c : cases) {
        if (c.base) setenv("QV_PORT_BASE", c.base->c_str(), 1);
        else unsetenv("QV_PORT_BASE");
        const ConsolePorts p = ConsolePortsFromEnvironment();
        EXPECT_EQ(p.request, c.request) << c.base.value_or("unset");
        EXPECT_EQ(p.push, c.push) << c.base.value_or("unset");
        EXPECT_EQ(p.web, c.web) << c.base.value_or("unset");
    }
    if (before) setenv("QV_PORT_BASE", before->c_str(), 1);
    else unsetenv("QV_PORT_BASE");
}

}  // namespace
}  // namespace qv
