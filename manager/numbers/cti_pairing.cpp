#include "manager/numbers/cti_pairing.h"

#include <algorithm>
#include <cctype>

namespace qvmanager::cti {
namespace {

char Kind(const std::string& party) {
    return party.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(party[0])));
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// A D party's extension: its identifier without the first 4 characters.
std::string DExtension(const CtiParty& d) { return d.party.size() > 4 ? d.party.substr(4) : ""; }

// An E party's extension: its identifier without the first 3 characters,
// when it has at least 4; otherwise `fallback`.
std::string EExtension(const CtiParty& e, const std::string& fallback) {
    return e.party.size() >= 4 ? e.party.substr(3) : fallback;
}

bool Older(std::uint32_t now, std::uint32_t tick, std::uint32_t limit) {
    return static_cast<std::uint32_t>(now - tick) > limit;
}

}  // namespace

std::string CtiCoText(const std::string& line) {
    std::string co = line;
    if (co.size() > 2 && StartsWith(co, "CO")) co = Trim(co.substr(2));
    if (co.size() > 8 && StartsWith(co, "DCS")) co = Trim(co.substr(8));
    return co;
}

bool CtiPairing::TimedNames::Contains(const std::string& name) const {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void CtiPairing::TimedNames::Add(const std::string& name, std::uint32_t tick) {
    names.push_back(name);
    ticks.push_back(tick);
    if (names.size() > kCtiTableCap) RemoveAt(0);
}

void CtiPairing::TimedNames::RemoveFirst(const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end()) RemoveAt(static_cast<std::size_t>(it - names.begin()));
}

void CtiPairing::TimedNames::RemoveAt(std::size_t index) {
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(index));
    ticks.erase(ticks.begin() + static_cast<std::ptrdiff_t>(index));
}

void CtiPairing::TimedNames::Trim(std::uint32_t now) {
    for (std::size_t i = 0; i < names.size();) {
        if (Older(now, ticks[i], kCtiAgeLimitMs))
            RemoveAt(i);
        else
            ++i;
    }
}

void CtiPairing::OnEvent(qv::CtiEventKind kind, const qv::CtiEventFields& fields, std::uint32_t tick) {
    now_ = tick;
    Trim();
    switch (kind) {
        case qv::CtiEventKind::Call: OnCall(fields); break;
        case qv::CtiEventKind::ChangedCall: OnChangedCall(fields); break;
        case qv::CtiEventKind::Delete: OnDelete(fields); break;
        case qv::CtiEventKind::Change:
        case qv::CtiEventKind::State: break;
    }
}

void CtiPairing::Trim() {
    // Ages are counted in whole seconds at most: one sweep a second is enough.
    if (!Older(now_, lastTrim_, 1000)) return;
    lastTrim_ = now_;
    std::erase_if(table_, [&](const CtiParty& p) { return Older(now_, p.tick, kCtiAgeLimitMs); });
    std::erase_if(pending_, [&](const PendingCall& c) { return Older(now_, c.tick, kCtiAgeLimitMs); });
    incoming_.Trim(now_);
    outgoing_.Trim(now_);
    waiting_.Trim(now_);
}

void CtiPairing::OnCall(const qv::CtiEventFields& f) {
    if (f[0].size() > 1 && StartsWith(f[0], "DC")) dcMode_ = true;
    std::optional<std::size_t> current;
    if (!dcMode_) {
        for (std::size_t i = 0; i < table_.size(); ++i)
            if (table_[i].party == f[0] && table_[i].callId == f[1]) {
                table_[i] = CtiParty{f[0], f[1], f[2], f[3], now_};
                current = i;
                break;
            }
    }
    if (!current) {
        if (table_.size() >= kCtiTableCap) table_.erase(table_.begin());
        table_.push_back(CtiParty{f[0], f[1], f[2], f[3], now_});
        current = table_.size() - 1;
    }
    if (!dcMode_) Pair(*current, false);
}

void CtiPairing::OnChangedCall(const qv::CtiEventFields& f) {
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (table_[i].party == f[0] && table_[i].callId == f[1]) {
            table_[i].callId = f[2];
            table_[i].tick = now_;
            if (!dcMode_) Pair(i, false);
            return;
        }
}

void CtiPairing::OnDelete(const qv::CtiEventFields& f) {
    auto matches = [&](const CtiParty& p) {
        return dcMode_ ? p.party == f[0] && p.number == f[2] && p.other == f[3]
                       : p.party == f[0] && p.callId == f[1];
    };
    if (auto it = std::find_if(table_.begin(), table_.end(), matches); it != table_.end()) table_.erase(it);
    outgoing_.RemoveFirst(f[0]);
    incoming_.RemoveFirst(f[0]);
    std::optional<std::size_t> current;
    if (!dcMode_) current = WaitingCallCheck(f[0], f[1]);
    PublishCall(f[0]);
    if (current) Pair(*current, true);
}

void CtiPairing::Pair(std::size_t o, bool afterDelete) {
    // The rules only look at the parties of O's call; the table's order is
    // kept, and no rule adds or removes table entries.
    call_.clear();
    for (std::size_t k = 0; k < table_.size(); ++k)
        if (table_[k].callId == table_[o].callId) call_.push_back(k);
    bool handled = false;
    if (!afterDelete) {
        // A1, D with C: the trunk takes the D party's number when it has none.
        for (std::size_t k : call_) {
            const char ko = Kind(table_[o].party), kk = Kind(table_[k].party);
            std::size_t d, c;
            if (ko == 'D' && kk == 'C') {
                d = o, c = k;
            } else if (ko == 'C' && kk == 'D') {
                d = k, c = o;
            } else {
                continue;
            }
            if (!table_[c].number.empty()) continue;
            table_[c].number = table_[d].number;
            AddPendingCall(table_[c].party, DExtension(table_[d]), table_[d].number, true, 0);
            incoming_.Add(table_[c].party, now_);
        }
        handled = RuleA2(o);
    }
    if (!handled) handled = RuleB(o);
    if (!handled) handled = RuleC(o);
    if (!handled) RuleD(o);
}

// A2, C with C: a call between two trunk lines, or a transfer across them.
bool CtiPairing::RuleA2(std::size_t o) {
    if (Kind(table_[o].party) != 'C') return false;
    auto found = std::find_if(call_.begin(), call_.end(),
                              [&](std::size_t j) { return j != o && Kind(table_[j].party) == 'C'; });
    if (found == call_.end()) return false;
    const std::size_t j = *found;
    // Copies: publishing and queueing do not touch the table, but keep the
    // values of this step fixed.
    const CtiParty O = table_[o], J = table_[j];
    const bool anyListed = incoming_.Contains(O.party) || outgoing_.Contains(O.party) ||
                           incoming_.Contains(J.party) || outgoing_.Contains(J.party);
    if (!anyListed) {
        const bool otherIsD = Kind(O.other) == 'D';
        const std::string s = otherIsD ? FirstWord(J.other) : FirstWord(O.other);
        const std::string n = otherIsD ? O.number : J.number;
        AddPendingCall(O.party, s, n, true, 0);
        AddPendingCall(J.party, s, n, true, 0);
        return true;
    }
    if (incoming_.Contains(J.party)) {
        const std::string s = FirstWord(O.other);
        PublishCall(J.party);
        AddPendingCall(J.party, s, J.number, true, 1);
        AddPendingCall(O.party, s, J.number, true, 0);
    }
    if (incoming_.Contains(O.party)) {
        const std::string s = FirstWord(J.other);
        PublishCall(O.party);
        AddPendingCall(O.party, s, O.number, true, 1);
        AddPendingCall(J.party, s, O.number, true, 0);
    }
    if (outgoing_.Contains(J.party)) {
        const std::string s = FirstWord(O.other);
        PublishCall(J.party);
        AddPendingCall(J.party, s, J.other, false, 1);
        AddPendingCall(O.party, s, J.other, false, 0);
    }
    if (outgoing_.Contains(O.party)) {
        const std::string s = FirstWord(J.other);
        PublishCall(O.party);
        AddPendingCall(O.party, s, O.other, false, 1);
        AddPendingCall(J.party, s, O.other, false, 0);
    }
    return true;
}

// B, G with C: a trunk call offered to a group waits until one extension is left.
bool CtiPairing::RuleB(std::size_t o) {
    bool handled = false;
    for (std::size_t k : call_) {
        const char ko = Kind(table_[o].party), kk = Kind(table_[k].party);
        std::size_t g, c;
        if (ko == 'G' && kk == 'C') {
            g = o, c = k;
        } else if (ko == 'C' && kk == 'G') {
            g = k, c = o;
        } else {
            continue;
        }
        waiting_.Add(table_[o].callId, now_);
        if (table_[c].number.empty()) table_[c].number = table_[g].number;
        const std::string& line = table_[c].party;
        if (auto it = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const PendingCall& p) { return p.line == line; });
            it != pending_.end())
            pending_.erase(it);
        handled = true;
    }
    return handled;
}

// C, C with E: a trunk line and an extension.
bool CtiPairing::RuleC(std::size_t o) {
    if (waiting_.Contains(table_[o].callId)) return false;
    bool handled = false;
    for (std::size_t m : call_) {
        const char ko = Kind(table_[o].party), km = Kind(table_[m].party);
        std::size_t c, e;
        if (ko == 'C' && km == 'E') {
            c = o, e = m;
        } else if (ko == 'E' && km == 'C') {
            c = m, e = o;
        } else {
            continue;
        }
        handled = true;
        const CtiParty C = table_[c], E = table_[e];
        if (E.other.empty()) {
            AddPendingCall(C.party, EExtension(E, E.number), C.other, false, 0);
            if (!outgoing_.Contains(C.party)) outgoing_.Add(C.party, now_);
            continue;
        }
        const std::string ext = EExtension(E, E.other);
        if (outgoing_.Contains(C.party)) {
            PublishCall(C.party);
            AddPendingCall(C.party, ext, C.other, false, 1);
        } else if (!incoming_.Contains(C.party)) {
            AddPendingCall(C.party, ext, C.number, true, 0);
            incoming_.Add(C.party, now_);
        } else {
            PublishCall(C.party);
            AddPendingCall(C.party, ext, C.number, true, 1);
        }
    }
    return handled;
}

// D, E with E: an internal call between two extensions.
void CtiPairing::RuleD(std::size_t o) {
    if (Kind(table_[o].party) != 'E') return;
    for (std::size_t n : call_) {
        if (EqualNoCase(table_[n].party, table_[o].party) || Kind(table_[n].party) != 'E') continue;
        const CtiParty O = table_[o], N = table_[n];
        if (N.other.empty()) {
            AddPendingCall(N.party, EExtension(N, N.number), O.other, false, 0);
            AddPendingCall(O.party, EExtension(O, O.other), O.number, true, 0);
        } else {
            AddPendingCall(O.party, EExtension(O, O.number), N.other, false, 0);
            AddPendingCall(N.party, EExtension(N, N.other), N.number, true, 0);
        }
        return;
    }
}

std::optional<std::size_t> CtiPairing::WaitingCallCheck(const std::string& party, const std::string& callId) {
    if (!StartsWith(party, "E") && !StartsWith(party, "G")) return std::nullopt;
    auto& ids = waiting_.names;
    auto it = std::find(ids.begin(), ids.end(), callId);
    if (it == ids.end()) return std::nullopt;
    const auto extensions = std::count_if(table_.begin(), table_.end(), [&](const CtiParty& p) {
        return p.callId == callId && StartsWith(p.party, "E");
    });
    if (extensions != 1) return std::nullopt;
    waiting_.RemoveAt(static_cast<std::size_t>(it - ids.begin()));
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (table_[i].callId == callId && Kind(table_[i].party) == 'C') return i;
    return std::nullopt;
}

void CtiPairing::AddPendingCall(const std::string& line, const std::string& ext, const std::string& number,
                                bool incoming, int continued) {
    if (StartsWith(line, "E")) {
        const std::string own = line.size() > 3 ? line.substr(3) : "";
        for (const PendingCall& p : pending_)
            if (p.ext == own || p.line == line) return;
    }
    if (pending_.size() >= kCtiTableCap) pending_.erase(pending_.begin());
    pending_.push_back(PendingCall{line, ext, incoming ? "incoming" : number, incoming ? number : "", continued, now_});
}

void CtiPairing::PublishCall(const std::string& party) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->line != party) {
            ++it;
            continue;
        }
        if (Older(now_, it->tick, kCtiPublishAfterMs))
            publish_(PublishedCall{CtiCoText(it->line), it->line, it->ext, it->number, it->callerId, it->continued});
        it = pending_.erase(it);
    }
}

}  // namespace qvmanager::cti
