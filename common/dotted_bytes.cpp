#include "common/dotted_bytes.h"

#include <charconv>

namespace qv {

namespace {

std::optional<std::int64_t> ParseHex(std::string_view part) {
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value > 0xFFFF'FFFFull ? std::optional<std::int64_t>() : static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::uint8_t>> ParseDottedBytes(std::string_view text, std::size_t count, bool hexadecimal) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    std::size_t from = 0;
    while (true) {
        const std::size_t dot = text.find('.', from);
        const std::string_view part = text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        // Hexadecimal parts carry no sign; a sign is the decimal form's only.
        const auto value = hexadecimal ? ParseHex(part) : ParseDecimal(part);
        if (!value || *value < 0 || *value > 255 || bytes.size() == count) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*value));
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    if (bytes.size() != count) return std::nullopt;
    return bytes;
}

}  // namespace qv
