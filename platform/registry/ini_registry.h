// Registry values kept in an INI file (registry.ini in the installation
// root): sections are the key paths as the programs write them
// ("SOFTWARE\Quorvox4\QVService"), entries are "name=value" lines.
//
// How: every read parses the file as it is now, so values written by another
// process are seen; every write is read-modify-write under an exclusive flock
// on "<file>.lock" and replaces the file atomically (mode 0600). Lines the
// parser does not understand are kept as they were. Section and value names
// match without regard to ASCII case, as registry keys do.
//
// Limits: values are single-line text (a value with a line break or NUL is
// refused); names may not contain "=", "[", "]", line breaks or outer
// blanks, nor start with ";" or "#" (comment lines). A missing or
// unreadable file reads as empty (the default is returned).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv::platform {

class IniRegistry {
public:
    explicit IniRegistry(std::filesystem::path file);

    // <root>/registry.ini, root being the installation root.
    static std::filesystem::path PathIn(const std::filesystem::path& root);
    // registry.ini of the running program's installation (parent of its folder).
    static IniRegistry ForThisInstallation();

    // The value, or nullopt when the section or value is missing.
    std::optional<std::string> Read(std::string_view section, std::string_view name) const;
    std::string ReadString(std::string_view section, std::string_view name, std::string_view fallback) const;
    // A value that is not a whole decimal integer in int range reads as `fallback`.
    int ReadInt(std::string_view section, std::string_view name, int fallback) const;

    Status WriteString(std::string_view section, std::string_view name, std::string_view value);
    Status WriteInt(std::string_view section, std::string_view name, int value);
    // Removes the value; nothing to do (and no write) when it is missing.
    Status DeleteValue(std::string_view section, std::string_view name);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace qv::platform
