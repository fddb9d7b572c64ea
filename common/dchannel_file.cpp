#include "common/dchannel_file.h"

#include "common/protocol_field.h"
#include "common/raw_recording_name.h"
#include "common/text.h"

namespace qv {

namespace {

constexpr TextField kChannel{0, 1};
constexpr TextField kCalled{1, 50};
constexpr TextField kCalling{51, 50};
constexpr TextField kFields[] = {kChannel, kCalled, kCalling};
static_assert(FieldsCover(kFields, kDChannelFileSize));

constexpr std::string_view kPrefix = "dch";

}  // namespace

std::string DChannelFileName(std::string_view deviceId, std::uint32_t n) {
    return std::string(kPrefix) + std::string(deviceId) + std::to_string(n);
}

Result<DChannelFileNameParts> ParseDChannelFileName(std::string_view name) {
    std::string quoted(1, '"');
    quoted.append(name).push_back('"');
    if (name.size() < 3 + 15 + 1 || name.size() > 3 + 15 + 2 || name.substr(0, 3) != kPrefix)
        return Fail("not a D-channel file name: " + quoted);
    DChannelFileNameParts parts;
    parts.deviceId = std::string(name.substr(3, 15));
    if (!IsDeviceIdText(parts.deviceId)) return Fail("not a D-channel file name (DeviceId): " + quoted);
    const std::string_view counter = name.substr(18);
    for (char c : counter)
        if (c < '0' || c > '9') return Fail("not a D-channel file name (counter): " + quoted);
    if (counter.size() == 2 && counter[0] == '0') return Fail("not a D-channel file name (counter): " + quoted);
    parts.counter = static_cast<std::uint32_t>(std::stoul(std::string(counter)));
    return parts;
}

std::string BuildDChannelFile(const DChannelReport& report) {
    std::string out(kDChannelFileSize, ' ');
    std::span<char> rec(out.data(), out.size());
    out[kChannel.offset] = static_cast<char>(report.channel);
    PutField(rec, kCalled, Utf8ToCp1251(report.calledNumber));
    PutField(rec, kCalling, Utf8ToCp1251(report.callingNumber));
    return out;
}

Result<DChannelReport> ParseDChannelFile(std::string_view bytes) {
    if (bytes.empty()) return Fail("empty D-channel file");
    DChannelReport r;
    r.channel = static_cast<std::uint8_t>(bytes[kChannel.offset]);
    r.calledNumber = GetTrimmedText(bytes, kCalled);
    r.callingNumber = GetTrimmedText(bytes, kCalling);
    return r;
}

Status CheckDChannelFileAsWritten(std::string_view bytes) {
    if (bytes.size() != kDChannelFileSize)
        return Fail("D-channel file of " + std::to_string(bytes.size()) + " bytes (" +
                    std::to_string(kDChannelFileSize) + " expected)");
    const auto channel = static_cast<unsigned char>(bytes[kChannel.offset]);
    if (channel < 1 || channel > 31) return Fail("D-channel file for channel " + std::to_string(channel) + " (1..31 expected)");
    for (const TextField& field : {kCalled, kCalling}) {
        const std::string_view text = bytes.substr(field.offset, field.width);
        const std::size_t digits = text.find_first_not_of("0123456789");
        const char* which = field.offset == kCalled.offset ? "called" : "calling";
        if (digits == 0) return Fail(std::string("D-channel file without a ") + which + " number");
        if (digits != std::string_view::npos && text.find_first_not_of(' ', digits) != std::string_view::npos)
            return Fail(std::string("D-channel file whose ") + which + " number holds byte " +
                        std::to_string(static_cast<unsigned char>(text[text.find_first_not_of(' ', digits)])) +
                        ", not a digit");
    }
    return {};
}

}  // namespace qv
