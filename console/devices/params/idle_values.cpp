#include "console/devices/params/idle_values.h"

#include "common/dotted_bytes.h"
#include "common/text.h"

namespace qvconsole::devices {

namespace {

constexpr std::string_view kNothingLearnt = "256";

bool IdleByte(std::string_view text) {
    const auto value = qv::ParseDecimal(text);
    return value && *value >= 0 && *value <= 255;
}

}  // namespace

void IdleValues::Detect(std::string_view deviceId, std::span<const std::string> lineNames, IdleValueTexts& texts) {
    if (!host_.MayChangeSettings()) return;
    bool named = false;
    for (const std::string& name : lineNames) named = named || !qv::TrimBlanks(name).empty();
    if (!named) {
        host_.ShowMessage(host_.Text(kTextNameTheLines));
        return;
    }
    const auto values = requests_.ReadZsLineValues(deviceId);
    if (!values) {
        host_.ShowError(values.error().message);
        return;
    }
    if (values->first == kNothingLearnt) {
        host_.ShowMessage(host_.Text(kTextNoData));
        return;
    }
    texts.first = values->first;
    texts.second = values->second;
}

void IdleValues::Save(std::string_view deviceId, const IdleValueTexts& texts) {
    if (!host_.MayChangeSettings()) return;
    const std::string_view first = qv::TrimBlanks(texts.first), second = qv::TrimBlanks(texts.second);
    if (!IdleByte(first) || !IdleByte(second)) {
        host_.ShowMessage(host_.Text(kTextBadInput));
        return;
    }
    const std::string field = std::string(first) + " " + std::string(second);
    if (!requests_.SetZsDeviceValues(deviceId, field)) host_.ShowMessage(host_.Text(kTextBadInput));
}

}  // namespace qvconsole::devices
