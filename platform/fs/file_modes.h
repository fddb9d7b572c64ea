// Who may read what the programs write. Call audio and the records of calls
// are private: files are created 0640 and folders 0750, readable by the
// installation's group and nobody else.
//
// UsePrivateFileModes() sets the process's file creation mask (027), so files
// and folders created without an explicit mode (SQLite's database and its
// journal, std::filesystem folders, stream writes) get these modes too; the
// programs call it first thing in main(). kPrivateFileMode is the mode the
// platform's writers give a new file.
//
// The installation step gives the whole installation one group: GroupIdOf
// finds it, AddSystemGroup creates it, Tighten takes the group and takes away
// what an older installation gave the rest of the world.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace qv::platform {

inline constexpr mode_t kPrivateFileMode = 0640;
inline constexpr mode_t kPrivateFolderMode = 0750;
// Bits no file or folder of an installation keeps: group write and every
// bit of the others.
inline constexpr mode_t kPrivateModeMask = 0027;

// umask(027).
void UsePrivateFileModes();

// The id of the group `name`; nullopt when there is none.
std::optional<gid_t> GroupIdOf(const std::string& name);

// Creates the system group `name` with groupadd (root only). Success when the
// group exists afterwards (also when another process made it meanwhile).
Status AddSystemGroup(const std::string& name);

// What Tighten changed of one path.
struct Tightened {
    bool mode = false;
    bool group = false;
};

// `path` (not followed when it is a symbolic link, which is left alone):
// group write and the others' bits taken away; a folder also gets the
// set-group-id bit, so what is created in it later belongs to the folder's
// group; with `group`, the path is given that group (root only; otherwise the
// group is left and the result says so).
Result<Tightened> Tighten(const std::filesystem::path& path, std::optional<gid_t> group);

}  // namespace qv::platform
