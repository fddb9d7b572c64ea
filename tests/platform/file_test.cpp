#include "platform/fs/file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

using qv::platform::File;
namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PlatformFile, ModesCreateReplaceAppendAndRefuse) {
    qv::test::TempFolder dir("qvfile");
    const fs::path path = dir / "a";
    EXPECT_FALSE(File::Open(path, File::Mode::Read)) << "a missing file does not open for reading";
    {
        auto f = File::Open(path, File::Mode::CreateNew);
        ASSERT_TRUE(f) << f.error().message;
        ASSERT_TRUE(f->Write("hello"));
    }
    auto again = File::Open(path, File::Mode::CreateNew);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message.find(path.string()), std::string::npos);
    {
        auto f = File::Open(path, File::Mode::Append);
        ASSERT_TRUE(f && f->Write(" world"));
    }
    EXPECT_EQ(qv::test::ReadFileBytes(path), "hello world");
    {
        auto f = File::Open(path, File::Mode::Replace);
        ASSERT_TRUE(f && f->Write("x"));
    }
    EXPECT_EQ(qv::test::ReadFileBytes(path), "x");

    fs::create_symlink(path, dir / "link");
    EXPECT_FALSE(File::Open(dir / "link", File::Mode::Replace, 0644, /*noFollow=*/true));
    EXPECT_EQ(qv::test::ReadFileBytes(path), "x") << "a refused link leaves its target alone";
}

TEST(PlatformFile, PositionedReadsWritesSizeAndTruncation) {
    qv::test::TempFolder dir("qvfile");
    auto f = File::Open(dir / "b", File::Mode::CreateReadWrite);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write("0123456789"));
    ASSERT_TRUE(f->WriteAt(2, "ab"));
    std::uint8_t buffer[6] = {};
    auto n = f->ReadAt(7, buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 3u) << "fewer bytes only at the end";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "789");
    auto info = f->Info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 10u);
    EXPECT_TRUE(info->regular);
    ASSERT_TRUE(f->Truncate(4));
    EXPECT_EQ(qv::test::ReadFileBytes(dir / "b"), "01ab");
    EXPECT_EQ(f->WriteUpTo(Bytes("zz")), 2u);
    ASSERT_TRUE(f->Sync());

    auto byName = qv::platform::InfoOf(dir / "b");
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->inode, info->inode);
    EXPECT_TRUE(qv::platform::NameExists(dir / "b"));
    EXPECT_FALSE(qv::platform::NameExists(dir / "c"));
}

// Two parts land at the end another writer left, one after the other; the
// file position stays where it was; a write-only file appends too.
TEST(PlatformFile, AppendUpToWritesBothPartsAtTheFilesOwnEnd) {
    qv::test::TempFolder dir("qvfile");
    auto f = File::Open(dir / "e", File::Mode::CreateNew);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write("head"));
    std::ofstream(dir / "e", std::ios::binary | std::ios::app) << "-other-";  // grown behind our back
    EXPECT_EQ(f->AppendUpTo(Bytes("one"), Bytes("two")), 6u);
    EXPECT_EQ(f->AppendUpTo(Bytes(""), Bytes("3")), 1u);
    EXPECT_EQ(f->AppendUpTo(Bytes("")), 0u);
    ASSERT_TRUE(f->Write("H"));  // at the position the first write left: over the '-'
    EXPECT_EQ(qv::test::ReadFileBytes(dir / "e"), "headHother-onetwo3");

    auto reader = File::Open(dir / "e", File::Mode::Read);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->AppendUpTo(Bytes("x")), 0u) << "a file open for reading takes nothing";
    EXPECT_EQ(qv::test::ReadFileBytes(dir / "e"), "headHother-onetwo3");
}

TEST(PlatformFile, CopyFromTakesEverythingAfterTheSourcePosition) {
    qv::test::TempFolder dir("qvfile");
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    qv::test::WriteFileBytes(dir / "src", big);
    auto in = File::Open(dir / "src", File::Mode::Read);
    auto out = File::Open(dir / "dst", File::Mode::Replace);
    ASSERT_TRUE(in && out);
    ASSERT_TRUE(out->Write("HEAD"));
    ASSERT_TRUE(in->Seek(100));
    ASSERT_TRUE(out->CopyFrom(*in));
    ASSERT_TRUE(out->Close());
    EXPECT_EQ(qv::test::ReadFileBytes(dir / "dst"), "HEAD" + big.substr(100));
}

}  // namespace
