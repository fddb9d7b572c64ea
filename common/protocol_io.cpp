#include "common/protocol_io.h"

#include "common/protocol_field.h"

namespace qv {

Result<std::string> ReadField(platform::Connection& connection, std::size_t width) {
    std::string bytes(width, '\0');
    if (auto read = connection.ReadExact(bytes); !read) return tl::unexpected(read.error());
    return FieldText(bytes);
}

Status WriteField(platform::Connection& connection, std::string_view text, std::size_t width) {
    return connection.WriteAll(FieldBytes(text, width));
}

}  // namespace qv
