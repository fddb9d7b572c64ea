#include "platform/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using qv::ErrorCode;

TEST(ErrorCode, EachErrnoGivesTheKindCallersBranchOn) {
    struct Case {
        int osError;
        ErrorCode code;
    };
    const Case cases[] = {
        {ENOENT, ErrorCode::NotFound},       {ENOTDIR, ErrorCode::NotFound},   {EEXIST, ErrorCode::Exists},
        {ENOSPC, ErrorCode::NoSpace},        {EDQUOT, ErrorCode::NoSpace},     {EACCES, ErrorCode::Permission},
        {EPERM, ErrorCode::Permission},      {EROFS, ErrorCode::Permission},   {EINTR, ErrorCode::Interrupted},
        {ETIMEDOUT, ErrorCode::TimedOut},    {EAGAIN, ErrorCode::TimedOut},    {EIO, ErrorCode::Other},
        {EISDIR, ErrorCode::Other},          {0, ErrorCode::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::ErrorCodeOf(c.osError), c.code) << "errno " << c.osError;
        const qv::Error e = qv::FailOs(c.osError, "what failed").value();
        EXPECT_EQ(e.code, c.code) << "errno " << c.osError;
        EXPECT_EQ(e.osError, c.osError);
        EXPECT_EQ(e.message, "what failed");
    }
}

TEST(ErrorCode, AFailureWithoutErrnoIsOfTheKindGivenOrOther) {
    const qv::Error plain = qv::Fail("bad").value();
    EXPECT_EQ(plain.code, ErrorCode::Other);
    EXPECT_EQ(plain.osError, 0);
    const qv::Error bad = qv::Fail(ErrorCode::BadData, "header cut").value();
    EXPECT_EQ(bad.code, ErrorCode::BadData);
    EXPECT_EQ(bad.osError, 0);
    EXPECT_EQ(bad.message, "header cut");
}

class ErrorCodeOfFiles : public ::testing::Test {
protected:
    qv::test::TempFolder tmp_{"qverrorcode"};
    const fs::path dir_ = tmp_.path();
};

TEST_F(ErrorCodeOfFiles, OpeningAndRenamingSayWhetherANameIsMissingOrTaken) {
    using qv::platform::File;
    qv::test::WriteFileBytes(dir_ / "taken", "x");
    qv::test::WriteFileBytes(dir_ / "source", "y");

    auto missing = File::Open(dir_ / "absent", File::Mode::Read);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    EXPECT_EQ(missing.error().osError, ENOENT);

    auto exists = File::Open(dir_ / "taken", File::Mode::CreateNew);
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().code, ErrorCode::Exists);
    EXPECT_EQ(exists.error().osError, EEXIST);

    auto underAFile = File::Open(dir_ / "taken" / "inside", File::Mode::Replace);
    ASSERT_FALSE(underAFile);
    EXPECT_EQ(underAFile.error().code, ErrorCode::NotFound);

    auto onto = qv::platform::RenameNoReplace(dir_ / "source", dir_ / "taken");
    ASSERT_FALSE(onto);
    EXPECT_EQ(onto.error().code, ErrorCode::Exists);
    EXPECT_EQ(qv::test::ReadFileBytes(dir_ / "taken"), "x") << "never replaced";

    auto gone = qv::platform::RenameNoReplace(dir_ / "absent", dir_ / "new");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, ErrorCode::NotFound);

    auto stat = qv::platform::InfoOf(dir_ / "absent");
    ASSERT_FALSE(stat);
    EXPECT_EQ(stat.error().code, ErrorCode::NotFound);

    auto isFolder = File::Open(dir_, File::Mode::Replace);
    ASSERT_FALSE(isFolder);
    EXPECT_EQ(isFolder.error().code, ErrorCode::Other);
    EXPECT_EQ(isFolder.error().osError, EISDIR);
}
