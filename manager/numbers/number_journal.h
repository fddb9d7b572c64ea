// The journal of the pending numbers that came from files: the D-channel
// entries, network calls and device numbers of SharedNumberLists, the
// entries a recording still in TempData has taken, and the number files
// whose entries are in the lists but which their import has not deleted yet.
// A killed record manager would otherwise lose them with its memory, though
// their files are gone: the recordings it had not stored yet would be stored
// by the next manager without their numbers.
//
// Format (binary, little-endian): "QVPN", version byte, the writer's
// monotonic and wall-clock milliseconds at the write, the body, then an
// FNV-1a 64 checksum of everything before it. The body holds each list as a
// count and its entries; strings are a 32-bit length and their bytes. Times
// in the body are the writer's monotonic ticks; with the two clocks of the
// header a loader turns them into ages on its own clock, so expiry and the
// matching windows go on where they were.
//
// The codec is pure: EncodeJournalBody runs under the lists' lock (memory
// only), SealJournal and OpenJournal outside it; strings are cut at
// kJournalMaxString, counts beyond what the bytes can hold are refused.
// FileToken (a look at the file system) names a number file by path and
// identity (device, inode, size, modification time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/numbers/number_lists.h"
#include "platform/result.h"

namespace qvmanager {

inline constexpr std::string_view kNumberJournalName = "PendingNumbers.jnl";
inline constexpr std::size_t kJournalMaxString = 64 * 1024;
inline constexpr std::uint32_t kJournalMaxCount = 1u << 20;

// What a journal holds (the call data of `pending` is never journaled).
struct JournalContents {
    SharedNumberLists::Groups pending;
    HeldEntries held;
    std::vector<std::string> importedFiles;
};

std::string EncodeJournalBody(const SharedNumberLists::Groups& pending, const HeldEntries& held,
                              const std::vector<std::string>& importedFiles);
// The whole file: header, body, checksum.
std::string SealJournal(std::string_view body, std::int64_t monoMs, std::int64_t wallMs);
// Checks and decodes a file's bytes; times are moved from the writer's
// monotonic clock onto `nowMonoMs` through the wall-clock times (an entry
// put 5 s before the write and read 60 s of wall clock after it is 65 s
// old). A wall clock that went backwards counts as no time passed.
qv::Result<JournalContents> OpenJournal(std::string_view bytes, std::int64_t nowMonoMs, std::int64_t nowWallMs);

// Path and identity of a regular file; nullopt when it is not one (or gone).
std::optional<std::string> FileToken(const std::filesystem::path& file);

}  // namespace qvmanager
