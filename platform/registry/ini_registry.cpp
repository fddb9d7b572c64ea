#include "platform/registry/ini_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/fs/file_ops.h"
#include "platform/process/process.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

std::string_view Trim(std::string_view s) {
    const char* ws = " \t\r";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// One line of the file as the parser understood it; `text` is kept verbatim.
struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string text;
    std::string section;  // Section: its name
    std::string name;     // Entry: value name
    std::string value;    // Entry: value text
};

// A line added by a write; only its text matters from here on.
Line TextLine(std::string text) {
    Line line;
    line.text = std::move(text);
    return line;
}

std::vector<Line> Parse(std::string_view content) {
    std::vector<Line> lines;
    while (!content.empty()) {
        auto end = content.find('\n');
        std::string_view raw = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);

        Line line;
        line.text = std::string(raw);
        std::string_view body = raw;
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        std::string_view trimmed = Trim(body);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            line.kind = Line::Section;
            line.section = std::string(Trim(trimmed.substr(1, trimmed.size() - 2)));
        } else if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#') {
            auto eq = body.find('=');
            if (eq != std::string_view::npos && !Trim(body.substr(0, eq)).empty()) {
                line.kind = Line::Entry;
                line.name = std::string(Trim(body.substr(0, eq)));
                line.value = std::string(body.substr(eq + 1));
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Index of the first entry `name` in the first section `section`, or of the
// line after which a new entry of that section goes; `found` tells which.
struct Place {
    bool sectionFound = false;
    bool found = false;
    std::size_t index = 0;
};

Place Locate(const std::vector<Line>& lines, std::string_view section, std::string_view name) {
    Place place;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::Section) {
            if (place.sectionFound) break;  // the first matching section ended
            inSection = EqualNoCase(line.section, section);
            if (inSection) {
                place.sectionFound = true;
                place.index = i;
            }
            continue;
        }
        if (!inSection) continue;
        if (line.kind == Line::Entry) {
            if (EqualNoCase(line.name, name)) {
                place.found = true;
                place.index = i;
                return place;
            }
            place.index = i;
        }
    }
    return place;
}

bool HasAny(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

Status Validate(std::string_view section, std::string_view name, std::string_view value) {
    using namespace std::string_view_literals;
    if (section.empty() || HasAny(section, "[]\r\n\0"sv) || Trim(section) != section) {
        return Fail("registry: bad key name \"" + std::string(section) + "\"");
    }
    if (name.empty() || HasAny(name, "=[]\r\n\0"sv) || Trim(name) != name || name.front() == ';' ||
        name.front() == '#') {
        return Fail("registry: bad value name \"" + std::string(name) + "\"");
    }
    if (HasAny(value, "\r\n\0"sv)) {
        return Fail("registry: value " + std::string(name) + " holds a line break or NUL");
    }
    return {};
}

// Exclusive flock on a lock file beside the registry; the registry itself is
// replaced by rename, so a lock on it would not outlive a write.
class WriteLock {
public:
    explicit WriteLock(const fs::path& file) : path_(file.string() + ".lock") {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = "cannot open " + path_ + ": " + std::strerror(errno);
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = "cannot lock " + path_ + ": " + std::strerror(errno);
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the flock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    const std::string& error() const { return error_; }

private:
    std::string path_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace

IniRegistry::IniRegistry(fs::path file) : file_(std::move(file)) {}

fs::path IniRegistry::PathIn(const fs::path& root) { return root / "registry.ini"; }

IniRegistry IniRegistry::ForThisInstallation() {
    return IniRegistry(PathIn(fs::path(SelfExePath()).parent_path().parent_path()));
}

std::optional<std::string> IniRegistry::Read(std::string_view section, std::string_view name) const {
    auto content = ReadWholeFile(file_);
    if (!content) return std::nullopt;
    auto lines = Parse(*content);
    Place place = Locate(lines, section, name);
    if (!place.found) return std::nullopt;
    return lines[place.index].value;
}

std::string IniRegistry::ReadString(std::string_view section, std::string_view name,
                                    std::string_view fallback) const {
    auto value = Read(section, name);
    return value ? *value : std::string(fallback);
}

int IniRegistry::ReadInt(std::string_view section, std::string_view name, int fallback) const {
    auto value = Read(section, name);
    if (!value) return fallback;
    std::string_view text = Trim(*value);
    int result = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return fallback;
    return result;
}

Status IniRegistry::WriteString(std::string_view section, std::string_view name, std::string_view value) {
    if (auto valid = Validate(section, name, value); !valid) return valid;
    WriteLock lock(file_);
    if (!lock.error().empty()) return Fail(lock.error());

    std::string content;
    std::error_code ec;
    if (fs::exists(file_, ec)) {
        // Never rewrite a file we could not read: its other values would be lost.
        auto read = ReadWholeFile(file_);
        if (!read) return Fail(read.error().message);
        content = std::move(*read);
    }
    auto lines = Parse(content);
    Place place = Locate(lines, section, name);
    std::string entry = std::string(name) + "=" + std::string(value);
    if (place.found) {
        lines[place.index].text = entry;
    } else if (place.sectionFound) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.index) + 1, TextLine(entry));
    } else {
        if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(TextLine(""));
        lines.push_back(TextLine("[" + std::string(section) + "]"));
        lines.push_back(TextLine(entry));
    }
    std::string out;
    for (const auto& line : lines) {
        out += line.text;
        out += '\n';
    }
    return WriteFileAtomically(file_, out, 0600);
}

Status IniRegistry::DeleteValue(std::string_view section, std::string_view name) {
    if (auto valid = Validate(section, name, ""); !valid) return valid;
    WriteLock lock(file_);
    if (!lock.error().empty()) return Fail(lock.error());
    std::error_code ec;
    if (!fs::exists(file_, ec)) return {};
    auto read = ReadWholeFile(file_);
    if (!read) return Fail(read.error().message);
    auto lines = Parse(*read);
    Place place = Locate(lines, section, name);
    if (!place.found) return {};
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(place.index));
    std::string out;
    for (const auto& line : lines) {
        out += line.text;
        out += '\n';
    }
    return WriteFileAtomically(file_, out, 0600);
}

Status IniRegistry::WriteInt(std::string_view section, std::string_view name, int value) {
    return WriteString(section, name, std::to_string(value));
}

}  // namespace qv::platform
