// A console window logged in against the scripted QVHttp: the fake answers
// the login with `fixture`'s dump, the window is built with the device page
// and shown at 1100 x 900. False when the window did not come up.
#pragma once

#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>

#include "console/devices/line_table_page.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/main_window.h"
#include "tests/console/support/dump_bytes.h"
#include "tests/console/support/fake_qvhttp.h"

namespace qvconsole::test {

inline bool LogInAgainstFake(const DumpFixture& fixture, const std::string& user, const qv::ConsolePorts& ports,
                             const std::filesystem::path& home, std::unique_ptr<FakeQvHttp>& server,
                             std::unique_ptr<MainWindow>& window) {
    server = std::make_unique<FakeQvHttp>("127.0.0.1", ports.request);
    server->SetLogin(LoginScript::Answer, DumpBytes(fixture));
    window = std::make_unique<MainWindow>([](DevicePageContext c) { return std::make_unique<LineTablePage>(c); },
                                          UserDataFolder(), home, ports);
    window->connectDialog()->show();
    if (!QTest::qWaitForWindowExposed(window->connectDialog())) return false;
    window->connectDialog()->edit1()->setText(QString::fromStdString(user));
    window->connectDialog()->edit2()->setText("secret");
    window->connectDialog()->edit3()->setText("127.0.0.1");
    QTest::keyClick(window->connectDialog()->edit2(), Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return window->isVisible(); }, 15000)) return false;
    if (!QTest::qWaitForWindowExposed(window.get())) return false;
    window->resize(1100, 900);
    return true;
}

}  // namespace qvconsole::test
