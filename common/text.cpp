#include "common/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace qv {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

namespace {

// Converts with iconv, replacing each unconvertible character with '?'.
std::string Convert(const char* to, const char* from, std::string_view input, size_t maxBytesPerChar) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
    std::string out(input.size() * maxBytesPerChar + 8, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen with the sizes above
        // EILSEQ or EINVAL: skip one input character (a whole UTF-8 sequence).
        size_t skip = 1;
        if (std::string_view(from) == "UTF-8") {
            unsigned char lead = static_cast<unsigned char>(*in);
            size_t want = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
            // A broken sequence ends at the first byte that is no continuation byte.
            while (skip < want && skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        }
        in += skip;
        inLeft -= skip;
        if (outLeft > 0) {
            *outPtr++ = '?';
            --outLeft;
        }
    }
    out.resize(out.size() - outLeft);
    ::iconv_close(cd);
    return out;
}

std::string Printf(const char* format, int a, int b, int c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

}  // namespace

namespace {

// Plain ASCII is the same in both encodings; most texts are, and they need no
// converter.
bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    return Convert("WINDOWS-1251", "UTF-8", utf8, 1);
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
    if (IsAscii(cp1251)) return std::string(cp1251);
    return Convert("UTF-8", "WINDOWS-1251", cp1251, 3);
}

std::tm LocalTime(std::time_t when) {
    std::tm t{};
    ::localtime_r(&when, &t);
    return t;
}

std::string FormatDate(const std::tm& t) { return Printf("%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900); }

std::string FormatTime(const std::tm& t) { return Printf("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec); }

std::string FormatDateTime(const std::tm& t) { return FormatDate(t) + " " + FormatTime(t); }

std::string FormatDayFolder(const std::tm& t) { return Printf("%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday); }

}  // namespace qv
