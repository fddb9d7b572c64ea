// Feeds random sequences of CTI helper events to the call state and the
// published call list: parties drawn from a small set (so calls meet), kinds
// and call identifiers from the input, time moving on by input bytes (so
// parties age out). Nothing may crash; the table and the lists stay within
// their limits, published keys are lines or extensions, and the call list
// never holds a key twice. Inputs are taken up to 2 KiB.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/console/cti_call_list.h"
#include "server/console/cti_machine.h"

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Text(std::size_t maxLength) {
        std::string s;
        for (std::size_t n = Byte() % (maxLength + 1); n > 0 && !empty(); --n) s.push_back(static_cast<char>(Byte()));
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const char* const kParties[] = {"COSales", "COStore", "coSales", "EXT101", "EXT102", "E7", "e103", "G7", "g8",
                                "DTRK5551", "D1", "DCS12345Sales", "", "C", "E", "CO"};
const char* const kNumbers[] = {"", "101", "0101", "5551234", "0", "-1", "12a", "102"};

std::string Party(Input& in) {
    const std::uint8_t b = in.Byte();
    if (b < 240) return kParties[b % std::size(kParties)];
    return in.Text(60);
}
std::string CallId(Input& in) {
    const std::uint8_t b = in.Byte();
    if (b < 250) return "c" + std::to_string(b % 6);
    return in.Text(60);
}
std::string Number(Input& in) {
    const std::uint8_t b = in.Byte();
    if (b < 240) return kNumbers[b % std::size(kNumbers)];
    return in.Text(60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvhttp;
    constexpr std::size_t kParties = 16, kListLimit = 8;
    CtiCallMachine machine(CtiCallMachine::Limits{kParties, std::chrono::hours(1)});
    std::vector<CtiCall> list;
    auto now = CtiCallMachine::Clock::time_point{} + std::chrono::hours(1000);
    // A few hundred events per input are enough to meet every state.
    Input in(data, std::min<std::size_t>(size, 2048));
    while (!in.empty()) {
        CtiEvent event{static_cast<qv::CtiEventKind>(in.Byte() % 5), {}};
        event.fields = {Party(in), CallId(in), Number(in), Number(in)};
        if (event.kind == qv::CtiEventKind::ChangedCall) event.fields[2] = CallId(in);
        now += std::chrono::minutes(in.Byte() % 8 == 0 ? in.Byte() : 0);

        for (const CtiAction& a : machine.Handle(event, now)) {
            if (a.kind == CtiAction::Kind::Forget) {
                ForgetInCtiCallList(list, a.key);
                continue;
            }
            const char first = a.key.empty() ? '\0' : static_cast<char>(a.key[0] & ~0x20);
            if (first != 'C' && first != 'E') std::abort();
            PublishInCtiCallList(list, a.key, CtiStoredNumber(a.number, a.numeric), a.other, a.incoming, kListLimit);
            if (CtiPushLine(a.key).size() > a.key.size()) std::abort();
        }
        if (machine.partyTable().size() > kParties || machine.outgoingLines().size() > kParties ||
            machine.incomingLines().size() > kParties || machine.groupCalls().size() > kParties ||
            list.size() > kListLimit)
            std::abort();
        std::set<std::string> keys;
        for (const CtiCall& c : list)
            if (!keys.insert(c.key).second) std::abort();
    }
    return 0;
}
