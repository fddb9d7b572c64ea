// File operations the programs share: whole-file reads and writes, writes
// that readers never see half done (temporary name, then rename), and the
// retried open/rename/delete used where another program may hold a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs/file_modes.h"
#include "platform/result.h"

namespace qv::platform {

namespace fs = std::filesystem;

// Reads a whole file; an error names the file and the reason.
Result<std::string> ReadWholeFile(const fs::path& path);

// Writes `bytes` to a temporary name in the same folder ("." + name + ".tmp-<pid>-<n>"),
// flushes it and renames it over `path`, so a reader sees the old file or the
// whole new one. `mode` applies to a newly created file.
Status WriteFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode = kPrivateFileMode);

// The same without flushing to the disk first: for exchange files that
// their reader takes and deletes within moments (a reader still never sees
// half a file; only a power loss may leave it empty), written where a
// flush would stall a real-time path.
Status WriteExchangeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode = kPrivateFileMode);

// The same bytes as exchange files under two names, each renamed into place
// as above. On one filesystem the names share one file (a hard link: one
// file to create instead of two); `second` gets a file of its own when it
// cannot be linked. The status of each name.
std::pair<Status, Status> WriteExchangeFilePairAtomically(const fs::path& first, const fs::path& second,
                                                          std::string_view bytes, mode_t mode = kPrivateFileMode);

// Creates `path` with `bytes` only if no file of that name exists yet
// (atomically: link of a complete temporary file). False result with no error
// message means the name was taken.
Result<bool> CreateFileExclusively(const fs::path& path, std::string_view bytes, mode_t mode = kPrivateFileMode);

// Renames without ever replacing an existing target (renameat2 RENAME_NOREPLACE,
// falling back to link+unlink where the filesystem lacks it). Fails with
// EEXIST text when the target exists.
Status RenameNoReplace(const fs::path& from, const fs::path& to);

// How often and how long a retried operation tries: every `interval` up to
// `attempts` times (nullopt: until it succeeds).
struct RetryPolicy {
    std::optional<int> attempts = 20;
    std::chrono::milliseconds interval{10};
};

// Retried variants: the operation is tried again after `interval` while it fails.
Result<std::string> ReadWholeFileRetried(const fs::path& path, RetryPolicy policy = {});
Status RenameRetried(const fs::path& from, const fs::path& to, RetryPolicy policy = {});
Status RemoveRetried(const fs::path& path, RetryPolicy policy = {});

// Appends one chunk to a file, creating it (mode 0640) if needed.
Status AppendToFile(const fs::path& path, std::string_view bytes);

}  // namespace qv::platform
