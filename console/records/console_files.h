// The console's own files: `user`, `host` and `conlan` in the per-user folder
// $XDG_DATA_HOME/Quorvox (~/.local/share/Quorvox when XDG_DATA_HOME is not
// set), and the folder of the single-instance lock ($XDG_RUNTIME_DIR, else
// the per-user folder).
//
// `user` and `host` hold the text of their edit exactly as typed, in
// Windows-1251, without terminator; at most the first 255 bytes are read and
// the text is trimmed. `conlan` holds eight entries, each one length byte N
// and N bytes of Windows-1251 text: language name, dialog caption, user-name
// label, password label, server label, button caption, connection-error
// message, wrong-login message.
//
// The codecs are pure (bytes in, texts out); the file helpers only read and
// write whole files and never throw.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvconsole {

namespace fs = std::filesystem;

// $XDG_DATA_HOME/Quorvox, or ~/.local/share/Quorvox.
fs::path UserDataFolder();
// $XDG_RUNTIME_DIR, or UserDataFolder() when it is not set.
fs::path InstanceLockFolder();

// --- user and host ---------------------------------------------------------

// The remembered text of `bytes` (a file's content): its first 255 bytes
// from Windows-1251, trimmed; `fallback` when that leaves nothing.
std::string RememberedText(std::string_view bytes, std::string_view fallback);
// The file content for a typed text: its Windows-1251 bytes, untrimmed.
std::string RememberedBytes(std::string_view typed);

// --- conlan ----------------------------------------------------------------

enum ConlanEntry : std::size_t {
    kConlanLanguage,
    kConlanCaption,
    kConlanUserLabel,
    kConlanPasswordLabel,
    kConlanServerLabel,
    kConlanButton,
    kConlanConnectError,
    kConlanLoginError,
    kConlanEntries
};

// Each entry that the file holds whole and that is not empty; a missing or
// empty entry stays nullopt (its target keeps its text).
using ConlanTexts = std::array<std::optional<std::string>, kConlanEntries>;

ConlanTexts ParseConlan(std::string_view bytes);
// The file content for eight texts (UTF-8), each cut to 255 bytes once in
// Windows-1251.
std::string ConlanBytes(const std::array<std::string, kConlanEntries>& texts);

// --- files -----------------------------------------------------------------

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const fs::path& file);
// Replaces `file` by `bytes` (written to a temporary name, then renamed);
// false when that fails. The folder is created when missing.
bool WriteWholeFile(const fs::path& file, std::string_view bytes);

}  // namespace qvconsole
