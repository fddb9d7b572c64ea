#include "common/sql_server_ini.h"

#include <array>
#include <optional>

#include "common/text.h"
#include "platform/fs/file_ops.h"

namespace qv {

namespace {

constexpr std::size_t kMaxFileSize = 64 * 1024;

constexpr std::string_view kServerKey = "servername";
constexpr std::string_view kAuthKey = "windows authorization";
constexpr std::string_view kUserKey = "user";
constexpr std::string_view kPasswordKey = "password";

std::string_view Trim(std::string_view s) {
    auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
    return s;
}

bool HasControlCharacter(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

}  // namespace

Result<SqlServerSettings> ParseSqlServerIni(std::string_view bytes) {
    constexpr std::array<std::string_view, 4> keys = {kServerKey, kAuthKey, kUserKey, kPasswordKey};
    std::array<std::optional<std::string>, 4> values;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (key == keys[k] && !values[k]) values[k] = Cp1251ToUtf8(Trim(line.substr(eq + 1)));
    }
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (!values[k]) return Fail("sql server.ini: the key \"" + std::string(keys[k]) + "\" is missing");
    SqlServerSettings settings;
    settings.serverName = *values[0];
    settings.windowsAuthorization = *values[1] == "true";
    settings.user = *values[2];
    settings.password = *values[3];
    return settings;
}

Result<std::string> FormatSqlServerIni(const SqlServerSettings& settings) {
    for (const std::string* value : {&settings.serverName, &settings.user, &settings.password})
        if (HasControlCharacter(*value))
            return Fail("sql server.ini: a value holds a control character; not written");
    std::string out;
    out += "servername = " + Utf8ToCp1251(settings.serverName) + "\r\n";
    out += std::string("windows authorization = ") + (settings.windowsAuthorization ? "true" : "false") + "\r\n";
    out += "user = " + Utf8ToCp1251(settings.user) + "\r\n";
    out += "password = " + Utf8ToCp1251(settings.password) + "\r\n";
    return out;
}

Result<SqlServerSettings> ReadSqlServerIni(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > kMaxFileSize)
        return Fail(file.string() + " holds " + std::to_string(size) + " bytes, more than a settings file can");
    auto bytes = platform::ReadWholeFile(file);
    if (!bytes) return tl::unexpected(bytes.error());
    if (bytes->size() > kMaxFileSize) return Fail(file.string() + " is too large");
    return ParseSqlServerIni(*bytes);
}

Status WriteSqlServerIni(const std::filesystem::path& file, const SqlServerSettings& settings) {
    auto text = FormatSqlServerIni(settings);
    if (!text) return tl::unexpected(text.error());
    return platform::WriteFileAtomically(file, *text, 0600);
}

}  // namespace qv

namespace qv {

Status WriteProtectedSqlServerIni(const std::filesystem::path& file, SqlServerSettings settings,
                                  const SqlPasswordKey& key) {
    // The clear value is checked like any other first: a control character
    // is refused, not hidden inside the protected form.
    if (auto clear = FormatSqlServerIni(settings); !clear) return tl::unexpected(clear.error());
    auto protectedPassword = ProtectSqlPassword(settings.password, key);
    if (!protectedPassword) return tl::unexpected(protectedPassword.error());
    std::fill(settings.password.begin(), settings.password.end(), '\0');
    settings.password = std::move(*protectedPassword);
    return WriteSqlServerIni(file, settings);
}

}  // namespace qv
