#include "common/ip_call_data_file.h"

#include "common/event_counter.h"
#include "common/protocol_field.h"
#include "common/raw_recording_name.h"
#include "common/text.h"

namespace qv {

namespace {

constexpr TextField kStart{0, 19};
constexpr TextField kDeviceId{19, 15};
constexpr TextField kLine{34, 2};
constexpr TextField kNumberA{36, 30};
constexpr TextField kNumberB{66, 40};
constexpr TextField kDirection{106, 1};
constexpr TextField kFields[] = {kStart, kDeviceId, kLine, kNumberA, kNumberB, kDirection};
static_assert(FieldsCover(kFields, kIpCallDataFileSize));

}  // namespace

std::string IpCallDataFileName(std::uint32_t n) { return "ipcalldatas" + std::to_string(n); }

bool IsIpCallDataFileName(std::string_view name) {
    constexpr std::string_view kPrefix = "ipcalldatas";
    if (!name.starts_with(kPrefix)) return false;
    return IsEventCounterText(name.substr(kPrefix.size()), kIpCallDataCounterModulo);
}

Result<std::string> BuildIpCallDataFile(const IpCallData& data) {
    if (data.line < 1 || data.line > 99) return Fail("network call line " + std::to_string(data.line) + " out of range");
    if (data.startText.size() != kStart.width) return Fail("network call start text is not 19 characters");
    if (data.deviceId.size() != kDeviceId.width) return Fail("network call DeviceId is not 15 characters");
    std::string out(kIpCallDataFileSize, ' ');
    std::span<char> rec(out.data(), out.size());
    PutField(rec, kStart, data.startText);
    PutField(rec, kDeviceId, data.deviceId);
    const std::string line = (data.line < 10 ? "0" : "") + std::to_string(data.line);
    PutField(rec, kLine, line);
    PutField(rec, kNumberA, Utf8ToCp1251(data.numberA));
    PutField(rec, kNumberB, Utf8ToCp1251(data.numberB));
    PutField(rec, kDirection, data.incoming ? "1" : "0");
    return out;
}

Result<IpCallData> ParseIpCallDataFile(std::string_view bytes) {
    if (bytes.size() != kIpCallDataFileSize)
        return Fail("network call data file of " + std::to_string(bytes.size()) + " bytes (107 expected)");
    if (bytes.find('\0') != std::string_view::npos) return Fail("network call data file holds a zero byte");
    IpCallData d;
    d.startText = std::string(GetField(bytes, kStart));
    if (auto start = ParseStartText(d.startText); !start) return Fail("network call data file: " + start.error().message);
    d.deviceId = std::string(GetField(bytes, kDeviceId));
    const std::string_view line = GetField(bytes, kLine);
    if (line[0] < '0' || line[0] > '9' || line[1] < '0' || line[1] > '9')
        return Fail("network call data file: line \"" + std::string(line) + "\" is not two digits");
    d.line = (line[0] - '0') * 10 + (line[1] - '0');
    d.numberA = GetTrimmedText(bytes, kNumberA);
    d.numberB = GetTrimmedText(bytes, kNumberB);
    const char direction = bytes[kDirection.offset];
    if (direction != '0' && direction != '1') return Fail("network call data file: direction is not 0 or 1");
    d.incoming = direction == '1';
    return d;
}

}  // namespace qv
