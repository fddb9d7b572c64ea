#include "common/protocol_io.h"

#include <charconv>

#include "common/protocol_field.h"

namespace qv {

Result<std::string> ReadField(platform::Connection& connection, std::size_t width) {
    std::string bytes(width, '\0');
    if (auto read = connection.ReadExact(bytes); !read) return tl::unexpected(read.error());
    return FieldText(bytes);
}

Result<std::int32_t> ReadIntField(platform::Connection& connection, std::size_t width) {
    auto text = ReadField(connection, width);
    if (!text) return tl::unexpected(text.error());
    std::int32_t value = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    auto [at, ec] = std::from_chars(begin, end, value);
    if (text->empty() || ec != std::errc() || at != end) return Fail("the field \"" + *text + "\" is not a number");
    return value;
}

Status WriteField(platform::Connection& connection, std::string_view text, std::size_t width) {
    return connection.WriteAll(FieldBytes(text, width));
}

}  // namespace qv
