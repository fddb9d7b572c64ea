// Helpers of the fuzz targets: a scratch folder per process (removed at exit),
// whole-file writes and reads, the input cut into fields, and an abort that
// libFuzzer reports as a finding.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace qvfuzz {

namespace fs = std::filesystem;

// Aborts, naming the check that failed, when `ok` is false.
// (__builtin_FILE/LINE: what std::source_location gives, in every compiler we use.)
inline void Check(bool ok, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed at %s:%d\n", file, line);
    std::abort();
}

// <tmp>/qvfuzz-<target>-<pid>, made empty on first use and removed at exit.
inline const fs::path& Scratch(const char* target) {
    struct Folder {
        fs::path path;
        explicit Folder(const char* target)
            : path(fs::temp_directory_path() / ("qvfuzz-" + std::string(target) + "-" + std::to_string(::getpid()))) {
            fs::remove_all(path);
            fs::create_directories(path);
        }
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static Folder folder(target);
    return folder.path;
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empties `folder` (keeps it).
inline void Empty(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

// The input taken from the front: fixed bytes first, the rest as a stream.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    // The next `n` bytes (fewer at the end) as text.
    std::string_view Text(std::size_t n) {
        n = std::min(n, size_ - at_);
        std::string_view t(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return t;
    }
    // Up to the next `separator` (consumed) or the end.
    std::string_view Field(char separator = '\n') {
        std::string_view rest = RestText();
        const std::size_t end = rest.find(separator);
        const std::size_t n = end == std::string_view::npos ? rest.size() : end;
        at_ += n + (end == std::string_view::npos ? 0 : 1);
        return rest.substr(0, n);
    }
    std::span<const std::uint8_t> Rest() const { return {data_ + at_, size_ - at_}; }
    std::string_view RestText() const { return {reinterpret_cast<const char*>(data_ + at_), size_ - at_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace qvfuzz
