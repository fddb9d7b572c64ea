// An independent writer of the SettingsDataFile's fields, for hand-built
// golden files: little-endian 32-bit numbers, and texts as their length and
// their Windows-1251 bytes scrambled with the file's key.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/settings_data_file.h"
#include "common/text.h"

namespace qv::test::golden {

inline std::string I32(std::int32_t v) {
    const auto u = std::uint32_t(v);
    return {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
}
inline std::string Str(std::string_view utf8) {
    std::string bytes = qv::Utf8ToCp1251(utf8);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ qv::kSettingsScramble[i % 22]);
    return I32(std::int32_t(bytes.size())) + bytes;
}
inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(char(v));
    return out;
}

}  // namespace qv::test::golden
