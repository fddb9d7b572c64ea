#include "manager/conversion/storage_choice.h"

#include <gtest/gtest.h>

#include "common/settings_data_file.h"

namespace qvmanager {
namespace {

namespace audio = qv::audio;
using qv::DeviceKind;

const audio::WaveFormat kPcm8Mono = audio::PcmFormat(1, 8);
const audio::WaveFormat kPcm16Mono = audio::PcmFormat(1, 16);
const audio::WaveFormat kAlawMono = audio::G711Format(audio::kTagAlaw, 1);
const audio::WaveFormat kMp3{audio::kTagMp3, 1, 8000, 2000, 1, 0, {}};

TEST(StorageChoice, MoveRuleComparesTheTargetTag) {
    struct Case { DeviceKind kind; std::optional<uint16_t> tag; audio::WaveFormat target; StoreMethod expected; };
    const Case cases[] = {
        {DeviceKind::ZM, audio::kTagPcm, kPcm8Mono, StoreMethod::Move},
        {DeviceKind::ZM4, audio::kTagPcm, kPcm16Mono, StoreMethod::Move},  // tag only
        {DeviceKind::ZM, audio::kTagPcm, kMp3, StoreMethod::Convert},
        {DeviceKind::ZM, audio::kTagPcm, kAlawMono, StoreMethod::Convert},
        {DeviceKind::ZS, audio::kTagAlaw, kAlawMono, StoreMethod::Move},    // mono A-law target: unchanged
        {DeviceKind::ZKX, audio::kTagAlaw, kPcm8Mono, StoreMethod::Convert},
        {DeviceKind::ZS, audio::kTagAlaw, kMp3, StoreMethod::Convert},
        {DeviceKind::ZWN, audio::kTagMulaw, kMp3, StoreMethod::Convert},
        {DeviceKind::ZWN, audio::kTagG729a, kMp3, StoreMethod::Move},       // G.729A never converted
        {DeviceKind::Z1W, audio::kTagG729a, kPcm8Mono, StoreMethod::Move},
        {DeviceKind::ZS, std::nullopt, kMp3, StoreMethod::Move},           // unreadable header
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseStoreMethod(c.kind, c.tag, c.target), c.expected)
            << qv::DeviceKindName(c.kind) << " tag " << c.tag.value_or(0) << " -> " << c.target.formatTag;
}

TEST(StorageChoice, SplitsOnlyTransferredCtiCalls) {
    StorageInput base;
    base.kind = DeviceKind::ZS;
    base.sourceFormatTag = audio::kTagAlaw;
    base.target = kMp3;
    base.numberSource = 3;
    base.splitSwitch = true;
    base.extensionCount = 3;
    base.transferCount = 3;
    EXPECT_EQ(ChooseStorage(base), Storage::Split);

    struct Case { const char* what; void (*change)(StorageInput&); Storage expected; };
    const Case cases[] = {
        {"ZM recording", [](StorageInput& i) { i.kind = DeviceKind::ZM; i.sourceFormatTag = audio::kTagPcm; }, Storage::Split},
        {"ZK recording", [](StorageInput& i) { i.kind = DeviceKind::ZK; }, Storage::Split},
        {"split switch off", [](StorageInput& i) { i.splitSwitch = false; }, Storage::Convert},
        {"billing source", [](StorageInput& i) { i.numberSource = 1; }, Storage::Convert},
        {"one extension", [](StorageInput& i) { i.extensionCount = 1; i.transferCount = 1; }, Storage::Convert},
        {"transfer list short", [](StorageInput& i) { i.transferCount = 2; }, Storage::Convert},
        {"network recording", [](StorageInput& i) { i.kind = DeviceKind::ZWN; i.sourceFormatTag = audio::kTagG729a; }, Storage::Move},
        {"no split, A-law target", [](StorageInput& i) { i.splitSwitch = false; i.target = kAlawMono; }, Storage::Move},
    };
    for (const Case& c : cases) {
        StorageInput in = base;
        c.change(in);
        EXPECT_EQ(ChooseStorage(in), c.expected) << c.what;
    }
}

TEST(StorageChoice, TakesTheSettingsFormatWithItsExtraBytes) {
    const qv::TargetFormat t{{audio::kTagMp3, 1, 8000, 2000, 1, 0, std::vector<uint8_t>(12, 0x07)}, 12};
    const audio::WaveFormat& f = t;
    EXPECT_EQ(f.Serialize(), t.Encode());
}

}  // namespace
}  // namespace qvmanager
