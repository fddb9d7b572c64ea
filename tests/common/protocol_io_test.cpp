#include "common/protocol_io.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

TEST(ProtocolIo, FieldsTravelAsFixedWidthWindows1251AndDecodeTrimmed) {
    auto listener = qv::platform::Listener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    auto client = qv::platform::Connection::Connect("127.0.0.1", listener->port(), 2s);
    ASSERT_TRUE(client);
    auto server = listener->Accept();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->SetTimeouts(5s, 5s));

    ASSERT_TRUE(qv::WriteField(*client, "Да", 5));
    ASSERT_TRUE(qv::WriteField(*client, "abcdef", 3));
    std::string raw(5, '\0');
    ASSERT_TRUE(server->ReadExact(raw));
    EXPECT_EQ(raw, std::string("\xC4\xE0\0\0\0", 5));  // Windows-1251, zero padded
    auto cut = qv::ReadField(*server, 3);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, "abc");

    ASSERT_TRUE(client->WriteAll(std::string(" AB \0X", 6)));
    auto trimmed = qv::ReadField(*server, 6);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(*trimmed, "AB");

    for (const char* number : {"42", " -7 ", "2147483647"}) ASSERT_TRUE(qv::WriteField(*client, number, 10));
    EXPECT_EQ(*qv::ReadIntField(*server, 10), 42);
    EXPECT_EQ(*qv::ReadIntField(*server, 10), -7);
    EXPECT_EQ(*qv::ReadIntField(*server, 10), 2147483647);
    for (const char* bad : {"", "12a", "1 2", "2147483648", "+5"}) {
        ASSERT_TRUE(qv::WriteField(*client, bad, 10));
        EXPECT_FALSE(qv::ReadIntField(*server, 10)) << bad;
    }

    client->Close();
    EXPECT_FALSE(qv::ReadField(*server, 1));
}

}  // namespace
