// Fixed-width integers in byte buffers, as the system's files and frames
// store them: little-endian (WAV headers, the settings file) and big-endian
// (the recorders' parameter blocks). Reads take a pointer, or a byte
// container and an offset; the caller checks the bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

inline std::uint16_t LoadLe16(const void* at) {
    const auto* p = static_cast<const std::uint8_t*>(at);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t LoadLe32(const void* at) {
    const auto* p = static_cast<const std::uint8_t*>(at);
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint16_t LoadBe16(const void* at) {
    const auto* p = static_cast<const std::uint8_t*>(at);
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

template <class Bytes>
std::uint16_t LoadLe16(const Bytes& bytes, std::size_t offset) {
    return LoadLe16(bytes.data() + offset);
}

template <class Bytes>
std::uint32_t LoadLe32(const Bytes& bytes, std::size_t offset) {
    return LoadLe32(bytes.data() + offset);
}

inline void StoreLe16(void* at, std::uint16_t v) {
    auto* p = static_cast<std::uint8_t*>(at);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void StoreLe32(void* at, std::uint32_t v) {
    auto* p = static_cast<std::uint8_t*>(at);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void AppendLe16(std::string& out, std::uint16_t v) {
    char bytes[2];
    StoreLe16(bytes, v);
    out.append(bytes, 2);
}

inline void AppendLe32(std::string& out, std::uint32_t v) {
    char bytes[4];
    StoreLe32(bytes, v);
    out.append(bytes, 4);
}

}  // namespace qv
