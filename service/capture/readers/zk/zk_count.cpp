#include "service/capture/readers/zk/zk_count.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/fs/file_ops.h"

namespace qvservice::readers {

namespace fs = std::filesystem;

namespace {

// Trim as the recorder software's text rule: characters up to the blank
// (control characters included) go on both sides.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// A decimal integer with an optional sign, saturated far beyond the step range.
std::optional<std::int64_t> Integer(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    return negative ? -value : value;
}

std::int32_t Clamp(std::int64_t v, bool& clamped) {
    const std::int64_t c = std::clamp<std::int64_t>(v, 0, kZkStepMax);
    clamped = clamped || c != v;
    return static_cast<std::int32_t>(c);
}

}  // namespace

ZkCountParse ParseZkCountText(std::string_view text) {
    ZkCountParse r;
    if (text.size() < 2) return r;
    const std::size_t blank = text.substr(0, text.size() - 1).find(' ');
    if (blank == std::string_view::npos) return r;
    r.blankFound = true;
    const auto idle = Integer(Trimmed(text.substr(0, blank)));
    const auto active = Integer(Trimmed(text.substr(blank + 1)));
    if (!idle || !active) return r;
    r.integers = true;
    r.steps.idle = Clamp(*idle, r.clamped);
    r.steps.active = Clamp(*active, r.clamped);
    return r;
}

ZkSteps LoadZkSteps(const fs::path& dataFolder, const std::function<void(const std::string&)>& log) {
    const fs::path path = dataFolder / std::string(kZkCountFileName);
    std::string text;
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) {
        text = std::string(kZkDefaultCountText);
        if (auto created = qv::platform::CreateFileExclusively(path, text); !created) {
            log("Не удалось создать файл " + path.string() + ": " + created.error().message +
                "; шаги счётчиков 4 и 2000");
        } else if (!*created) {
            // Another reader made it meanwhile: take what it holds.
            if (auto read = qv::platform::ReadWholeFile(path)) text = *read;
        }
    } else if (auto read = qv::platform::ReadWholeFile(path)) {
        text = *read;
    } else {
        log("Не удалось прочитать файл " + path.string() + ": " + read.error().message +
            "; шаги счётчиков 0 и 0, звонки не обнаруживаются");
    }
    const ZkCountParse parsed = ParseZkCountText(text);
    if (parsed.blankFound && !parsed.integers)
        log("Файл " + path.string() + " содержит не два целых числа; шаги счётчиков 0 и 0, звонки не обнаруживаются");
    if (parsed.clamped)
        log("Шаги счётчиков в файле " + path.string() + " вне диапазона 0..65535, приняты " +
            std::to_string(parsed.steps.idle) + " и " + std::to_string(parsed.steps.active));
    return parsed.steps;
}

}  // namespace qvservice::readers
