#include "common/cti_event_file.h"

#include "common/protocol_field.h"
#include "common/text.h"

namespace qv {

namespace {

constexpr TextField kFieldList[] = {{0, 50}, {50, 50}, {100, 50}, {150, 50}};
static_assert(FieldsCover(kFieldList, kCtiEventFileSize));

}  // namespace

std::optional<CtiEventKind> CtiEventKindOfName(std::string_view name) {
    // "changedat" before "cha", which it begins with.
    if (name.starts_with("changedat")) return CtiEventKind::ChangedCall;
    if (name.starts_with("cal")) return CtiEventKind::Call;
    if (name.starts_with("del")) return CtiEventKind::Delete;
    if (name.starts_with("cha")) return CtiEventKind::Change;
    if (name.starts_with("sta")) return CtiEventKind::State;
    return std::nullopt;
}

std::string_view CtiEventWord(CtiEventKind kind) {
    switch (kind) {
        case CtiEventKind::Call: return "cal";
        case CtiEventKind::ChangedCall: return "changedat";
        case CtiEventKind::Delete: return "del";
        case CtiEventKind::Change: return "cha";
        case CtiEventKind::State: return "sta";
    }
    return "sta";
}

std::string CtiEventFileName(CtiEventKind kind, std::uint32_t counter) {
    return std::string(CtiEventWord(kind)) + std::to_string(counter);
}

std::string BuildCtiEventFile(const CtiEventFields& fields) {
    std::string out(kCtiEventFileSize, ' ');
    std::span<char> rec(out.data(), out.size());
    for (std::size_t i = 0; i < fields.size(); ++i) PutField(rec, kFieldList[i], Utf8ToCp1251(fields[i]));
    return out;
}

Result<CtiEventFields> ParseCtiEventFile(std::string_view bytes) {
    if (bytes.size() > kCtiEventFileSize)
        return Fail("CTI event file of " + std::to_string(bytes.size()) + " bytes (at most 200 expected)");
    // The text ends at its first zero byte; what follows counts as blanks.
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    CtiEventFields fields;
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = GetTrimmedText(text, kFieldList[i]);
    return fields;
}

}  // namespace qv
