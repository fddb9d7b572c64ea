// ReadField and WriteField: the ProtocolField codec (common/protocol_field.h)
// on a connection. Both ends of the console protocol use them: the server on
// its request connections and its pushes, the console on its requests and its
// push listener.
//
// A read takes exactly the field's width; it fails when the peer closes or
// sends nothing within the connection's time-out. A failure ends the caller's
// request; nothing here retries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/connection.h"
#include "platform/result.h"

namespace qv {

// Reads a field of `width` bytes and returns its decoded text (UTF-8).
Result<std::string> ReadField(platform::Connection& connection, std::size_t width);

// Reads a field that must hold a decimal integer (a minus sign allowed in
// front); anything else, or a value outside 32 bits, is an error that ends
// the caller's request.
Result<std::int32_t> ReadIntField(platform::Connection& connection, std::size_t width);

// Encodes `text` into `width` bytes and sends them.
Status WriteField(platform::Connection& connection, std::string_view text, std::size_t width);

}  // namespace qv
