#include "common/protocol_field.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>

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

// A whole decimal integer (optional leading minus), nothing else.
bool ToInt(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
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

Status ParseNumberList(std::string_view listText, std::vector<std::string>& list) {
    std::unordered_set<std::string> held(list.begin(), list.end());
    auto append = [&](std::string item) {
        held.insert(item);
        list.push_back(std::move(item));
    };
    std::string refused;

    std::size_t pos = 0;
    while (pos <= listText.size()) {
        const std::size_t next = listText.find_first_of(";, ", pos);
        const std::size_t end = next == std::string_view::npos ? listText.size() : next;
        const std::string_view item = listText.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;

        const std::size_t minus = item.find('-');
        if (minus == std::string_view::npos || minus == 0) {
            if (!held.contains(std::string(item))) append(std::string(item));
            continue;
        }
        std::int64_t a = 0, b = 0;
        if (!ToInt(item.substr(0, minus), a) || !ToInt(item.substr(minus + 1), b)) continue;
        if (b < a) continue;
        if (b - a >= kMaxNumberRangeValues) {
            if (!refused.empty()) refused += ", ";
            refused += std::string(item);
            continue;
        }
        for (std::int64_t n = a; n <= b; ++n) {
            std::string plain = std::to_string(n);
            if (held.contains(plain)) continue;
            std::string padded = plain;
            if (padded.size() < minus) padded.insert(0, minus - padded.size(), '0');
            // The list is searched for the unpadded text, but holds the padded one.
            append(std::move(padded));
        }
    }
    if (!refused.empty()) {
        return Fail("number range too large (more than " + std::to_string(kMaxNumberRangeValues) +
                    " values), ignored: " + refused);
    }
    return {};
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
