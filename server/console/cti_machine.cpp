#include "server/console/cti_machine.h"

#include <algorithm>

namespace qvhttp {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The party's first character, upper-cased ('\0' for an empty party).
char KindOf(const std::string& party) { return party.empty() ? '\0' : Upper(party[0]); }

bool EqualUpper(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Upper(x) == Upper(y);
           });
}

std::string From(const std::string& text, std::size_t position) {
    return text.size() > position ? text.substr(position) : std::string();
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void EraseFirst(std::vector<std::string>& list, const std::string& item) {
    if (auto it = std::find(list.begin(), list.end(), item); it != list.end()) list.erase(it);
}

void KeepLast(std::vector<std::string>& list, std::size_t count) {
    if (list.size() > count) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(count));
}

// An extension's number: its party from the 4th character when the party is
// that long, else the given field.
std::string ExtensionNumber(const CtiParty& e, const std::string& otherwise) {
    return e.party.size() >= 4 ? e.party.substr(3) : otherwise;
}

}  // namespace

void CtiCallMachine::Publish(const std::string& key, const std::string& number, const std::string& other,
                             bool numeric, bool incoming) {
    actions_.push_back({CtiAction::Kind::Publish, key, number, other, numeric, incoming});
}

std::vector<CtiAction> CtiCallMachine::Handle(const CtiEvent& event, Clock::time_point now) {
    actions_.clear();
    AgeOut(now);
    const qv::CtiEventFields& f = event.fields;
    std::optional<std::size_t> current;
    switch (event.kind) {
        case qv::CtiEventKind::Call: {
            if (f[0].size() > 1 && f[0].starts_with("DC")) deviceMode_ = true;
            if (!deviceMode_) {
                for (std::size_t i = 0; i < partyTable_.size() && !current; ++i) {
                    CtiParty& p = partyTable_[i];
                    if (p.party == f[0] && p.callId == f[1]) {
                        p.field3 = f[2];
                        p.field4 = f[3];
                        p.touched = now;
                        current = i;
                    }
                }
            }
            if (!current) {
                partyTable_.push_back({f[0], f[1], f[2], f[3], now});
                current = partyTable_.size() - 1;
            }
            break;
        }
        case qv::CtiEventKind::ChangedCall:
            for (std::size_t i = 0; i < partyTable_.size(); ++i) {
                CtiParty& p = partyTable_[i];
                if (p.party == f[0] && p.callId == f[1]) {
                    p.callId = f[2];
                    p.touched = now;
                    current = i;
                    break;
                }
            }
            break;
        case qv::CtiEventKind::Delete:
            Delete(f, current);
            break;
        case qv::CtiEventKind::Change:
        case qv::CtiEventKind::State:
            break;
    }
    if (!deviceMode_ && current) WorkOut(*current);
    Cap();
    return std::move(actions_);
}

void CtiCallMachine::Delete(const qv::CtiEventFields& f, std::optional<std::size_t>& current) {
    auto match = [&](const CtiParty& p) {
        return deviceMode_ ? p.party == f[0] && p.field3 == f[2] && p.field4 == f[3]
                           : p.party == f[0] && p.callId == f[1];
    };
    if (auto it = std::find_if(partyTable_.begin(), partyTable_.end(), match); it != partyTable_.end())
        partyTable_.erase(it);
    actions_.push_back({CtiAction::Kind::Forget, f[0], {}, {}, false, false});
    EraseFirst(outgoingLines_, f[0]);
    EraseFirst(incomingLines_, f[0]);

    if (deviceMode_ || !(f[0].starts_with('E') || f[0].starts_with('G'))) return;
    // A group call that has come down to one extension: the line's call is
    // worked out again, with that extension.
    auto group = std::find(groupCalls_.begin(), groupCalls_.end(), f[1]);
    if (group == groupCalls_.end()) return;
    const auto extensions = std::count_if(partyTable_.begin(), partyTable_.end(), [&](const CtiParty& p) {
        return p.callId == f[1] && p.party.starts_with('E');
    });
    if (extensions != 1) return;
    groupCalls_.erase(group);
    for (std::size_t i = 0; i < partyTable_.size(); ++i) {
        if (partyTable_[i].callId == f[1] && KindOf(partyTable_[i].party) == 'C') {
            current = i;
            break;
        }
    }
}

void CtiCallMachine::WorkOut(std::size_t n) {
    const std::string callId = partyTable_[n].callId;
    std::vector<std::size_t> call;
    for (std::size_t k = 0; k < partyTable_.size(); ++k)
        if (partyTable_[k].callId == callId) call.push_back(k);
    const char nKind = KindOf(partyTable_[n].party);

    // 1. Line and D party.
    for (std::size_t k : call) {
        const char kKind = KindOf(partyTable_[k].party);
        if (!((nKind == 'D' && kKind == 'C') || (nKind == 'C' && kKind == 'D'))) continue;
        CtiParty& line = partyTable_[nKind == 'C' ? n : k];
        const CtiParty& d = partyTable_[nKind == 'C' ? k : n];
        if (!line.field3.empty()) continue;
        line.field3 = d.field3;
        Publish(line.party, From(d.party, 4), d.field3, false, true);
        incomingLines_.push_back(line.party);
    }

    // 2. Line and group: a group call, published when one extension is left.
    bool group = false;
    for (std::size_t k : call) {
        const char kKind = KindOf(partyTable_[k].party);
        if (!((nKind == 'G' && kKind == 'C') || (nKind == 'C' && kKind == 'G'))) continue;
        group = true;
        groupCalls_.push_back(callId);
        CtiParty& line = partyTable_[nKind == 'C' ? n : k];
        const CtiParty& g = partyTable_[nKind == 'C' ? k : n];
        if (line.field3.empty()) line.field3 = g.field3;
    }
    if (group) return;

    // 3. Line and extension (exact letters).
    bool extension = false;
    const char nFirst = partyTable_[n].party.empty() ? '\0' : partyTable_[n].party[0];
    for (std::size_t k : call) {
        const char kFirst = partyTable_[k].party.empty() ? '\0' : partyTable_[k].party[0];
        if (!((nFirst == 'C' && kFirst == 'E') || (nFirst == 'E' && kFirst == 'C'))) continue;
        extension = true;
        const CtiParty& line = partyTable_[nFirst == 'C' ? n : k];
        const CtiParty& e = partyTable_[nFirst == 'C' ? k : n];
        const std::string number = ExtensionNumber(e, e.field4.empty() ? e.field3 : e.field4);
        if (e.field4.empty()) {
            Publish(line.party, number, line.field4, true, false);
            if (!Contains(outgoingLines_, line.party)) outgoingLines_.push_back(line.party);
        } else if (Contains(outgoingLines_, line.party)) {
            Publish(line.party, number, line.field4, true, false);
        } else {
            Publish(line.party, number, line.field3, true, true);
            if (!Contains(incomingLines_, line.party)) incomingLines_.push_back(line.party);
        }
    }
    if (extension) return;

    // 4. Two extensions: an inside call, one published each way.
    if (nKind != 'E') return;
    for (std::size_t k : call) {
        const CtiParty& other = partyTable_[k];
        const CtiParty& self = partyTable_[n];
        if (KindOf(other.party) != 'E' || EqualUpper(other.party, self.party)) continue;
        if (other.field4.empty()) {
            Publish(other.party, ExtensionNumber(other, other.field3), self.field4, true, false);
            Publish(self.party, ExtensionNumber(self, self.field4), self.field3, true, true);
        } else {
            Publish(self.party, ExtensionNumber(self, self.field3), other.field4, true, false);
            Publish(other.party, ExtensionNumber(other, other.field4), other.field3, true, true);
        }
        break;
    }
}

// Removes the parties at `indices` (ascending); a party no longer known at
// all has its published call forgotten.
void CtiCallMachine::Drop(std::vector<std::size_t> indices) {
    if (indices.empty()) return;
    std::vector<std::string> gone;
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        gone.push_back(std::move(partyTable_[*it].party));
        partyTable_.erase(partyTable_.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    std::reverse(gone.begin(), gone.end());
    auto known = [&](const std::string& party) {
        return std::any_of(partyTable_.begin(), partyTable_.end(), [&](const CtiParty& p) { return p.party == party; });
    };
    std::vector<std::string> forgotten;
    for (const std::string& party : gone) {
        if (known(party) || Contains(forgotten, party)) continue;
        forgotten.push_back(party);
        actions_.push_back({CtiAction::Kind::Forget, party, {}, {}, false, false});
    }
    auto unknownLine = [&](const std::string& line) { return !known(line); };
    std::erase_if(outgoingLines_, unknownLine);
    std::erase_if(incomingLines_, unknownLine);
    std::erase_if(groupCalls_, [&](const std::string& callId) {
        return std::none_of(partyTable_.begin(), partyTable_.end(),
                            [&](const CtiParty& p) { return p.callId == callId; });
    });
}

void CtiCallMachine::AgeOut(Clock::time_point now) {
    std::vector<std::size_t> old;
    for (std::size_t i = 0; i < partyTable_.size(); ++i)
        if (now - partyTable_[i].touched > limits_.maxAge) old.push_back(i);
    Drop(std::move(old));
}

void CtiCallMachine::Cap() {
    if (partyTable_.size() > limits_.maxParties) {
        std::vector<std::size_t> oldest(partyTable_.size() - limits_.maxParties);
        for (std::size_t i = 0; i < oldest.size(); ++i) oldest[i] = i;
        Drop(std::move(oldest));
    }
    KeepLast(outgoingLines_, limits_.maxParties);
    KeepLast(incomingLines_, limits_.maxParties);
    KeepLast(groupCalls_, limits_.maxParties);
}

}  // namespace qvhttp
