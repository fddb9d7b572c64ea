#include "common/number_event_file.h"

#include "common/event_counter.h"
#include "common/raw_recording_name.h"
#include "platform/fs/file_ops.h"

namespace qv {

std::string_view NumberEventPrefix(NumberEventKind kind) {
    switch (kind) {
        case NumberEventKind::Number: return "numberzm";
        case NumberEventKind::Ring: return "iumberzm";
        case NumberEventKind::LineEnd: return "mumberzm";
    }
    return "numberzm";
}

std::string NumberEventFileName(NumberEventKind kind, std::string_view device_id, int line_field, int counter) {
    std::string name(NumberEventPrefix(kind));
    name += device_id;
    name += std::to_string(line_field);
    name += std::to_string(counter);
    return name;
}

std::string NumberFileContent(std::string_view number, bool incoming) {
    number = number.substr(0, kMaxNumberEventText);
    std::string content;
    content.reserve(number.size() + 2);
    content.push_back(static_cast<char>(number.size() + 1));
    content.push_back(incoming ? 'i' : 'o');
    content += number;
    return content;
}

std::optional<NumberFileName> ParseNumberFileName(std::string_view name, NumberEventKind kind) {
    const std::string_view prefix = NumberEventPrefix(kind);
    constexpr std::size_t kDeviceIdSize = 15;
    if (!name.starts_with(prefix) || name.size() < prefix.size() + kDeviceIdSize + 2) return std::nullopt;
    const std::string_view deviceId = name.substr(prefix.size(), kDeviceIdSize);
    const char line = name[prefix.size() + kDeviceIdSize];
    const std::string_view counter = name.substr(prefix.size() + kDeviceIdSize + 1);
    if (!IsDeviceIdText(deviceId) || line < '0' || line > '9' ||
        !IsEventCounterText(counter, kNumberEventCounterLimit))
        return std::nullopt;
    return NumberFileName{std::string(deviceId), line - '0', std::stoi(std::string(counter))};
}

Result<NumberFileNumber> ParseNumberFileContent(std::string_view bytes) {
    if (bytes.empty()) return Fail("number file is empty");
    const auto length = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() < 1u + length)
        return Fail("number file of " + std::to_string(bytes.size()) + " bytes, its length byte promises " +
                    std::to_string(1u + length));
    if (bytes.size() > 1u + length)
        return Fail("number file of " + std::to_string(bytes.size()) + " bytes, its length byte gives " +
                    std::to_string(1u + length));
    std::string_view text = bytes.substr(1, length);
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    if (text.empty()) return Fail("number file holds no direction letter");
    if (text[0] != 'i' && text[0] != 'o')
        return Fail("number file begins with byte " + std::to_string(static_cast<unsigned char>(text[0])) +
                    ", not a direction letter");
    const std::string_view number = text.substr(1);
    if (const auto bad = number.find_first_not_of("0123456789*#ab"); bad != std::string_view::npos)
        return Fail("number file holds byte " + std::to_string(static_cast<unsigned char>(number[bad])) +
                    " at " + std::to_string(bad + 2) + ", not a digit");
    return NumberFileNumber{std::string(number), text[0] == 'i'};
}

int NumberEventCounters::Next(NumberEventKind kind) {
    auto& counter = counters_[static_cast<size_t>(kind)];
    int current = counter.load(std::memory_order_relaxed);
    int next;
    do {
        next = (current + 1) % kNumberEventCounterLimit;
    } while (!counter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

NumberEventWriter::NumberEventWriter(NumberEventCounters& counters, std::filesystem::path web_server_folder,
                                     std::filesystem::path service_folder, std::string device_id)
    : counters_(counters),
      web_server_folder_(std::move(web_server_folder)),
      service_folder_(std::move(service_folder)),
      device_id_(std::move(device_id)) {}

NumberEventWrite NumberEventWriter::WriteNumberFile(std::string_view text, bool incoming, int line_number) {
    if (line_number < 1 || line_number > 4)
        return {"", Fail("numberzm: line number " + std::to_string(line_number) + " is not 1..4"), std::nullopt};
    return WriteEvent(NumberEventKind::Number, line_number, NumberFileContent(text, incoming), true);
}

NumberEventWrite NumberEventWriter::WriteRingFile(int line_index) {
    if (line_index < 0 || line_index > 3)
        return {"", Fail("iumberzm: line index " + std::to_string(line_index) + " is not 0..3"), std::nullopt};
    return WriteEvent(NumberEventKind::Ring, line_index, std::string(1, '\0'), false);
}

NumberEventWrite NumberEventWriter::WriteLineEndFile(int line_index) {
    if (line_index < 0 || line_index > 3)
        return {"", Fail("mumberzm: line index " + std::to_string(line_index) + " is not 0..3"), std::nullopt};
    return WriteEvent(NumberEventKind::LineEnd, line_index, std::string(1, '\0'), false);
}

NumberEventWrite NumberEventWriter::WriteEvent(NumberEventKind kind, int line_field, std::string_view content,
                                               bool both_folders) {
    NumberEventWrite result;
    result.name = NumberEventFileName(kind, device_id_, line_field, counters_.Next(kind));
    result.web_server = platform::WriteFileAtomically(web_server_folder_ / result.name, content);
    if (both_folders) result.service = platform::WriteFileAtomically(service_folder_ / result.name, content);
    return result;
}

}  // namespace qv
