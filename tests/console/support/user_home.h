// A fresh user home for one console test: XDG data and runtime folders of
// its own (the console's remembered files and its single-instance lock) and
// a free pair of request and push ports.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "common/console_ports.h"
#include "tests/support/fake_console.h"

namespace qvconsole::test {

// Null when the folder cannot be made.
inline std::unique_ptr<QTemporaryDir> FreshUserHome(qv::ConsolePorts& ports) {
    auto home = std::make_unique<QTemporaryDir>();
    if (!home->isValid()) return nullptr;
    const QByteArray path = home->path().toUtf8();
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_RUNTIME_DIR", path);
    const std::uint16_t base = qv::test::FreePortBase();
    ports = {base, static_cast<std::uint16_t>(base + 1)};
    return home;
}

}  // namespace qvconsole::test
