#include "common/root_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process/process.h"

namespace {

struct RootCase {
    const char* program;
    const char* name;
    const char* expected;
};

class RootFolderPathFromTable : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootFolderPathFromTable, GivesTheSiblingFolder) {
    const RootCase& c = GetParam();
    EXPECT_EQ(qv::RootFolderPathFrom(c.program, c.name), c.expected) << c.program;
}

INSTANTIATE_TEST_SUITE_P(
    EdgeRules, RootFolderPathFromTable,
    ::testing::Values(RootCase{"/opt/q/QVService/qvservice", "QVManager", "/opt/q/QVManager"},
                      RootCase{"/R/QVService/qvservice", "QVManager", "/R/QVManager"},
                      RootCase{"/opt/q/QVHttpServer/qvhttp", "QVManager/sql server.ini",
                               "/opt/q/QVManager/sql server.ini"},
                      RootCase{"/opt/q//QVService//qvservice", "QVHttpServer", "/opt/q//QVHttpServer"},
                      RootCase{"/QVService/qvservice", "QVManager", "/QVManager"},
                      RootCase{"/qvservice", "QVManager", "/QVManager"},
                      RootCase{"QVService/qvservice", "QVManager", "QVManager"},
                      RootCase{"a/QVService/qvservice", "QVManager", "a/QVManager"},
                      RootCase{"qvservice", "QVManager", "../QVManager"}));

TEST(RootFolderPath, UsesTheRunningProgramsFolder) {
    const std::filesystem::path self = qv::platform::SelfExePath();
    const std::filesystem::path expected = self.parent_path().parent_path() / "QVManager";
    EXPECT_EQ(qv::RootFolderPath("QVManager"), expected.string());
}

}  // namespace
