// Calls.dbf fixtures as the billing product keeps them, written by shapelib's
// own tools dbfcreate and dbfadd (run as programs), with field widths laid
// out so that the record bytes the billing import reads hold the fields:
// 0 deletion flag | 1-8 key A | 9-14 CO | 15-18 | 19-25 EXT (7) | 26-30 |
// 31-65 NUMBER | 66 | 67 incoming mark | 68-96 | 97-101 key B |
// 102-106 key C | 107-131 | 132-147 CALLERID | 148-149: 150 bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/process.h"

extern char** environ;

namespace qvtest {

// Runs a program found on PATH; its exit code (-1 when it could not run).
inline int RunTool(const std::vector<std::string>& args) {
    qv::platform::SpawnOptions options;
    options.args = args;  // env finds args[0] on PATH
    const auto pid = qv::platform::SpawnProcess("/usr/bin/env", options);
    if (!pid) return -1;
    const auto status = qv::platform::WaitProcess(*pid);
    return status && status->exited ? status->code : -1;
}

struct BillingCall {
    std::string keyA, co, ext, number;
    bool incoming = false;
    std::string keyB = "00120", keyC = "00001", callerId;
};

inline void CreateCallsDbf(const std::filesystem::path& file) {
    ASSERT_EQ(RunTool({"dbfcreate", file.string(), "-s", "KEYA", "8", "-s", "CO", "6", "-s", "F1", "4", "-s", "EXT", "7",
                       "-s", "F2", "5", "-s", "NUMBER", "35", "-s", "F3", "1", "-s", "INC", "1", "-s", "F4", "29", "-s",
                       "KEYB", "5", "-s", "KEYC", "5", "-s", "F5", "25", "-s", "CALLERID", "16", "-s", "F6", "2"}),
              0)
        << "dbfcreate (Debian package shapelib) is needed";
}

inline void AddBillingCall(const std::filesystem::path& file, const BillingCall& c) {
    ASSERT_EQ(RunTool({"dbfadd", file.string(), c.keyA, c.co, "", c.ext, "", c.number, "", c.incoming ? "*" : "", "",
                       c.keyB, c.keyC, "", c.callerId, ""}),
              0);
}

// Call number `i` of a fixture: unique key A, CO "CO<i % 7>", EXT "2<i>".
inline BillingCall NumberedCall(int i) {
    BillingCall c;
    char key[16];
    std::snprintf(key, sizeof key, "R%07d", i);
    c.keyA = key;
    c.co = "CO" + std::to_string(i % 7);
    c.ext = std::to_string(200 + i);
    c.number = "495000" + std::to_string(1000 + i);
    c.callerId = "8" + std::to_string(1000 + i);
    return c;
}

}  // namespace qvtest
