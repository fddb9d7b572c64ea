// Fuzz target of the login reply parser. Each input is parsed as it is, and
// also as edits of a whole valid dump (lines with call data, every recorder
// section, both key lists): the first bytes of the input choose where the
// dump is cut and where the rest of the input overwrites it, so the mutations
// reach every section. The parser must never crash, read outside its buffer
// or allocate by a count the reply cannot hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/records/configuration_dump_reader.h"
#include "tests/console/support/dump_bytes.h"

using namespace qvconsole;
using namespace qvconsole::test;

namespace {

const std::string& ValidDump() {
    static const std::string dump = [] {
        DumpFixture d;
        d.languages = {LanguageOf("A"), LanguageOf("B")};
        d.users = {User("Administrator"), User("oper", false, true, false, "201", "x")};
        d.lines = ThirtyLines("KOLVEN_ZS100300");
        d.lines[3].busy = "1";
        d.lines[3].callInfo = true;
        d.lines[3].numberA = "555";
        std::string zwn = F("KOLVEN_ZWN00700", 30);
        for (int i = 0; i < 4; ++i) zwn += F("0.0.0.0", 30);
        zwn += F("1", 2);
        for (int i = 0; i < 11; ++i) zwn += F("0", 30);
        d.section8 = Count(1) + zwn;
        std::string ported = F("KOLVEN_ZS0X0001", 30);
        for (int i = 0; i < 6; ++i) ported += F("0", 30);
        ported += F("1", 2);
        d.section10 = Count(1) + ported + F("1", 2);
        d.section11 = Count(1) + ported;
        d.section12 = Count(1) + F("KOLVEN_ZS100300", 30) + F("256", 3) + F("1", 3) + F("+", 1) + F("0", 1);
        d.section14 = Count(1) + F("KOLVEN_ZK000003", 30) + F("1", 1);
        return DumpBytes(d);
    }();
    return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    (void)ParseLoginReply(input);
    if (size >= 8) {
        const std::string& valid = ValidDump();
        const auto number = [&](std::size_t at) {
            return static_cast<std::size_t>(data[at]) << 16 | static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2];
        };
        std::string edited = valid.substr(0, valid.size() - number(0) % (valid.size() + 1) / (data[6] % 4 == 0 ? 1 : 64));
        const std::size_t at = number(3) % (edited.size() + 1);
        edited.replace(at, std::min(size - 8, edited.size() - at), input.substr(8));
        (void)ParseLoginReply(edited);
    }
    return 0;
}
