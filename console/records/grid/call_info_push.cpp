#include "console/records/grid/call_info_push.h"

#include "common/text.h"

namespace qvconsole {

namespace {

constexpr std::size_t kWidths[] = {30, 2, 30, 30, 10, 35, 100, 30, 3};

// Characters 3 and 6, where present, become ":".
std::string WithColons(std::string_view text) {
    std::string out(text);
    if (out.size() > 2) out[2] = ':';
    if (out.size() > 5) out[5] = ':';
    return out;
}

}  // namespace

RecordRow NewRecord::Row() const {
    RecordRow row;
    row.cells[kLineColumn] = line;
    row.cells[kDateColumn] = date;
    row.cells[kTimeColumn] = time;
    row.cells[kLengthColumn] = length;
    row.cells[kExtensionsColumn] = extensions;
    row.cells[kNumberColumn] = number;
    row.cells[kCallerColumn] = callerId;
    return row;
}

qv::Result<NewRecord> ParseCallInfoPush(std::string_view fields) {
    if (fields.size() < kCallInfoPushSize)
        return qv::Fail("the new record push ended after " + std::to_string(fields.size()) + " of " +
                        std::to_string(kCallInfoPushSize) + " bytes");
    std::string_view f[std::size(kWidths)];
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(kWidths); ++i) {
        f[i] = FieldCp1251(fields.substr(at, kWidths[i]));
        at += kWidths[i];
    }
    auto utf8 = [](std::string_view s) { return qv::Cp1251ToUtf8(s); };
    const std::string_view dateTime = f[3];
    NewRecord r;
    r.deviceId = utf8(f[0]);
    r.lineNumber = utf8(f[1]);
    r.line = utf8(f[2]);
    r.date = utf8(dateTime.substr(0, 10));
    const std::string_view time = dateTime.size() > 11 ? dateTime.substr(11, 8) : std::string_view();
    r.time = utf8(WithColons(time));
    r.length = utf8(WithColons(f[4]));
    r.number = utf8(f[5]);
    r.extensions = utf8(f[6]);
    r.callerId = utf8(f[7]);
    r.extensionIndex = utf8(f[8]);
    if (dateTime.size() >= 19) r.sortKey = StampOf(dateTime.substr(0, 10), time);
    return r;
}

}  // namespace qvconsole
