// Fixed-width text fields: the ProtocolField codec of the console protocol
// (Windows-1251 bytes padded with zero bytes), the blank-padded fields of the
// fixed-size event and record files, and the small list and text helpers the
// server, the web interface and the console share.
//
// Texts in memory are UTF-8; they become Windows-1251 at the field edge, one
// byte per character, so widths count Windows-1251 bytes. Nothing here does
// I/O or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qv {

// --- ProtocolField ---------------------------------------------------------

// Fills `out` (the field, its size is the width) with the Windows-1251 bytes
// of `text`: zero bytes after a shorter text, the first N bytes and no zero
// byte for a text of N bytes or more.
void FieldBytes(std::span<char> out, std::string_view text);

// The same, returning a field of `width` bytes.
std::string FieldBytes(std::string_view text, std::size_t width);

// Decodes a received field: the bytes up to the first zero byte (all when
// there is none), from Windows-1251, with codes 0..32 trimmed at both ends.
std::string FieldText(std::string_view field);

// --- Blank-padded fields of fixed-size files -------------------------------

// One field of a fixed-width record: where it starts and how wide it is.
// Each record format lists its fields once; that list drives its writer, its
// reader and the size checks.
struct TextField {
    std::size_t offset;
    std::size_t width;
    constexpr std::size_t end() const { return offset + width; }
};

// Writes `cp1251` into `record` at `field`, cut at the width and padded with
// `pad`. The caller's record must hold the field (checked, never written past).
void PutField(std::span<char> record, TextField field, std::string_view cp1251, char pad = ' ');

// The bytes of `field` that `record` holds: fewer than the width (possibly
// none) when the record is shorter, never reading past its end.
std::string_view GetField(std::string_view record, TextField field);

// A field's text as the file readers take it: cut at its first zero byte,
// bytes missing at the end of a short record count as blanks, converted to
// UTF-8, blanks (codes 0..32) trimmed at both ends.
std::string GetTrimmedText(std::string_view record, TextField field);

// True when the fields follow each other without gap or overlap from offset 0
// and together are `size` bytes long (used in static_asserts of field lists).
template <std::size_t N>
constexpr bool FieldsCover(const TextField (&fields)[N], std::size_t size) {
    std::size_t at = 0;
    for (const TextField& f : fields) {
        if (f.offset != at) return false;
        at = f.end();
    }
    return at == size;
}

// --- Helpers ---------------------------------------------------------------

// "h:mm:ss" with every part at least two digits: 3725 -> "01:02:05",
// 360000 -> "100:00:00".
std::string SecondsToTimeText(std::uint64_t seconds);

// `text` cut to `width` characters or extended to `width` with blanks.
// Characters are counted as code points of the UTF-8 text (one byte each once
// converted to Windows-1251).
std::string PadToWidth(std::string_view text, std::size_t width);

}  // namespace qv
