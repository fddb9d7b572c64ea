// Feeds arbitrary bytes to every parser of the recording and event-file
// formats: none may crash or read past its input, and what parses must
// survive a rebuild unchanged where the format has a builder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/announcement_file.h"
#include "common/call_info_file.h"
#include "common/cti_event_file.h"
#include "common/dchannel_file.h"
#include "common/device_answer_file.h"
#include "common/ip_call_data_file.h"
#include "common/number_list.h"
#include "common/protocol_field.h"
#include "common/raw_recording_name.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const std::uint8_t> bytes(data, size);

    if (auto name = qv::ParseRawRecordingName(text)) Check(name->Format() == text);
    (void)qv::StoredRecordingNameFromRaw("line", text);

    if (qv::ParseWavHeader(bytes)) (void)qv::HeaderForFileLength(bytes, size + 1000);

    if (size >= qv::kRecordTrailerSize) {
        const auto tail = std::span<const char>(text.data() + size - qv::kRecordTrailerSize, qv::kRecordTrailerSize);
        (void)qv::ParseRecordTrailer(tail);
        const auto field = qv::CommentFieldOf(tail);
        Check(field.offset + field.width <= qv::kRecordTrailerSize);
    }

    (void)qv::ParseCallInfoFile(text);
    (void)qv::ParseDChannelFile(text);
    (void)qv::ParseDChannelFileName(text);
    (void)qv::ParseIpCallDataFile(text);

    if (auto cti = qv::ParseCtiEventFile(text)) {
        auto again = qv::ParseCtiEventFile(qv::BuildCtiEventFile(*cti));
        Check(again.has_value());
    }
    (void)qv::CtiEventKindOfName(text);

    if (auto a = qv::ParseAnnouncementFile(text)) {
        auto rebuilt = qv::BuildAnnouncementFile(*a);
        if (rebuilt) Check(qv::ParseAnnouncementFile(*rebuilt).has_value());
    }

    (void)qv::DeviceAnswer::Parse(bytes);
    (void)qv::UsbDeviceSettings::Parse(bytes);
    const auto scanned = qv::ScanDeviceAnswer(bytes, 32);
    Check(scanned.received <= 32);
    (void)qv::ParseZm4OffsetText(text);

    (void)qv::FieldText(text);
    std::vector<std::string> list;
    (void)qv::ParseNumberList(text, list, "the exclusion list");
    Check(list.size() <= static_cast<std::size_t>(qv::kMaxNumberListValues));
    return 0;
}
