// DeviceSlotFile: the shared table of recorders in the DataFolder. One
// fixed-size file per recorder family, one fixed-size record (slot) per
// recorder, no header; record i starts at byte i x record size:
//
//   file  recorders       records x size  lines
//   ZS    ZS, ZSX          5 x 2001        30
//   ZM    ZM, ZM4         25 x 501          4
//   ZK    ZK, ZKX         25 x 501          8
//   ZWN   ZWN, Z1W         5 x 1026        40
//
// Every record holds the presence byte ('+'/'-') at 3 and the DeviceId
// (15 bytes, blanks = free) at 5; line k (0-based) has a 19-byte group of
// three setting bytes and a 16-byte name (ZS names at 27 + 19k, the others at
// 23 + 19k); the per-recorder bytes sit in setting bytes of the line groups.
// One field table per file (SlotLayout) gives every field's offset, width and
// repetition; reads, writes and range checks all go through it.
//
// The files belong to the installation (NewSlotFileContent makes them): the
// programs open them for reading or for update and never create, truncate or
// extend them. A file shorter than its layout is refused as a whole. There is
// no lock: each access is a positioned read or write of one field.
//
// Limits: text fields are Windows-1251 on disk; ReadText/WriteText convert
// from and to UTF-8 and cut at the field width in Windows-1251 bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/device_id.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/result.h"

namespace qv {

enum class SlotFileKind { ZS, ZM, ZK, ZWN };

enum class SlotField {
    Presence,        // all files: '+' present, '-' absent
    DeviceId,        // all files: 15 bytes, blanks when free
    IdleByte1,       // ZS: idle value of the first channel, 0 = not learned
    IdleByte2,       // ZS: idle value of the second channel
    LineSignal,      // ZS: '+' the E1 stream carries a signal, '-' none
    SyncQuality,     // all files: 0 to 100
    LearnRequest,    // ZS: '+' learn the idle pattern, '-' none
    ExtensionLines,  // all files: '+' the lines are extensions, else trunk lines
    LineFlag,        // ZM: one byte per line, '+' or '-'
    LineName,        // all files: 16 bytes per line, blank = line not recorded
};

// One field of a record: `count` copies `stride` bytes apart (count 1 for a
// per-recorder field), each `width` bytes from `offset` + index x stride.
struct SlotFieldPlace {
    SlotField field;
    std::uint32_t offset;
    std::uint32_t width;
    std::uint32_t count = 1;
    std::uint32_t stride = 0;
    bool text = false;  // padded with blanks, read cut and trimmed
};

struct SlotFileLayout {
    SlotFileKind kind;
    std::string_view fileName;  // "ZS", "ZM", "ZK", "ZWN"
    std::uint32_t records;
    std::uint32_t recordSize;
    std::uint32_t lines;
    std::span<const SlotFieldPlace> fields;

    std::uint64_t fileSize() const { return std::uint64_t(records) * recordSize; }
};

inline constexpr std::uint32_t kSlotLineStride = 19;
inline constexpr std::uint32_t kSlotLineNameWidth = 16;

const SlotFileLayout& SlotLayout(SlotFileKind kind);

// The file that holds slots of recorders of `kind` (ZWN also holds Z1W).
SlotFileKind SlotFileFor(DeviceKind kind);

// The field's entry in the file's table, or nullopt when the file has no such field.
std::optional<SlotFieldPlace> FindSlotField(SlotFileKind kind, SlotField field);

// Byte offset of field copy `index` of `record` from the start of the file;
// an error when the file has no such field or record or index is out of range.
Result<std::uint64_t> SlotFieldOffset(SlotFileKind kind, std::uint32_t record, SlotField field,
                                      std::uint32_t index = 0);

// A text field's value as readers compare it: cut at the first zero byte,
// characters 0 to 32 trimmed from both ends.
std::string TrimSlotText(std::string_view raw);

// `text` cut to `width` bytes and padded with blanks to `width`.
std::string PadSlotText(std::string_view text, std::uint32_t width);

// The content of a new installation's slot file: every record free (DeviceId
// blanks), absent ('-' at 3), all line names blank, flags and marks '-',
// idle bytes and quality 0, every other byte a blank.
std::string NewSlotFileContent(SlotFileKind kind);

// Result of a search of the whole file: the first record holding the
// DeviceId, and the lowest free record.
struct SlotLookup {
    std::optional<std::uint32_t> known;
    std::optional<std::uint32_t> lowestFree;
};

class DeviceSlotFile {
public:
    enum class Access { Read, Update };

    // Opens DataFolder/<file name of kind>. The open is tried as `retry` says
    // (default: once); the file must exist and be at least its layout's size.
    static Result<DeviceSlotFile> Open(const std::filesystem::path& dataFolder, SlotFileKind kind,
                                       Access access, platform::RetryPolicy retry = {1, {}});
    // The same for a file at an explicit path.
    static Result<DeviceSlotFile> OpenFile(const std::filesystem::path& file, SlotFileKind kind,
                                           Access access, platform::RetryPolicy retry = {1, {}});

    DeviceSlotFile(DeviceSlotFile&& other) noexcept;
    DeviceSlotFile& operator=(DeviceSlotFile&& other) noexcept;
    DeviceSlotFile(const DeviceSlotFile&) = delete;
    DeviceSlotFile& operator=(const DeviceSlotFile&) = delete;
    ~DeviceSlotFile();

    const SlotFileLayout& layout() const { return *layout_; }
    const std::filesystem::path& path() const { return path_; }

    // The field's bytes as stored.
    Result<std::string> Read(std::uint32_t record, SlotField field, std::uint32_t index = 0) const;
    Result<std::uint8_t> ReadByte(std::uint32_t record, SlotField field, std::uint32_t index = 0) const;
    // A text field cut and trimmed (TrimSlotText), converted to UTF-8.
    Result<std::string> ReadText(std::uint32_t record, SlotField field, std::uint32_t index = 0) const;
    // The whole record.
    Result<std::string> ReadRecord(std::uint32_t record) const;

    // Writes exactly the field's width (`bytes` must have that size). Only in
    // Update access; never beyond the file's current end.
    Status Write(std::uint32_t record, SlotField field, std::uint32_t index, std::string_view bytes);
    Status WriteByte(std::uint32_t record, SlotField field, std::uint32_t index, std::uint8_t value);
    // UTF-8 text converted to Windows-1251, cut and padded with blanks to the width.
    Status WriteText(std::uint32_t record, SlotField field, std::uint32_t index, std::string_view text);
    // Gives the whole record the bytes of a free record of a new file (no
    // recorder, no line names, nothing learned). Only in Update access.
    Status ClearRecord(std::uint32_t record);

    // Searches every record: the first whose DeviceId field, trimmed, equals
    // `deviceId` (trimmed), and the lowest free one.
    Result<SlotLookup> Lookup(std::string_view deviceId) const;
    Result<std::optional<std::uint32_t>> FindSlot(std::string_view deviceId) const;
    Result<std::optional<std::uint32_t>> FindFreeSlot() const;

private:
    DeviceSlotFile(platform::File file, const SlotFileLayout* layout, std::filesystem::path path, Access access);
    Result<std::string> ReadAt(std::uint64_t offset, std::uint32_t width) const;

    platform::File file_;
    const SlotFileLayout* layout_ = nullptr;
    std::filesystem::path path_;
    Access access_ = Access::Read;
};

}  // namespace qv
