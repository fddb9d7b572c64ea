#include "manager/numbers/call_matcher.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "common/device_slot_file.h"
#include "common/text.h"
#include "manager/conversion/recording_split.h"
#include "manager/mover_pool.h"

namespace qvmanager {

namespace {

constexpr int kSlotLookupTries = 5;
constexpr qv::platform::RetryPolicy kSlotOpenRetry{20, std::chrono::milliseconds(10)};

std::string Trimmed(std::string_view text) { return std::string(qv::TrimBlanks(text)); }

int LineValue(std::string_view text) { return std::atoi(std::string(text).c_str()); }

}  // namespace

CallMatcher::CallMatcher(SharedNumberLists& lists, ManagerLog& log, std::filesystem::path dataFolder,
                         qv::platform::Clock* clock)
    : lists_(lists), log_(log), dataFolder_(std::move(dataFolder)), clock_(clock ? *clock : lists.clock()) {}

MatchResult CallMatcher::Match(MatcherKind kind, const RecordingFacts& facts, const Settings& settings) {
    MatchResult result;
    switch (kind) {
        case MatcherKind::Network: MatchNetwork(facts, result); break;
        case MatcherKind::DChannel: MatchDChannel(facts, result); break;
        case MatcherKind::CallData: MatchCallData(facts, settings.data.logging != 0, result); break;
        case MatcherKind::DeviceNumber: MatchDeviceNumber(facts, result); break;
        case MatcherKind::None: break;
    }
    return result;
}

// The network, D-channel and device number matchers hold what they use for
// the recording (SharedNumberLists::Take): a recording matched again - kept
// back by a failed store, or left in TempData by a killed manager - gets the
// same entry back, and no other recording can get it.

void CallMatcher::MatchNetwork(const RecordingFacts& facts, MatchResult& result) {
    const std::string start = facts.name.start.Text();
    const std::int64_t now = clock_.NowMs();
    auto give = [&](const IpCallEntry& entry) {
        result.extensions.push_back(Trimmed(entry.numberA));
        if (entry.direction == "1") {
            result.number = "incoming";
            result.callerId = Trimmed(entry.numberB);
        } else {
            result.number = Trimmed(entry.numberB);
        }
    };
    lists_.Take(facts.rawName, [&](SharedNumberLists::Groups& g, SharedNumberLists::Groups& held) {
        SharedNumberLists::DropExpired(g, now);
        if (!held.ipCalls.empty()) return give(held.ipCalls.front());
        for (auto it = g.ipCalls.begin(); it != g.ipCalls.end(); ++it) {
            if (it->startText != start || it->line != facts.line) continue;
            give(*it);
            held.ipCalls.push_back(std::move(*it));
            g.ipCalls.erase(it);
            return;
        }
    });
}

void CallMatcher::MatchDChannel(const RecordingFacts& facts, MatchResult& result) {
    const int line = facts.name.LineNumber();
    const std::optional<DeviceNumberSpan> span = DeviceNumberSpanOf(facts);
    lists_.Take(facts.rawName, [&](SharedNumberLists::Groups& g, SharedNumberLists::Groups& held) {
        if (!held.dchannel.empty()) {
            result.extensions.push_back(held.dchannel.back().ext);
            result.number = held.dchannel.back().number;
            return;
        }
        auto ofLine = [&](const DChannelEntry& e) { return e.line == line && e.deviceId == facts.name.deviceId; };
        // A SETUP comes before its call's audio by as long as the line rang.
        auto inSpan = [&](const DChannelEntry& e) {
            return span && e.writtenMs != 0 && e.writtenMs >= span->fromMs - kDChannelRingMs && e.writtenMs <= span->toMs;
        };
        // Entries of known file time belong to the recording whose call they
        // were written in: the newest of its span wins and goes with the
        // reports of the same SETUP (written with it), earlier calls' entries
        // wait for their own recordings. Entries of unknown time (or a
        // recording of unknown times) are taken as always: the newest, all
        // of them going.
        bool timed = false;
        for (const DChannelEntry& e : g.dchannel) timed = timed || (ofLine(e) && inSpan(e));
        auto candidate = [&](const DChannelEntry& e) {
            return ofLine(e) && (timed ? inSpan(e) : (!span || e.writtenMs == 0));
        };
        std::optional<std::size_t> best;
        for (std::size_t p = 0; p < g.dchannel.size(); ++p)
            if (candidate(g.dchannel[p]) && (!best || g.dchannel[p].writtenMs >= g.dchannel[*best].writtenMs)) best = p;
        if (!best) return;
        const DChannelEntry chosen = g.dchannel[*best];
        result.extensions.push_back(chosen.ext);
        result.number = chosen.number;
        held.dchannel.push_back(chosen);
        std::erase_if(g.dchannel, [&](const DChannelEntry& e) {
            if (!candidate(e)) return false;
            return !timed || std::abs(e.writtenMs - chosen.writtenMs) <= kDeviceNumberSlackMs;
        });
    });
}

std::optional<DeviceNumberSpan> DeviceNumberSpanOf(const RecordingFacts& facts) {
    if (facts.handedOverMs <= 0) return std::nullopt;
    // The start its name gives, or, when earlier, the start its length
    // gives (a name whose clock disagrees with the file's).
    const std::int64_t named = static_cast<std::int64_t>(ToTime(facts.name.start)) * 1000;
    const std::uint32_t rate = facts.zm ? 8000 : 16000;
    const std::uint64_t audio = facts.fileSize > 44 ? facts.fileSize - 44 : 0;
    const std::int64_t fromLength = facts.handedOverMs - static_cast<std::int64_t>(audio * 1000 / rate);
    return DeviceNumberSpan{std::min(named, fromLength) - kDeviceNumberSlackMs, facts.handedOverMs + kDeviceNumberSlackMs};
}

void CallMatcher::MatchDeviceNumber(const RecordingFacts& facts, MatchResult& result) {
    const int line = facts.name.LineNumber();
    const std::int64_t now = clock_.NowMs();
    const std::optional<DeviceNumberSpan> span = DeviceNumberSpanOf(facts);
    auto give = [&](const ZmNumberEntry& entry) {
        if (entry.incoming != 0)
            result.callerId = entry.number;
        else
            result.number = entry.number;
    };
    auto ofLine = [&](const ZmNumberEntry& e) { return e.deviceId == facts.name.deviceId && LineValue(e.line) == line; };
    lists_.Take(facts.rawName, [&](SharedNumberLists::Groups& g, SharedNumberLists::Groups& held) {
        SharedNumberLists::DropExpired(g, now);
        if (!held.zmNumbers.empty()) return give(held.zmNumbers.front());
        // The newest number written during the call: what a running manager
        // would have held at the hand-over, the line's later numbers having
        // replaced the earlier ones. The earlier ones of the call go with it;
        // numbers written before or after the call wait for their own.
        if (span) {
            auto inSpan = [&](const ZmNumberEntry& e) {
                return ofLine(e) && e.writtenMs != 0 && e.writtenMs >= span->fromMs && e.writtenMs <= span->toMs;
            };
            auto newest = g.zmNumbers.end();
            for (auto it = g.zmNumbers.begin(); it != g.zmNumbers.end(); ++it)
                if (inSpan(*it) && (newest == g.zmNumbers.end() || it->writtenMs >= newest->writtenMs)) newest = it;
            if (newest != g.zmNumbers.end()) {
                give(*newest);
                held.zmNumbers.push_back(*newest);
                std::erase_if(g.zmNumbers, inSpan);
                return;
            }
        }
        // Numbers of unknown file time (or a recording of unknown times): the oldest of the line.
        for (auto it = g.zmNumbers.begin(); it != g.zmNumbers.end(); ++it) {
            if (!ofLine(*it) || (span && it->writtenMs != 0)) continue;
            give(*it);
            held.zmNumbers.push_back(std::move(*it));
            g.zmNumbers.erase(it);
            return;
        }
    });
}

void CallMatcher::RecordingDone(const std::string& rawName) { lists_.Release(rawName); }

bool CallMatcher::ExtensionMode(const RecordingFacts& facts) {
    const std::string& id = facts.name.deviceId;
    if (id.size() > 8 && id[8] == 'K') return true;
    return IsExtensionLine(id);
}

void CallMatcher::MatchCallData(const RecordingFacts& facts, bool logSwitch, MatchResult& result) {
    const bool extensionMode = ExtensionMode(facts);
    const std::string_view mode = extensionMode ? "EXT" : "CO";
    const std::string& lineName = facts.lineName;
    auto keyOf = [&](const CallDataEntry& e) -> const std::string& { return extensionMode ? e.ext : e.co; };

    const std::int64_t start = clock_.NowMs();
    bool done = false, incomingTaken = false;
    for (int attempt = 0; attempt < kCallDataTries; ++attempt) {
        const bool last = attempt == kCallDataTries - 1;
        lists_.Locked([&](SharedNumberLists::Groups& g) {
            SharedNumberLists::DropExpired(g, clock_.NowMs());
            for (std::size_t p = g.callData.size(); p-- > 0;) {
                const CallDataEntry& entry = g.callData[p];
                if (keyOf(entry) != lineName) continue;
                if (!done && (start - entry.arrivalMs < kCallDataWindowMs || incomingTaken)) {
                    result.extensions.insert(result.extensions.begin(), entry.ext);
                    result.transferTimes.insert(result.transferTimes.begin(), entry.arrival);
                    result.number = entry.number;
                    result.callerId = entry.callerId;
                    if (entry.incoming == 1 && !extensionMode)
                        incomingTaken = true;
                    else
                        done = true;
                }
                if (last || done || incomingTaken)
                    g.callData.erase(g.callData.begin() + static_cast<std::ptrdiff_t>(p));
            }
        });
        if (done) break;
        // Late call data may still come; the mover's place goes to another recording meanwhile.
        MoverWait waiting;
        clock_.SleepMs(kCallDataTryIntervalMs);
    }
    if (done || !logSwitch) return;

    std::string line =
        " Нет новой записи с " + std::string(mode) + " " + lineName + ". Есть записи с " + std::string(mode) + ":";
    lists_.Locked([&](SharedNumberLists::Groups& g) {
        std::string keys;
        for (const CallDataEntry& entry : g.callData) {
            if (!keys.empty()) keys += ',';
            keys += keyOf(entry);
        }
        if (!g.callData.empty()) line += keys + ".";
    });
    log_.Write(line);
    result.noMatchLogged = true;
}

bool CallMatcher::IsExtensionLine(std::string_view deviceId) {
    const qv::SlotFileKind kind =
        deviceId.size() > 8 && deviceId[8] == 'S' ? qv::SlotFileKind::ZS : qv::SlotFileKind::ZM;
    const std::filesystem::path file = dataFolder_ / std::string(qv::SlotLayout(kind).fileName);
    std::string why;
    for (int attempt = 0; attempt < kSlotLookupTries; ++attempt) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) return false;
        auto slots = qv::DeviceSlotFile::OpenFile(file, kind, qv::DeviceSlotFile::Access::Read, kSlotOpenRetry);
        if (!slots) {
            why = slots.error().message;
            continue;
        }
        auto found = slots->FindSlot(deviceId);
        if (!found) {
            why = found.error().message;
            clock_.SleepMs(10);
            continue;
        }
        if (!*found) return false;
        auto mark = slots->ReadByte(**found, qv::SlotField::ExtensionLines);
        if (mark) return *mark == '+';
        why = mark.error().message;
        clock_.SleepMs(10);
    }
    log_.WriteOnce("slots:" + file.string(),
                   " Файл " + file.string() + " не прочитан (" + why + "), линии считаются внешними");
    return false;
}

}  // namespace qvmanager
