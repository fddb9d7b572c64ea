// An open file owned by one object (closed when it goes), with the few
// operations the programs need on it: whole reads and writes that retry
// short transfers and interrupted calls, positioned reads and writes, size
// and identity, truncation, flushing, and an in-kernel copy between files.
// Every failure names the file and the system's reason.
//
// Limits: not thread-safe; positioned calls do not move the file position,
// the others do. Read returns fewer bytes than asked only at the end of the
// file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs/file_modes.h"
#include "platform/result.h"

namespace qv::platform {

// What a file is: its filesystem, inode, size and kind.
struct FileInfo {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool regular = false;
    std::uint32_t mode = 0;   // permission bits, set-id and sticky bits included
    bool symlink = false;     // a symbolic link itself (InfoOf without following)
    std::uint32_t group = 0;  // the owning group's id
    std::int64_t modifiedMs = 0;  // last modification, milliseconds since the epoch (wall clock)
};

// `followLinks` false describes a symbolic link itself.
Result<FileInfo> InfoOf(const std::filesystem::path& path, bool followLinks = true);
// True when something (a file, folder or link) has this name.
bool NameExists(const std::filesystem::path& path);

class File {
public:
    enum class Mode {
        Read,             // an existing file, for reading
        ReadWrite,        // an existing file, for reading and writing
        CreateReadWrite,  // reading and writing, created when missing
        Replace,          // writing, created or emptied
        CreateNew,        // writing, created; fails when the name exists
        Append,           // an existing file, every write at its end
        CreateAppend,     // every write at the end, created when missing
    };

    // `noFollow`: a symbolic link in the last component is refused.
    static Result<File> Open(const std::filesystem::path& path, Mode mode, mode_t permissions = kPrivateFileMode,
                             bool noFollow = false);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    Result<std::size_t> Read(std::span<std::uint8_t> into);
    Result<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const;
    Status Write(std::span<const std::uint8_t> bytes);
    // Writes what it can of `bytes`; fewer bytes than given only on failure
    // (a full disk), so the caller knows what the file holds.
    std::size_t WriteUpTo(std::span<const std::uint8_t> bytes);
    // `first` then `second` as one stretch at `offset`, in one positioned
    // system call when it can; returns the bytes written, fewer only on failure.
    std::size_t WriteUpToAt(std::uint64_t offset, std::span<const std::uint8_t> first,
                            std::span<const std::uint8_t> second = {}) const;
    // `first` then `second` as one stretch at the file's end, wherever
    // another program left that end (pwritev2 RWF_APPEND: no size query, the
    // file position does not move); returns the bytes written, fewer only on
    // failure.
    std::size_t AppendUpTo(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second = {}) const;
    Status Write(std::string_view bytes);
    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const;
    Status WriteAt(std::uint64_t offset, std::string_view bytes) const;

    Result<FileInfo> Info() const;
    Status Seek(std::uint64_t offset);
    Status Truncate(std::uint64_t size) const;
    Status Sync() const;      // data and metadata on disk
    Status DataSync() const;  // data on disk
    Status SetPermissions(mode_t permissions) const;

    // Copies everything from `source`'s position to its end into this file at
    // its position (copy_file_range, else reads and writes).
    Status CopyFrom(File& source);

    // Closes now; a failed close (a write the kernel could not finish) is an error.
    Status Close();

private:
    File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    tl::unexpected<Error> Failure(const char* what, int err) const;

    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace qv::platform
