// Typed results for failures caused by outside input or the operating system.
// A function that can fail for such a reason returns Result<T>; each program
// turns the Error into its own log line or reply in one place.
#pragma once

#include <string>
#include <tl/expected.hpp>

namespace qv {

struct Error {
    std::string message;
};

template <class T>
using Result = tl::expected<T, Error>;

// The successful "nothing to return" result.
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> Fail(std::string message) {
    return tl::unexpected<Error>(Error{std::move(message)});
}

}  // namespace qv
