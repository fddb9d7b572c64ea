#include "common/protocol_field.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace qv {

namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view UpToZero(std::string_view s) {
    const auto zero = s.find('\0');
    return zero == std::string_view::npos ? s : s.substr(0, zero);
}

std::string TwoDigits(std::uint64_t v) {
    std::string s = std::to_string(v);
    return v < 10 ? "0" + s : s;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void FieldBytes(std::span<char> out, std::string_view text) {
    std::fill(out.begin(), out.end(), '\0');
    const std::string bytes = Utf8ToCp1251(text);
    std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size()));
}

std::string FieldBytes(std::string_view text, std::size_t width) {
    std::string out(width, '\0');
    FieldBytes(std::span<char>(out.data(), out.size()), text);
    return out;
}

std::string FieldText(std::string_view field) {
    return std::string(Trim(Cp1251ToUtf8(UpToZero(field))));
}

void PutField(std::span<char> record, TextField field, std::string_view cp1251, char pad) {
    if (field.offset >= record.size()) return;
    const std::size_t width = std::min(field.width, record.size() - field.offset);
    char* at = record.data() + field.offset;
    const std::size_t n = std::min(width, cp1251.size());
    std::memcpy(at, cp1251.data(), n);
    std::fill(at + n, at + width, pad);
}

std::string_view GetField(std::string_view record, TextField field) {
    if (field.offset >= record.size()) return {};
    return record.substr(field.offset, field.width);
}

std::string GetTrimmedText(std::string_view record, TextField field) {
    // Bytes missing at the end count as blanks, which the trim removes anyway.
    return std::string(Trim(Cp1251ToUtf8(UpToZero(GetField(record, field)))));
}

std::string SecondsToTimeText(std::uint64_t seconds) {
    return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds % 3600 / 60) + ":" + TwoDigits(seconds % 60);
}

std::string PadToWidth(std::string_view text, std::size_t width) {
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (chars == width) return std::string(text.substr(0, i));
        ++i;
        while (i < text.size() && IsContinuationByte(text[i])) ++i;
        ++chars;
    }
    std::string out(text);
    out.append(width - chars, ' ');
    return out;
}

}  // namespace qv
