#include "console/records/console_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/text.h"

namespace qvconsole {

namespace {

fs::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

}  // namespace

fs::path UserDataFolder() {
    fs::path base = FromEnvironment("XDG_DATA_HOME");
    if (base.empty()) {
        const fs::path home = FromEnvironment("HOME");
        base = (home.empty() ? fs::temp_directory_path() : home) / ".local" / "share";
    }
    return base / "Quorvox";
}

fs::path InstanceLockFolder() {
    fs::path runtime = FromEnvironment("XDG_RUNTIME_DIR");
    return runtime.empty() ? UserDataFolder() : runtime;
}

std::string RememberedText(std::string_view bytes, std::string_view fallback) {
    const std::string text(qv::TrimBlanks(qv::Cp1251ToUtf8(bytes.substr(0, 255))));
    return text.empty() ? std::string(fallback) : text;
}

std::string RememberedBytes(std::string_view typed) { return qv::Utf8ToCp1251(typed); }

ConlanTexts ParseConlan(std::string_view bytes) {
    ConlanTexts texts;
    std::size_t at = 0;
    for (std::size_t entry = 0; entry < kConlanEntries && at < bytes.size(); ++entry) {
        const std::size_t n = static_cast<unsigned char>(bytes[at++]);
        if (bytes.size() - at < n) break;
        if (n > 0) texts[entry] = qv::Cp1251ToUtf8(bytes.substr(at, n));
        at += n;
    }
    return texts;
}

std::string ConlanBytes(const std::array<std::string, kConlanEntries>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        std::string cp = qv::Utf8ToCp1251(text);
        if (cp.size() > 255) cp.resize(255);
        out.push_back(static_cast<char>(cp.size()));
        out += cp;
    }
    return out;
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool WriteWholeFile(const fs::path& file, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::string name = file.filename().string();
    name.insert(name.begin(), '.');
    name += ".new";
    const fs::path temporary = file.parent_path() / name;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, file, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

}  // namespace qvconsole
