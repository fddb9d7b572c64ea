#include "manager/target_format_converter.h"

#include "manager/conversion/recording_conversion.h"
#include "manager/conversion/storage_choice.h"

namespace qvmanager {

namespace {

const qv::TargetFormat& TargetOf(const RecordingFacts& facts, const Settings& settings) {
    return facts.zm ? settings.data.zmTargetFormat : settings.data.otherTargetFormat;
}

}  // namespace

bool TargetFormatConverter::NeedsConversion(const RecordingFacts& facts, const Settings& settings) {
    std::optional<std::uint16_t> tag;
    if (facts.header) tag = facts.header->format.formatTag;
    return ChooseStoreMethod(facts.kind, tag, TargetOf(facts, settings)) == StoreMethod::Convert;
}

qv::Status TargetFormatConverter::Convert(const RecordingFacts& facts, const Settings& settings,
                                          const std::filesystem::path& out) {
    auto converted = ConvertRecording(facts.source, TargetOf(facts, settings), out);
    if (converted) return {};
    log_.Write(converted.error().logText);
    return qv::Fail(converted.error().detail);
}

}  // namespace qvmanager
