#include "common/device_slot_file.h"

#include <array>
#include <cstring>
#include <thread>
#include <utility>

#include "common/text.h"

namespace qv {

namespace {

using F = SlotField;
constexpr std::uint32_t L = kSlotLineStride;
constexpr std::uint32_t N = kSlotLineNameWidth;

// The one field table per file. Offsets are within the record.
constexpr std::array<SlotFieldPlace, 9> kZsFields = {{
    {F::Presence, 3, 1},
    {F::DeviceId, 5, kDeviceIdLength, 1, 0, true},
    {F::IdleByte1, 21, 1},
    {F::IdleByte2, 23, 1},
    {F::LineSignal, 25, 1},
    {F::LineName, 27, N, 30, L, true},
    {F::SyncQuality, 44, 1},
    {F::LearnRequest, 63, 1},
    {F::ExtensionLines, 82, 1},
}};
constexpr std::array<SlotFieldPlace, 6> kZmFields = {{
    {F::Presence, 3, 1},
    {F::DeviceId, 5, kDeviceIdLength, 1, 0, true},
    {F::LineFlag, 21, 1, 4, L},
    {F::LineName, 23, N, 4, L, true},
    {F::SyncQuality, 97, 1},
    {F::ExtensionLines, 98, 1},
}};
constexpr std::array<SlotFieldPlace, 5> kZkFields = {{
    {F::Presence, 3, 1},
    {F::DeviceId, 5, kDeviceIdLength, 1, 0, true},
    {F::LineName, 23, N, 8, L, true},
    {F::SyncQuality, 97, 1},
    {F::ExtensionLines, 98, 1},
}};
constexpr std::array<SlotFieldPlace, 5> kZwnFields = {{
    {F::Presence, 3, 1},
    {F::DeviceId, 5, kDeviceIdLength, 1, 0, true},
    {F::LineName, 23, N, 40, L, true},
    {F::SyncQuality, 97, 1},
    {F::ExtensionLines, 98, 1},
}};

const SlotFileLayout kLayouts[] = {
    {SlotFileKind::ZS, "ZS", 5, 2001, 30, kZsFields},
    {SlotFileKind::ZM, "ZM", 25, 501, 4, kZmFields},
    {SlotFileKind::ZK, "ZK", 25, 501, 8, kZkFields},
    {SlotFileKind::ZWN, "ZWN", 5, 1026, 40, kZwnFields},
};

// What a new installation's record holds in each field: marks absent or off,
// numeric values 0, texts blank.
char NewFieldByte(SlotField field) {
    switch (field) {
        case F::IdleByte1:
        case F::IdleByte2:
        case F::SyncQuality: return 0;
        case F::Presence:
        case F::LineSignal:
        case F::LearnRequest:
        case F::ExtensionLines:
        case F::LineFlag: return '-';
        case F::DeviceId:
        case F::LineName: return ' ';
    }
    return ' ';
}

std::string_view FieldName(SlotField field) {
    switch (field) {
        case F::Presence: return "presence";
        case F::DeviceId: return "DeviceId";
        case F::IdleByte1: return "idle byte 1";
        case F::IdleByte2: return "idle byte 2";
        case F::LineSignal: return "line signal flag";
        case F::SyncQuality: return "sync quality";
        case F::LearnRequest: return "learn request";
        case F::ExtensionLines: return "extension-lines mark";
        case F::LineFlag: return "line flag";
        case F::LineName: return "line name";
    }
    return "?";
}

}  // namespace

const SlotFileLayout& SlotLayout(SlotFileKind kind) { return kLayouts[static_cast<int>(kind)]; }

SlotFileKind SlotFileFor(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::ZS:
        case DeviceKind::ZSX: return SlotFileKind::ZS;
        case DeviceKind::ZK:
        case DeviceKind::ZKX: return SlotFileKind::ZK;
        case DeviceKind::ZM:
        case DeviceKind::ZM4: return SlotFileKind::ZM;
        case DeviceKind::ZWN:
        case DeviceKind::Z1W: return SlotFileKind::ZWN;
    }
    return SlotFileKind::ZWN;
}

std::optional<SlotFieldPlace> FindSlotField(SlotFileKind kind, SlotField field) {
    for (const SlotFieldPlace& place : SlotLayout(kind).fields)
        if (place.field == field) return place;
    return std::nullopt;
}

Result<std::uint64_t> SlotFieldOffset(SlotFileKind kind, std::uint32_t record, SlotField field,
                                      std::uint32_t index) {
    const SlotFileLayout& layout = SlotLayout(kind);
    const auto place = FindSlotField(kind, field);
    if (!place)
        return Fail(std::string(layout.fileName) + " records have no " + std::string(FieldName(field)));
    if (record >= layout.records)
        return Fail(std::string(layout.fileName) + " has no record " + std::to_string(record) + " (it has " +
                    std::to_string(layout.records) + ")");
    if (index >= place->count)
        return Fail(std::string(layout.fileName) + " " + std::string(FieldName(field)) + " " +
                    std::to_string(index) + " is out of range (0 to " + std::to_string(place->count - 1) + ")");
    return std::uint64_t(record) * layout.recordSize + place->offset + std::uint64_t(index) * place->stride;
}

std::string TrimSlotText(std::string_view raw) {
    raw = raw.substr(0, raw.find('\0'));
    auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!raw.empty() && isTrimmed(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && isTrimmed(raw.back())) raw.remove_suffix(1);
    return std::string(raw);
}

std::string PadSlotText(std::string_view text, std::uint32_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string NewSlotFileContent(SlotFileKind kind) {
    const SlotFileLayout& layout = SlotLayout(kind);
    std::string content(layout.fileSize(), ' ');
    for (std::uint32_t record = 0; record < layout.records; ++record)
        for (const SlotFieldPlace& place : layout.fields)
            for (std::uint32_t index = 0; index < place.count; ++index) {
                const std::size_t at = std::size_t(record) * layout.recordSize + place.offset + index * place.stride;
                content.replace(at, place.width, place.width, NewFieldByte(place.field));
            }
    return content;
}

DeviceSlotFile::DeviceSlotFile(platform::File file, const SlotFileLayout* layout, std::filesystem::path path,
                               Access access)
    : file_(std::move(file)), layout_(layout), path_(std::move(path)), access_(access) {}

DeviceSlotFile::DeviceSlotFile(DeviceSlotFile&& other) noexcept = default;
DeviceSlotFile& DeviceSlotFile::operator=(DeviceSlotFile&& other) noexcept = default;
DeviceSlotFile::~DeviceSlotFile() = default;

Result<DeviceSlotFile> DeviceSlotFile::Open(const std::filesystem::path& dataFolder, SlotFileKind kind,
                                            Access access, platform::RetryPolicy retry) {
    return OpenFile(dataFolder / SlotLayout(kind).fileName, kind, access, retry);
}

Result<DeviceSlotFile> DeviceSlotFile::OpenFile(const std::filesystem::path& file, SlotFileKind kind,
                                                Access access, platform::RetryPolicy retry) {
    const SlotFileLayout& layout = SlotLayout(kind);
    // Never created here: the slot files belong to the installation.
    const auto mode = access == Access::Update ? platform::File::Mode::ReadWrite : platform::File::Mode::Read;
    platform::File opened;
    for (int attempt = 1;; ++attempt) {
        auto tried = platform::File::Open(file, mode);
        if (tried) {
            opened = std::move(*tried);
            break;
        }
        if (retry.attempts && attempt >= *retry.attempts)
            return Fail("cannot open slot file " + file.string() + ": " + tried.error().message);
        std::this_thread::sleep_for(retry.interval);
    }
    auto info = opened.Info();
    if (!info) return Fail("cannot examine slot file " + file.string() + ": " + info.error().message);
    if (!info->regular || info->size < layout.fileSize()) {
        return Fail("slot file " + file.string() + " holds " + std::to_string(info->size) + " bytes, " +
                    std::string(layout.fileName) + " needs " + std::to_string(layout.fileSize()));
    }
    return DeviceSlotFile(std::move(opened), &layout, file, access);
}

Result<std::string> DeviceSlotFile::ReadAt(std::uint64_t offset, std::uint32_t width) const {
    std::string bytes(width, '\0');
    auto n = file_.ReadAt(offset, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    if (!n) return Fail("cannot read slot file " + path_.string() + ": " + n.error().message);
    if (*n < width) return Fail("slot file " + path_.string() + " ends before byte " + std::to_string(offset + width));
    return bytes;
}

Result<std::string> DeviceSlotFile::Read(std::uint32_t record, SlotField field, std::uint32_t index) const {
    auto offset = SlotFieldOffset(layout_->kind, record, field, index);
    if (!offset) return tl::unexpected(offset.error());
    return ReadAt(*offset, FindSlotField(layout_->kind, field)->width);
}

Result<std::uint8_t> DeviceSlotFile::ReadByte(std::uint32_t record, SlotField field, std::uint32_t index) const {
    auto bytes = Read(record, field, index);
    if (!bytes) return tl::unexpected(bytes.error());
    return static_cast<std::uint8_t>((*bytes)[0]);
}

Result<std::string> DeviceSlotFile::ReadText(std::uint32_t record, SlotField field, std::uint32_t index) const {
    auto bytes = Read(record, field, index);
    if (!bytes) return tl::unexpected(bytes.error());
    return Cp1251ToUtf8(TrimSlotText(*bytes));
}

Result<std::string> DeviceSlotFile::ReadRecord(std::uint32_t record) const {
    if (record >= layout_->records)
        return Fail(std::string(layout_->fileName) + " has no record " + std::to_string(record));
    return ReadAt(std::uint64_t(record) * layout_->recordSize, layout_->recordSize);
}

Status DeviceSlotFile::Write(std::uint32_t record, SlotField field, std::uint32_t index, std::string_view bytes) {
    if (access_ != Access::Update) return Fail("slot file " + path_.string() + " is open for reading only");
    auto offset = SlotFieldOffset(layout_->kind, record, field, index);
    if (!offset) return tl::unexpected(offset.error());
    const std::uint32_t width = FindSlotField(layout_->kind, field)->width;
    if (bytes.size() != width)
        return Fail(std::string(FieldName(field)) + " takes " + std::to_string(width) + " bytes, not " +
                    std::to_string(bytes.size()));
    // Another program may have shortened the file since the open: never extend it.
    auto info = file_.Info();
    if (!info) return Fail("cannot examine slot file " + path_.string() + ": " + info.error().message);
    if (info->size < *offset + width)
        return Fail("slot file " + path_.string() + " is now " + std::to_string(info->size) +
                    " bytes; not written past its end");
    if (auto written = file_.WriteAt(*offset, bytes); !written)
        return Fail("cannot write slot file " + path_.string() + ": " + written.error().message);
    return {};
}

Status DeviceSlotFile::ClearRecord(std::uint32_t record) {
    if (access_ != Access::Update) return Fail("slot file " + path_.string() + " is open for reading only");
    if (record >= layout_->records)
        return Fail("record " + std::to_string(record) + " is beyond the " + std::to_string(layout_->records) +
                    " records of " + path_.string());
    const std::uint64_t offset = std::uint64_t(record) * layout_->recordSize;
    auto info = file_.Info();
    if (!info) return Fail("cannot examine slot file " + path_.string() + ": " + info.error().message);
    if (info->size < offset + layout_->recordSize)
        return Fail("slot file " + path_.string() + " is now " + std::to_string(info->size) +
                    " bytes; not written past its end");
    const std::string fresh = NewSlotFileContent(layout_->kind).substr(offset, layout_->recordSize);
    if (auto written = file_.WriteAt(offset, fresh); !written)
        return Fail("cannot write slot file " + path_.string() + ": " + written.error().message);
    return {};
}

Status DeviceSlotFile::WriteByte(std::uint32_t record, SlotField field, std::uint32_t index, std::uint8_t value) {
    const char byte = static_cast<char>(value);
    return Write(record, field, index, std::string_view(&byte, 1));
}

Status DeviceSlotFile::WriteText(std::uint32_t record, SlotField field, std::uint32_t index, std::string_view text) {
    const auto place = FindSlotField(layout_->kind, field);
    if (!place) {
        auto offset = SlotFieldOffset(layout_->kind, record, field, index);
        return tl::unexpected(offset.error());
    }
    return Write(record, field, index, PadSlotText(Utf8ToCp1251(text), place->width));
}

Result<SlotLookup> DeviceSlotFile::Lookup(std::string_view deviceId) const {
    // One read of the whole file, then every record is examined.
    auto content = ReadAt(0, std::uint32_t(layout_->fileSize()));
    if (!content) return tl::unexpected(content.error());
    const std::string wanted = TrimSlotText(deviceId);
    const SlotFieldPlace idField = *FindSlotField(layout_->kind, F::DeviceId);
    SlotLookup result;
    for (std::uint32_t record = 0; record < layout_->records; ++record) {
        const std::string id = TrimSlotText(
            std::string_view(*content).substr(std::size_t(record) * layout_->recordSize + idField.offset, idField.width));
        if (id.empty()) {
            if (!result.lowestFree) result.lowestFree = record;
        } else if (!result.known && !wanted.empty() && id == wanted) {
            result.known = record;
        }
    }
    return result;
}

Result<std::optional<std::uint32_t>> DeviceSlotFile::FindSlot(std::string_view deviceId) const {
    return Lookup(deviceId).map([](const SlotLookup& l) { return l.known; });
}

Result<std::optional<std::uint32_t>> DeviceSlotFile::FindFreeSlot() const {
    return Lookup({}).map([](const SlotLookup& l) { return l.lowestFree; });
}

}  // namespace qv
