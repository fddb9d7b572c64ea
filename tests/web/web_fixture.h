// The installed qvhttp of a throwaway installation root, reached over
// loopback on its web port (QV_PORT_BASE + 2), with users of every kind: an
// administrator with a password hash, operators with legacy clear
// passwords, an inactive user.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/password.h"
#include "common/text.h"
#include "tests/manager/fixtures.h"
#include "tests/support/fake_console.h"
#include "tests/support/install_root.h"
#include "tests/web/http_client.h"

namespace qv::test {

using namespace std::chrono_literals;

class WebTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(root_.Program("qvhttp"))) << "qvhttp is not built";
        base_ = FreePortBase();
        web_ = static_cast<std::uint16_t>(base_ + 2);
        auto hash = HashPassword("admin pw");
        ASSERT_TRUE(hash);
        qvtest::WriteSettings(root_.DataFolder(), [&](SettingsData& s) {
            s.users = {{"admin", *hash, "", "", 1, 1, 1, 1},
                       {"operator", "op pw", "", "", 1, 0, 0, 0},
                       {"sleeper", "sl pw", "", "", 0, 0, 0, 0},
                       {"Иван <b>&'\"", "iv pw", "", "", 1, 0, 0, 0}};
        });
        // The CTI helper of number source 3: a stand-in that only waits.
        const fs::path cti = root_.root() / "qvcti.stub";
        WriteFileBytes(cti, "#!/bin/sh\nexec sleep 1000\n");
        root_.InstallProgram(cti, root_.HttpFolder(), "qvcti");
    }

    void StartServer() {
        server_ = root_.Start("qvhttp", {}, {{"QV_PORT_BASE", std::to_string(base_)}});
        ASSERT_TRUE(WaitUntil([&] { return Log().find("QVHttp запущен") != std::string::npos || !server_.running(); }, 30s))
            << Log();
        ASSERT_TRUE(server_.running()) << ReadFileBytes(root_.root() / "qvhttp.out");
        // The web port is served once start-up is done.
        ASSERT_TRUE(WaitUntil([&] { return Get("/").status == 200; }, 30s)) << ReadFileBytes(root_.root() / "qvhttp.out");
    }

    std::string Log() const { return ReadFileBytes(root_.HttpFolder() / "QVHttp.log"); }

    HttpReply Get(const std::string& target, const std::string& cookie = "", const std::string& from = "127.0.0.1",
                  const std::string& host = "") {
        HttpRequest r;
        r.target = target;
        r.cookie = cookie;
        r.host = host;
        return Send(web_, r, from);
    }
    HttpReply Post(const std::string& target, const std::string& body, const std::string& cookie = "",
                   const std::string& from = "127.0.0.1") {
        HttpRequest r;
        r.method = "POST";
        r.target = target;
        r.body = body;
        r.cookie = cookie;
        return Send(web_, r, from);
    }
    // Logs in through the login form; the new session key.
    std::string Login(const std::string& user, const std::string& password, const std::string& cookie = "",
                      const std::string& from = "127.0.0.1") {
        const HttpReply reply = Post("/", "login=" + user + "&password=" + password + "&submit=%C2%EE%E9%F2%E8", cookie, from);
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.SessionCookie()) << user << ": " << PageText(reply.body);
        return reply.SessionCookie().value_or("");
    }

    InstallRoot root_;
    std::uint16_t base_ = 0;
    std::uint16_t web_ = 0;
    ChildProcess server_;
};

}  // namespace qv::test
