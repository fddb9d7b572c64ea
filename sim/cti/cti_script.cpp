#include "sim/cti/cti_script.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace qvcti {
namespace {

struct Grammar {
    const char* word;
    qv::CtiEventKind kind;
    std::vector<const char*> fields;  // names of the fields after the word
};

const std::vector<Grammar>& Grammars() {
    static const std::vector<Grammar> grammars = {
        {"cal", qv::CtiEventKind::Call, {"party", "call id", "number", "other party"}},
        {"changedat", qv::CtiEventKind::ChangedCall, {"party", "old call id", "new call id"}},
        {"del", qv::CtiEventKind::Delete, {"party", "call id"}},
        {"sta", qv::CtiEventKind::State, {"party"}},
    };
    return grammars;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

}  // namespace

qv::Result<std::vector<CtiScriptEvent>> ParseCtiScript(const std::string& text, const std::string& name) {
    std::vector<CtiScriptEvent> events;
    std::istringstream in(text);
    std::string line;
    double previous = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::vector<std::string> f = SplitFields(line);
        if (f.empty()) continue;
        const std::string where = name + ":" + std::to_string(number);
        auto fieldError = [&](std::size_t index, const std::string& what, const std::string& message) {
            std::string text = where + ": field " + std::to_string(index + 1) + " (" + what + "): ";
            text += index < f.size() ? "'" + f[index] + "': " + message : "missing";
            return qv::Fail(text);
        };
        if (f[0] != "at") return fieldError(0, "keyword", "expected 'at'");
        if (f.size() < 2) return fieldError(1, "time", "expected seconds");
        double time = 0;
        auto [end, ec] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), time);
        if (ec != std::errc() || end != f[1].data() + f[1].size() || !std::isfinite(time) || time < 0)
            return fieldError(1, "time", "expected non-negative seconds");
        if (time < previous) return fieldError(1, "time", "earlier than the line before");
        if (f.size() < 3) return fieldError(2, "event", "expected cal, changedat, del or sta");
        const Grammar* grammar = nullptr;
        for (const Grammar& g : Grammars())
            if (f[2] == g.word) grammar = &g;
        if (!grammar) return fieldError(2, "event", "expected cal, changedat, del or sta");
        if (f.size() < 3 + grammar->fields.size())
            return fieldError(f.size(), grammar->fields[f.size() - 3], "missing");
        if (f.size() > 3 + grammar->fields.size())
            return fieldError(3 + grammar->fields.size(), "extra", "the event takes " +
                                                                    std::to_string(grammar->fields.size()) +
                                                                    " field(s)");
        CtiScriptEvent event;
        event.time = time;
        event.kind = grammar->kind;
        event.where = where;
        for (std::size_t i = 0; i < grammar->fields.size(); ++i) {
            const std::string& value = f[3 + i];
            if (value.size() > qv::kCtiFieldWidth)
                return fieldError(3 + i, grammar->fields[i],
                                  "longer than " + std::to_string(qv::kCtiFieldWidth) + " characters");
            event.fields[i] = value == "-" ? "" : value;
        }
        previous = time;
        events.push_back(std::move(event));
    }
    return events;
}

qv::Result<std::vector<CtiScriptEvent>> LoadCtiScript(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return qv::Fail(path.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseCtiScript(text.str(), path.string());
}

}  // namespace qvcti
