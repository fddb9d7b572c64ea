#include "tests/console/support/dump_bytes.h"

namespace qvconsole::test {

FixtureLanguage LanguageOf(const std::string& name, const std::string& marker) {
    FixtureLanguage l{name, {}};
    for (std::string_view t : qv::kBuiltInTexts) l.texts.push_back(marker + std::string(t));
    return l;
}

std::vector<FixtureLine> ThirtyLines(const std::string& deviceId) {
    std::vector<FixtureLine> lines;
    for (int i = 1; i <= 30; ++i) {
        FixtureLine l;
        l.deviceId = deviceId;
        l.name = "Линия " + std::to_string(i);
        lines.push_back(l);
    }
    return lines;
}

namespace {

std::string Flag(bool set) { return set ? "1" : "0"; }

std::string Languages(const std::vector<FixtureLanguage>& languages) {
    std::string out = Count(languages.size());
    std::size_t most = 0;
    for (const auto& l : languages) {
        out += F(l.name, 30);
        most = std::max(most, l.texts.size());
    }
    // Row by row: text k of every language that has it.
    std::string texts;
    std::size_t sent = 0;
    for (std::size_t k = 0; k < most; ++k)
        for (const auto& l : languages) {
            if (k >= l.texts.size()) continue;  // a short language: only at the end
            texts += F(l.texts[k], 90);
            ++sent;
        }
    return out + Count(sent) + texts;
}

std::string Settings(const DumpFixture& d) {
    if (!d.sectionFiveRaw.empty()) return d.sectionFiveRaw;
    std::string s = F("0", 1) + F("0", 1) + F("0", 1) + F("/var/lib/quorvox", 500) + F("1", 1) + F("/db", 500) +
                    F("1", 1) + F(d.minLength, 10) + F("30", 10) + F("90", 10) + F(d.numberSource, 10) +
                    F("", 500) + F("0", 10) + F(d.ruleList1, 500) + F(d.ruleList2, 500) + F("0", 10) + F("1", 1) +
                    F("", 500);
    for (const char* v : {"6", "8000", "1", "8", "1", "8000", "6", "16000", "2", "8", "2", "8000"}) s += F(v, 10);
    return s;
}

}  // namespace

std::string DumpBytes(const DumpFixture& d) {
    std::string out = F("1", 1) + Languages(d.languages);
    out += Count(d.users.size());
    for (const FixtureUser& u : d.users)
        out += F(u.name, 100) + F("", 100) + F(Flag(u.active), 1) + F(Flag(u.listening), 1) + F(u.allowed, 500) +
               F(Flag(u.settings), 1) + F(Flag(u.deletion), 1) + F(u.description, 500);
    out += Count(d.lines.size());
    for (const FixtureLine& l : d.lines) {
        out += F(l.enabled, 1) + F(l.deviceId, 30) + F(l.recorderFlag, 1) + F(l.name, 30) + F(l.busy, 1) +
               F(l.callInfo ? "1" : "0", 1);
        if (l.callInfo) out += F(l.numberA, 40) + F(l.numberB, 40) + F(l.direction, 2);
        out += F(l.mode, 1);
    }
    out += Settings(d);
    out += F("yes", 3);
    for (const char* v : {"1", "8000", "1", "8", "1", "8000"}) out += F(v, 10);
    out += F("PCM (8,000 kHz; 8 Bit; Mono)", 100) + F("no", 3);
    out += F("no", 3);
    for (const std::string* section : {&d.section8, &d.section9, &d.section10, &d.section11, &d.section12})
        out += section->empty() ? Count(0) : *section;
    out += d.section13.empty() ? Count(0) : d.section13;
    out += d.section14.empty() ? Count(0) : d.section14;
    out += F(d.sqlServer, 50) + F(d.sqlFlag, 1) + F("sa", 50) + F("", 50);
    return out;
}

}  // namespace qvconsole::test
