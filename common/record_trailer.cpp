#include "common/record_trailer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/protocol_field.h"
#include "common/text.h"

namespace qv {

namespace {

// The record manager's layout, one list for writing and reading.
namespace layout {
constexpr TextField kTagNum{0, 4};       // "INUM"
constexpr TextField kNumber{4, 35};
constexpr TextField kIndex{39, 1};       // zero byte / 'I' of "ICMT"
constexpr TextField kTagCmt{40, 3};      // "CMT"
constexpr TextField kComment{43, 28};
constexpr TextField kTagCid{71, 4};      // "ICID"
constexpr TextField kCallerId{75, 28};
constexpr TextField kTagExt{103, 4};     // "IEXT"
constexpr TextField kExtensions{107, 93};
constexpr TextField kAll[] = {kTagNum, kNumber, kIndex, kTagCmt, kComment,
                              kTagCid, kCallerId, kTagExt, kExtensions};
static_assert(FieldsCover(kAll, kRecordTrailerSize));
}  // namespace layout

// The old layout: "INUM", number 28, "ICMT", internal numbers 28, "ICID",
// caller 28, "IEXT", comment 100.
namespace old_layout {
constexpr TextField kTagNum{0, 4};
constexpr TextField kNumber{4, 28};
constexpr TextField kTagCmt{32, 4};
constexpr TextField kInternal{36, 28};
constexpr TextField kTagCid{64, 4};
constexpr TextField kCallerId{68, 28};
constexpr TextField kTagExt{96, 4};
constexpr TextField kComment{100, 100};
constexpr TextField kAll[] = {kTagNum, kNumber, kTagCmt, kInternal, kTagCid, kCallerId, kTagExt, kComment};
static_assert(FieldsCover(kAll, kRecordTrailerSize));
}  // namespace old_layout

constexpr std::size_t kOldLayoutMark = 32;      // 'I' of the old "ICMT"
constexpr std::size_t kLayoutByte = 39;         // 'I' or the extension index
constexpr std::size_t kOldCommentTagEnd = 99;   // 'T' of the old "IEXT"

std::string Text(std::string_view record, TextField f) { return Cp1251ToUtf8(GetField(record, f)); }

bool IsControl(char c) { return static_cast<unsigned char>(c) < 32 || c == 0x7F; }

// A stored recording opened for its trailer: the file, its length and its
// last 200 bytes, which must begin with a keep mark and "NUM".
struct TrailerAccess {
    std::fstream file;
    std::uint64_t length = 0;
    char trailer[kRecordTrailerSize] = {};

    std::uint64_t TrailerStart() const { return length - kRecordTrailerSize; }
};

Status ReadTrailer(const std::filesystem::path& path, std::ios::openmode mode, TrailerAccess& access) {
    std::error_code ec;
    access.length = std::filesystem::file_size(path, ec);
    if (ec) return Fail("cannot read the size of " + path.string() + ": " + ec.message());
    if (access.length < kRecordTrailerSize) return Fail(path.string() + " is shorter than a record trailer");
    access.file.open(path, mode | std::ios::binary);
    if (!access.file) return Fail("cannot open " + path.string());
    access.file.seekg(static_cast<std::streamoff>(access.TrailerStart()));
    access.file.read(access.trailer, kRecordTrailerSize);
    if (!access.file) return Fail("cannot read the trailer of " + path.string());
    return {};
}

Status WriteAt(TrailerAccess& access, const std::filesystem::path& path, std::uint64_t at, std::string_view bytes) {
    access.file.seekp(static_cast<std::streamoff>(at));
    access.file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    access.file.flush();
    if (!access.file) return Fail("cannot write the trailer of " + path.string());
    return {};
}

bool HasNumTag(const char* trailer) { return std::memcmp(trailer + 1, "NUM", 3) == 0; }

}  // namespace

Result<std::string> StoredRecordingName(std::string_view lineName, int hour, int minute, int second) {
    if (lineName == "." || lineName == "..") return Fail("line name \"" + std::string(lineName) + "\" cannot name a file");
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return Fail("start time out of range");
    std::string name;
    name.reserve(lineName.size() + 10);
    for (char c : lineName) {
        if (IsControl(c)) return Fail("line name holds a control character");
        switch (c) {
            case '\\': case '/': case '|': case ':': case '*': case '?': case '"': case '<': case '>':
                name += '0';
                break;
            default:
                name += c;
        }
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d", hour, minute, second);
    return name + digits + ".wav";
}

Result<std::string> StoredRecordingNameFromRaw(std::string_view lineName, std::string_view rawName) {
    // Characters 13 to 20 of the raw name: "hh mm ss".
    if (rawName.size() < 20) return Fail("recording name too short for a start time");
    const std::string_view t = rawName.substr(12, 8);
    auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    if (!(digit(0) && digit(1) && t[2] == ' ' && digit(3) && digit(4) && t[5] == ' ' && digit(6) && digit(7)))
        return Fail("recording name without \"hh mm ss\" at character 13: \"" + std::string(rawName) + "\"");
    auto two = [&](std::size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    return StoredRecordingName(lineName, two(0), two(3), two(6));
}

std::string BuildTrailer(std::string_view number, std::string_view extensionText, std::string_view callerId) {
    using namespace layout;
    std::string t(kRecordTrailerSize, ' ');
    std::span<char> out(t.data(), t.size());
    PutField(out, kTagNum, "INUM");
    PutField(out, kNumber, Utf8ToCp1251(number));
    PutField(out, kIndex, "I");
    PutField(out, kTagCmt, "CMT");
    PutField(out, kComment, "");
    PutField(out, kTagCid, "ICID");
    PutField(out, kCallerId, Utf8ToCp1251(callerId));
    PutField(out, kTagExt, "IEXT");
    PutField(out, kExtensions, Utf8ToCp1251(extensionText));
    return t;
}

std::string StoredTrailerBytes(std::string_view number, std::string_view extensionText, std::string_view callerId) {
    std::string t = BuildTrailer(number, extensionText, callerId);
    t[kLayoutByte] = '\0';
    return t;
}

Result<RecordTrailer> ParseRecordTrailer(std::span<const char> trailer) {
    if (trailer.size() != kRecordTrailerSize)
        return Fail("record trailer of " + std::to_string(trailer.size()) + " bytes (200 expected)");
    const std::string_view t(trailer.data(), trailer.size());
    if (t.substr(1, 3) != "NUM") return Fail("no record trailer (\"NUM\" missing)");
    RecordTrailer r;
    r.keepMark = t[0];
    if (t[kOldLayoutMark] == 'I') {
        using namespace old_layout;
        r.layout = TrailerLayout::Old;
        r.number = Text(t, kNumber);
        r.internalNumbers = Text(t, kInternal);
        r.callerId = Text(t, kCallerId);
        r.comment = Text(t, kComment);
        return r;
    }
    using namespace layout;
    r.number = Text(t, kNumber);
    r.callerId = Text(t, kCallerId);
    if (t[kLayoutByte] == 'I') {
        r.layout = TrailerLayout::CurrentICMT;
        r.internalNumbers = Text(t, kComment);
        r.comment = Text(t, kExtensions);
    } else {
        r.layout = TrailerLayout::Current;
        r.extensionIndex = static_cast<std::uint8_t>(t[kLayoutByte]);
        r.internalNumbers = Text(t, kExtensions);
        r.comment = Text(t, kComment);
    }
    return r;
}

CommentField CommentFieldOf(std::span<const char> trailer) {
    if (trailer.size() == kRecordTrailerSize) {
        if (trailer[kOldCommentTagEnd] == 'T') return {old_layout::kComment.offset, old_layout::kComment.width};
        if (trailer[kLayoutByte] == 'I') return {layout::kExtensions.offset, layout::kExtensions.width};
    }
    return {layout::kComment.offset, layout::kComment.width};
}

Result<bool> FileEndsWithTrailer(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uint64_t length = std::filesystem::file_size(path, ec);
    if (ec) return Fail("cannot read the size of " + path.string() + ": " + ec.message());
    if (length < kRecordTrailerSize) return false;
    TrailerAccess access;
    if (auto s = ReadTrailer(path, std::ios::in, access); !s) return tl::unexpected(s.error());
    const std::string_view v(access.trailer, kRecordTrailerSize);
    const bool mark = v[0] == 'I' || v[0] == 'N';
    return mark && v.substr(1, 3) == "NUM" && v.substr(40, 3) == "CMT" && v.substr(71, 4) == "ICID" &&
           v.substr(103, 4) == "IEXT";
}

Status SetKeepMark(const std::filesystem::path& path, bool keep) {
    TrailerAccess access;
    if (auto s = ReadTrailer(path, std::ios::in | std::ios::out, access); !s) return s;
    // Without "NUM" behind it the byte would be audio: leave the file alone.
    if (!HasNumTag(access.trailer)) return Fail(path.string() + " has no record trailer");
    return WriteAt(access, path, access.TrailerStart(), keep ? "N" : "I");
}

Status SetTrailerComment(const std::filesystem::path& path, std::string_view comment) {
    TrailerAccess access;
    if (auto s = ReadTrailer(path, std::ios::in | std::ios::out, access); !s) return s;
    if (!HasNumTag(access.trailer)) return Fail(path.string() + " has no record trailer");
    const CommentField field = CommentFieldOf(std::span<const char>(access.trailer, kRecordTrailerSize));
    std::string bytes(field.width, ' ');
    PutField(std::span<char>(bytes.data(), bytes.size()), TextField{0, field.width}, Utf8ToCp1251(comment));
    return WriteAt(access, path, access.TrailerStart() + field.offset, bytes);
}

}  // namespace qv
