// The CTI pairing state machine under random event sequences, and the
// CtiEventFile reader and name rule under random bytes.
//
// Input: events of six bytes each (kind, time step, party, call id, number,
// other party), each byte choosing from a small vocabulary so the pairing
// rules meet; the same bytes are also read as one CtiEventFile and as a
// file name. Checks: the tables stay within their caps, an event file read
// back builds to its 200 bytes, a file name is taken only as an event
// word followed by digits.
#include <cstdint>
#include <string>

#include "common/cti_event_file.h"
#include "manager/numbers/cti_pairing.h"
#include "manager/numbers/cti_th.h"
#include "tests/fuzz/fuzz_support.h"

using qvfuzz::Check;

namespace {

const char* const kParties[] = {"CO12", "CO13", "CO", "EXT201", "EXT202", "EXT", "GRP1", "DEV_1234",
                                "DCS00001", "co5", "ext9", "X1"};
const char* const kNumbers[] = {"", "5123", "201", "84951234567", "600"};
const char* const kOthers[] = {"", "CO12", "EXT201 desk", "DX", "201", "CO13"};

template <std::size_t N>
std::string Pick(const char* const (&words)[N], std::uint8_t b) {
    return words[b % N];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvmanager::cti;
    CtiPairing pairing([&](const PublishedCall& call) { Check(call.co == CtiCoText(call.queuedLine)); });
    qvfuzz::Input in(data, size);
    std::uint32_t tick = 0xFFFFF000u;  // the counter wraps within the first events
    const qv::CtiEventKind kinds[] = {qv::CtiEventKind::Call, qv::CtiEventKind::ChangedCall,
                                      qv::CtiEventKind::Delete, qv::CtiEventKind::State};
    for (std::size_t i = 0; i + 6 <= size; i += 6) {
        const qv::CtiEventKind kind = kinds[in.Byte() % 4];
        tick += static_cast<std::uint32_t>(in.Byte()) * 20u;
        const std::string party = Pick(kParties, in.Byte());
        const std::string call = std::to_string(70 + in.Byte() % 6);
        const std::uint8_t numberByte = in.Byte();
        const std::string number = kind == qv::CtiEventKind::ChangedCall ? std::to_string(70 + numberByte % 6)
                                                                         : Pick(kNumbers, numberByte);
        pairing.OnEvent(kind, {party, call, number, Pick(kOthers, in.Byte())}, tick);
        Check(pairing.table().size() <= kCtiTableCap && pairing.pending().size() <= kCtiTableCap);
        Check(pairing.incomingLines().size() <= kCtiTableCap && pairing.outgoingLines().size() <= kCtiTableCap);
    }

    // The same bytes as an event file and as a file name.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto fields = qv::ParseCtiEventFile(text.substr(0, qv::kCtiEventFileSize))) {
        pairing.OnEvent(qv::CtiEventKind::Call, *fields, tick);
        Check(qv::BuildCtiEventFile(*fields).size() == qv::kCtiEventFileSize);
    }
    const std::string name(text.substr(0, 16));
    qv::CtiEventKind kind{};
    if (IsCtiEventFileName(name, kind)) {
        const std::string_view word = qv::CtiEventWord(kind);
        Check(name.size() > word.size() && name.compare(0, word.size(), word) == 0);
        Check(name.find_first_not_of("0123456789", word.size()) == std::string::npos);
    }
    return 0;
}
