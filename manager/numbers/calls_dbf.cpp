#include "manager/numbers/calls_dbf.h"

#include "common/text.h"

namespace qvmanager {

namespace {

// `width` bytes at `offset`, cut at the first zero byte, trimmed, as UTF-8.
std::string Field(std::string_view record, std::size_t offset, std::size_t width) {
    std::string_view raw = record.substr(offset, width);
    if (const auto zero = raw.find('\0'); zero != std::string_view::npos) raw = raw.substr(0, zero);
    return qv::Cp1251ToUtf8(qv::TrimBlanks(raw));
}

std::uint32_t Le(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The text after position `comma` of `tail` up to the next comma or the end.
std::string AfterComma(std::string_view tail, std::size_t comma) {
    std::string_view rest = tail.substr(comma + 1);
    if (const auto next = rest.find(','); next != std::string_view::npos) rest = rest.substr(0, next);
    return qv::Cp1251ToUtf8(qv::TrimBlanks(rest));
}

}  // namespace

qv::Result<DbfHeader> ParseDbfHeader(std::string_view bytes) {
    if (bytes.size() < kDbfHeaderPrefix) return qv::Fail("dBase header of " + std::to_string(bytes.size()) + " bytes");
    DbfHeader header;
    header.records = Le(bytes, 4, 4);
    header.headerLength = static_cast<std::uint16_t>(Le(bytes, 8, 2));
    header.recordLength = static_cast<std::uint16_t>(Le(bytes, 10, 2));
    if (header.headerLength < 33) return qv::Fail("dBase header length " + std::to_string(header.headerLength));
    if (header.recordLength == 0) return qv::Fail("dBase record length 0");
    return header;
}

CallsRecord ParseCallsRecord(std::string_view record) {
    CallsRecord r;
    r.deleted = record[0] == '*';
    r.key.a = Field(record, 1, 8);
    r.key.co = Field(record, 9, 6);
    r.key.ext = Field(record, 19, 6);
    r.number = Field(record, 31, 35);
    r.incoming = record[67] == '*';
    r.key.b = Field(record, 97, 5);
    r.key.c = Field(record, 102, 5);
    r.callerId = Field(record, 132, 16);
    return r;
}

SwitchPollCall ParseSwitchPollTail(std::string_view tail) {
    SwitchPollCall call;
    int commas = 0;
    for (std::size_t i = tail.size(); i-- > 1;) {
        if (tail[i] != ',') continue;
        ++commas;
        if (commas == 16) call.co = AfterComma(tail, i);
        if (commas == 19) {
            call.ext = AfterComma(tail, i);
            break;
        }
    }
    return call;
}

}  // namespace qvmanager
