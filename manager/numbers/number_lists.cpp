#include "manager/numbers/number_lists.h"

#include <algorithm>

#include "manager/manager_log.h"
#include "manager/numbers/number_journal.h"
#include "platform/fs/file_ops.h"

namespace qvmanager {

namespace {

constexpr std::int64_t kDChannelJournalAgeMs = kMaxWaitingAgeMs;

std::size_t JournaledSize(const SharedNumberLists::Groups& g) {
    return g.dchannel.size() + g.ipCalls.size() + g.zmNumbers.size();
}

// `later`'s journaled entries after `earlier`'s, each group's caps kept.
void AppendJournaled(SharedNumberLists::Groups& earlier, SharedNumberLists::Groups&& later) {
    for (DChannelEntry& e : later.dchannel) earlier.dchannel.push_back(std::move(e));
    for (IpCallEntry& e : later.ipCalls) earlier.ipCalls.push_back(std::move(e));
    for (ZmNumberEntry& e : later.zmNumbers) earlier.zmNumbers.push_back(std::move(e));
    while (earlier.dchannel.size() > kCallDataCap + 1) earlier.dchannel.pop_front();
}

}  // namespace

// The journal file: written by whichever thread made a change, newest first
// to reach it wins; a write older than the one on disk is skipped.
class NumberJournalFile {
public:
    NumberJournalFile(std::filesystem::path file, bool durable, ManagerLog* log, qv::platform::Clock& clock)
        : file_(std::move(file)), durable_(durable), log_(log), clock_(clock) {}

    const std::filesystem::path& path() const { return file_; }

    void Write(std::uint64_t sequence, const std::string& body) {
        std::lock_guard lock(mutex_);
        if (sequence <= written_) return;  // a newer state is on disk already
        const std::string bytes =
            SealJournal(body, clock_.NowMs(), static_cast<std::int64_t>(clock_.WallNow()) * 1000);
        auto saved = durable_ ? qv::platform::WriteFileAtomically(file_, bytes, 0600)
                              : qv::platform::WriteExchangeFileAtomically(file_, bytes, 0600);
        if (!saved) {
            if (log_)
                log_->WriteOnce("journal:" + file_.string(), " Журнал номеров " + file_.string() +
                                                                 " не записан (" + saved.error().message +
                                                                 "), номера после сбоя не восстановятся");
            return;
        }
        if (log_) log_->Forget("journal:" + file_.string());
        written_ = sequence;
    }

private:
    const std::filesystem::path file_;
    const bool durable_;
    ManagerLog* log_;
    qv::platform::Clock& clock_;
    RankedMutex mutex_{"NumberJournal", ManagerLock::NumberJournal};  // a leaf: never taken with mutexgetnum
    std::uint64_t written_ = 0;
};

SharedNumberLists::SharedNumberLists(std::chrono::milliseconds lockLimit, qv::platform::Clock* clock)
    : lockLimit_(lockLimit), clock_(clock ? clock : &qv::platform::RealClock()) {}

SharedNumberLists::~SharedNumberLists() = default;

std::optional<SharedNumberLists::JournalWrite> SharedNumberLists::JournalChange() {
    if (!journal_) return std::nullopt;
    std::string body = EncodeJournalBody(groups_, held_, importedFiles_);
    if (body == body_) return std::nullopt;
    body_ = body;
    return JournalWrite{journal_, ++sequence_, std::move(body)};
}

void SharedNumberLists::WriteJournal(const std::optional<JournalWrite>& change) {
    if (change) change->file->Write(change->sequence, change->body);
}

bool SharedNumberLists::Change(const std::function<void()>& pass) {
    std::optional<JournalWrite> change;
    {
        std::unique_lock lock(mutexgetnum_, lockLimit_);
        if (!lock.owns_lock()) return false;
        pass();
        change = JournalChange();
    }
    WriteJournal(change);
    return true;
}

bool SharedNumberLists::Locked(const std::function<void(Groups&)>& pass) {
    return Change([&] { pass(groups_); });
}

bool SharedNumberLists::Take(const std::string& rawName,
                             const std::function<void(Groups& pending, Groups& held)>& pass) {
    return Change([&] {
        if (rawName.empty()) {
            Groups discarded;
            pass(groups_, discarded);
            return;
        }
        Groups& held = held_[rawName];
        pass(groups_, held);
        if (JournaledSize(held) == 0 && held.callData.empty()) held_.erase(rawName);
    });
}

void SharedNumberLists::Release(const std::string& rawName) {
    // Not written at once: a journal still holding them after a kill drops
    // them at load, the recording being gone from TempData.
    std::unique_lock lock(mutexgetnum_, lockLimit_);
    if (lock.owns_lock()) held_.erase(rawName);
}

bool SharedNumberLists::AlreadyImported(const std::string& token) {
    std::unique_lock lock(mutexgetnum_, lockLimit_);
    return lock.owns_lock() && std::find(importedFiles_.begin(), importedFiles_.end(), token) != importedFiles_.end();
}

void SharedNumberLists::NoteImported(const std::string& token) {
    if (token.empty()) return;
    importedFiles_.push_back(token);
    // An import that never reports its file gone must not make this grow for ever.
    if (importedFiles_.size() > kMaxWaitingEntries) importedFiles_.erase(importedFiles_.begin());
}

void SharedNumberLists::ImportedFileGone(const std::string& token) {
    // Written with the next change: a token whose file is gone is dropped at load.
    std::unique_lock lock(mutexgetnum_, lockLimit_);
    if (lock.owns_lock()) std::erase(importedFiles_, token);
}

SharedNumberLists::JournalLoad SharedNumberLists::UseJournal(
    const std::filesystem::path& file, bool durable, const std::function<bool(const std::string&)>& recordingWaits,
    ManagerLog* log) {
    JournalLoad report;
    const bool first = !journal_;
    std::optional<JournalContents> contents;
    if (first) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            auto bytes = qv::platform::ReadWholeFile(file);
            if (!bytes) {
                report.problem = bytes.error().message;
            } else {
                auto opened = OpenJournal(*bytes, clock_->NowMs(), static_cast<std::int64_t>(clock_->WallNow()) * 1000);
                if (opened)
                    contents = std::move(*opened);
                else
                    report.problem = opened.error().message;
            }
        }
    }
    if (contents) {
        // Outside the lock: the recordings' files and the number files are looked at.
        report.read = true;
        std::erase_if(contents->held, [&](const auto& held) { return !recordingWaits || !recordingWaits(held.first); });
        std::erase_if(contents->importedFiles, [](const std::string& token) {
            const std::string path = token.substr(0, token.find('\n'));
            return FileToken(path) != token;
        });
    }
    std::optional<JournalWrite> change;
    {
        std::unique_lock lock(mutexgetnum_);
        journal_ = std::make_shared<NumberJournalFile>(file, durable, log, *clock_);
        body_.clear();
        if (contents) {
            const std::int64_t now = clock_->NowMs();
            Groups& loaded = contents->pending;
            std::erase_if(loaded.dchannel,
                          [&](const DChannelEntry& e) { return now - e.addedMs > kDChannelJournalAgeMs; });
            DropExpired(loaded, now);
            report.entries = JournaledSize(loaded);
            report.held = contents->held.size();
            AppendJournaled(loaded, std::move(groups_));
            loaded.callData = std::move(groups_.callData);
            groups_ = std::move(loaded);
            DropExpired(groups_, now);
            for (auto& [name, held] : contents->held) held_.insert_or_assign(name, std::move(held));
            for (std::string& token : contents->importedFiles) importedFiles_.push_back(std::move(token));
        }
        change = JournalChange();
    }
    WriteJournal(change);
    return report;
}

void SharedNumberLists::DropExpired(Groups& g, std::int64_t nowMs) {
    std::erase_if(g.callData, [&](const CallDataEntry& e) { return nowMs - e.arrivalMs > kCallDataMaxAgeMs; });
    std::erase_if(g.ipCalls, [&](const IpCallEntry& e) { return nowMs - e.putMs > kMaxWaitingAgeMs; });
    std::erase_if(g.zmNumbers, [&](const ZmNumberEntry& e) { return nowMs - e.putMs > kMaxWaitingAgeMs; });
    while (g.ipCalls.size() > kMaxWaitingEntries) g.ipCalls.pop_front();
    while (g.zmNumbers.size() > kMaxWaitingEntries) g.zmNumbers.pop_front();
}

void SharedNumberLists::Stamp(CallDataEntry& entry) const {
    entry.arrival = clock_->WallNow();
    entry.arrivalMs = clock_->NowMs();
}

bool SharedNumberLists::AddCallDataBilling(CallDataEntry entry) {
    Stamp(entry);
    return Locked([&](Groups& g) {
        DropExpired(g, entry.arrivalMs);
        g.callData.push_back(std::move(entry));
        if (g.callData.size() > kCallDataCap) g.callData.pop_front();
    });
}

bool SharedNumberLists::AddCallDataCti(CallDataEntry entry) {
    Stamp(entry);
    return Locked([&](Groups& g) {
        DropExpired(g, entry.arrivalMs);
        if (g.callData.size() > kCallDataCap) g.callData.pop_front();
        g.callData.push_back(std::move(entry));
    });
}

bool SharedNumberLists::ClearCallData() {
    return Locked([](Groups& g) { g.callData.clear(); });
}

bool SharedNumberLists::AddDChannel(DChannelEntry entry, const std::string& fromFile) {
    entry.addedMs = clock_->NowMs();
    return Change([&] {
        Groups& g = groups_;
        if (g.dchannel.size() > kCallDataCap) g.dchannel.pop_front();
        g.dchannel.push_back(std::move(entry));
        NoteImported(fromFile);
    });
}

bool SharedNumberLists::PutNetworkCall(const IpCallEntry& entry, const std::string& fromFile) {
    const std::int64_t now = clock_->NowMs();
    return Change([&] {
        Groups& g = groups_;
        NoteImported(fromFile);
        DropExpired(g, now);
        bool found = false;
        for (IpCallEntry& held : g.ipCalls) {
            if (held.startText == entry.startText && held.deviceId == entry.deviceId && held.line == entry.line) {
                held.numberA = entry.numberA;
                held.numberB = entry.numberB;
                held.direction = entry.direction;
                held.putMs = now;
                found = true;
            }
        }
        if (found) return;
        g.ipCalls.push_back(entry);
        g.ipCalls.back().putMs = now;
        if (g.ipCalls.size() > kMaxWaitingEntries) g.ipCalls.pop_front();
    });
}

bool SharedNumberLists::PutDeviceNumber(const ZmNumberEntry& entry, const std::string& fromFile) {
    const std::int64_t now = clock_->NowMs();
    return Change([&] {
        Groups& g = groups_;
        NoteImported(fromFile);
        DropExpired(g, now);
        // Numbers of known file times wait side by side; the same file time
        // (the same file read again) or an unknown one replaces.
        for (ZmNumberEntry& held : g.zmNumbers) {
            if (held.deviceId != entry.deviceId || held.line != entry.line) continue;
            const bool timed = held.writtenMs != 0 && entry.writtenMs != 0;
            if (timed && held.writtenMs != entry.writtenMs) continue;
            held.number = entry.number;
            held.incoming = entry.incoming;
            held.writtenMs = entry.writtenMs;
            held.putMs = now;
            return;
        }
        g.zmNumbers.push_back(entry);
        g.zmNumbers.back().putMs = now;
        if (g.zmNumbers.size() > kMaxWaitingEntries) g.zmNumbers.pop_front();
    });
}

}  // namespace qvmanager
