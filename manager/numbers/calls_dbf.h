// The billing product's call table Calls.dbf as the billing import reads it:
// a dBase table of 150-byte records. Its header gives the record count
// (bytes 4-7), the header length (8-9) and the record length (10-11), all
// little-endian; record i starts at header length + i x record length, its
// byte 0 is the deletion flag ('*' = deleted). The fields read, by record
// byte: 1-8 key A, 9-14 CO, 19-24 EXT, 31-65 NUMBER, 67 incoming mark ('*'),
// 97-101 key B, 102-106 key C, 132-147 CALLERID. Texts end at their first
// zero byte and are trimmed; they are Windows-1251 in the file and UTF-8
// here. Pure: buffers in, values out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qvmanager {

inline constexpr std::size_t kDbfHeaderPrefix = 12;  // what ParseDbfHeader needs
inline constexpr std::uint16_t kCallsRecordLength = 150;

struct DbfHeader {
    std::uint32_t records = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;

    std::uint64_t RecordOffset(std::uint32_t index) const {
        return headerLength + std::uint64_t(index) * recordLength;
    }
};

// Errors: fewer than 12 bytes, a header length below 33 or a record length of 0.
qv::Result<DbfHeader> ParseDbfHeader(std::string_view bytes);

// The key that tells records seen before from new ones.
struct CallsRecordKey {
    std::string a, co, ext, b, c;
    bool operator==(const CallsRecordKey&) const = default;
};

struct CallsRecord {
    bool deleted = false;
    CallsRecordKey key;  // key.co and key.ext are the CO and EXT of the call
    std::string number, callerId;
    bool incoming = false;
};

// One record's fields; `record` must hold kCallsRecordLength bytes.
CallsRecord ParseCallsRecord(std::string_view record);

// The CO and EXT of the newest call in the tail of the collector log
// SwitchPoll01.log: counting commas backwards from the end (the tail's first
// byte is not looked at), the field after the 16th comma is the CO and the
// field after the 19th the EXT, each up to the next comma or the end; a field
// the count never reaches stays empty. Both trimmed, UTF-8.
struct SwitchPollCall {
    std::string co, ext;
};
SwitchPollCall ParseSwitchPollTail(std::string_view tail);

}  // namespace qvmanager
