#include "server/console/push_delivery.h"

#include "platform/process/thread_name.h"

#include <condition_variable>
#include <deque>

#include "common/protocol_field.h"
#include "common/protocol_io.h"
#include "server/console/console_registry.h"
#include "server/console/server_log.h"

namespace qvhttp {

namespace {

const std::vector<PushLayout>& PushTable() {
    static const std::vector<PushLayout> table = {
        {PushCode::CallInfo, "CallInfoPush", {30, 2, 30, 30, 10, 35, 100, 30, 3}, false, true, false},
        {PushCode::LineActive, "LineActivePush", {30, 2}, false, true, false},
        {PushCode::CtiCall, "CtiCallPush", {30, 40, 40, 2}, false, true, false},
        {PushCode::LineIdle, "LineIdlePush", {2, 30, 2}, false, true, false},
        {PushCode::ListenAudio, "ListenAudioPush", {}, true, false, true},
        {PushCode::RecordsResult, "RecordsResultPush", {}, true, false, true},
        {PushCode::LineTable, "LineTablePush", {}, true, true, false},
        {PushCode::Number, "NumberPush", {30, 2, 40, 30, 2}, false, false, false},
        {PushCode::Device, "DevicePush", {}, true, false, false},
    };
    return table;
}

}  // namespace

PushSupersede SupersedeOf(PushCode code, std::span<const PushField> fields) {
    switch (code) {
        case PushCode::LineActive:  // DeviceId, line
            if (fields.size() >= 2) return {"b|" + fields[0].text + "|" + fields[1].text, 0};
            break;
        case PushCode::LineIdle:  // state, DeviceId, line; "1" (free) also clears the numbers, "0" does not
            if (fields.size() >= 3) return {"d|" + fields[1].text + "|" + fields[2].text, fields[0].text == "1" ? 1 : 0};
            break;
        case PushCode::LineTable:  // the whole table
            return {"h", 0};
        case PushCode::Device:  // DeviceId first
            if (!fields.empty()) return {"z|" + fields[0].text, 0};
            break;
        default:
            break;
    }
    return {};
}

const PushLayout& PushLayoutOf(PushCode code) {
    for (const PushLayout& layout : PushTable())
        if (layout.code == code) return layout;
    return PushTable().front();  // every enumerator is in the table
}

std::string EncodePush(PushCode code, std::span<const PushField> fields) {
    std::size_t size = kPushCodeWidth;
    for (const PushField& f : fields) size += f.width;
    std::string bytes(size, '\0');
    bytes[0] = char(code);  // the code field: the letter and a zero byte
    std::size_t at = kPushCodeWidth;
    for (const PushField& f : fields) {
        qv::FieldBytes(std::span<char>(bytes).subspan(at, f.width), f.text);
        at += f.width;
    }
    return bytes;
}

struct PushDelivery::Sender {
    struct Message {
        std::shared_ptr<const std::string> bytes;
        bool acknowledged;
        std::shared_ptr<const PushSupersede> supersede;  // nullptr: never dropped
    };
    std::string address;
    std::deque<Message> queue;
    bool busy = false;
    bool finished = false;
    bool overflowLogged = false;
    std::condition_variable_any wake;
    std::jthread thread;
};

PushDelivery::PushDelivery(ConsoleRegistry& registry, PushOptions options, const ServerLog& log)
    : registry_(registry), options_(options), log_(log) {}

PushDelivery::~PushDelivery() {
    std::vector<std::unique_ptr<Sender>> ending;
    {
        std::lock_guard lock(mutex_);
        for (auto& [address, sender] : senders_) ending.push_back(std::move(sender));
        senders_.clear();
        for (auto& sender : retired_) ending.push_back(std::move(sender));
        retired_.clear();
        for (auto& sender : ending) {
            sender->queue.clear();
            sender->thread.request_stop();
        }
    }
    ending.clear();  // joins, outside the lock the senders need to finish
}

qv::Status PushDelivery::Push(PushCode code, const std::vector<std::string>& texts, const ConsoleFilter& filter) {
    const PushLayout& layout = PushLayoutOf(code);
    if (layout.variable || layout.singleConsole)
        return qv::Fail(std::string(layout.name) + " has no fixed layout; use PushFields");
    if (texts.size() != layout.widths.size())
        return qv::Fail(std::string(layout.name) + " takes " + std::to_string(layout.widths.size()) + " fields, not " +
                        std::to_string(texts.size()));
    std::vector<PushField> fields;
    fields.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) fields.push_back({texts[i], layout.widths[i]});
    return Enqueue(layout, EncodePush(code, fields), SupersedeOf(code, fields), filter);
}

qv::Status PushDelivery::PushFields(PushCode code, std::vector<PushField> fields, const ConsoleFilter& filter) {
    const PushLayout& layout = PushLayoutOf(code);
    if (!layout.variable || layout.singleConsole)
        return qv::Fail(std::string(layout.name) + " has a fixed layout; use Push");
    return Enqueue(layout, EncodePush(code, fields), SupersedeOf(code, fields), filter);
}

qv::Status PushDelivery::Enqueue(const PushLayout& layout, std::string bytes, PushSupersede supersede,
                                 const ConsoleFilter& filter) {
    auto entries = registry_.Snapshot();
    if (!entries) {
        std::string line = " ";
        line.append(layout.name).append(" не отправлен: список консолей занят");
        log_.Write(line);
        return qv::Fail("the console registry stayed busy");
    }
    std::vector<std::string> targets;
    for (const ConsoleEntry& e : *entries)
        if (!filter || filter(e.user)) targets.push_back(e.address);
    if (targets.empty()) return {};

    auto shared = std::make_shared<const std::string>(std::move(bytes));
    auto newer = supersede.key.empty() ? nullptr : std::make_shared<const PushSupersede>(std::move(supersede));
    std::lock_guard lock(mutex_);
    ReapRetiredLocked();
    for (const std::string& address : targets) {
        auto& slot = senders_[address];
        if (!slot) {
            slot = std::make_unique<Sender>();
            slot->address = address;
            Sender* sender = slot.get();
            sender->thread = std::jthread([this, sender](std::stop_token stop) { Run(*sender, stop); });
            qv::platform::NameThread(sender->thread, "PushSender");
        }
        Sender& sender = *slot;
        // What this message makes stale is dropped before it is sent: a slow
        // console gets the line's state of now, not a second-by-second replay.
        if (newer)
            std::erase_if(sender.queue, [&](const Sender::Message& m) {
                return m.supersede && m.supersede->key == newer->key && m.supersede->rank <= newer->rank;
            });
        if (sender.queue.size() >= options_.queueLimit) {
            if (!sender.overflowLogged)
                log_.Write(" Консоль " + address + " не успевает принимать сообщения; новые сообщения пропускаются");
            sender.overflowLogged = true;
            continue;
        }
        sender.overflowLogged = false;
        sender.queue.push_back({shared, layout.acknowledged, newer});
        sender.wake.notify_one();
    }
    return {};
}

void PushDelivery::Run(Sender& sender, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!sender.wake.wait(lock, stop, [&] { return !sender.queue.empty(); })) break;
        Sender::Message message = std::move(sender.queue.front());
        sender.queue.pop_front();
        sender.busy = true;
        lock.unlock();
        Deliver(sender.address, *message.bytes, message.acknowledged);
        lock.lock();
        sender.busy = false;
        idle_.notify_all();
    }
    sender.finished = true;
    idle_.notify_all();
}

void PushDelivery::Deliver(const std::string& address, const std::string& bytes, bool acknowledged) {
    auto connection = qv::platform::Connection::Connect(address, options_.port, options_.connectTimeout);
    if (!connection) return;  // the console is off or away: this message is lost for it
    if (!connection->SetTimeouts(options_.ackTimeout, options_.ackTimeout)) return;
    if (!connection->WriteAll(bytes)) return;
    if (acknowledged) (void)qv::ReadField(*connection, 1);
}

qv::Result<qv::platform::Connection> PushDelivery::OpenConsoleConnection(const std::string& address) const {
    auto connection = qv::platform::Connection::Connect(address, options_.port, options_.connectTimeout);
    if (!connection) return connection;
    if (auto set = connection->SetTimeouts(options_.streamTimeout, options_.streamTimeout); !set)
        return tl::unexpected(set.error());
    return connection;
}

void PushDelivery::Forget(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = senders_.find(address);
    if (it == senders_.end()) return;
    it->second->queue.clear();
    it->second->thread.request_stop();
    retired_.push_back(std::move(it->second));
    senders_.erase(it);
    idle_.notify_all();
}

void PushDelivery::ReapRetiredLocked() {
    // A finished sender has left Run; joining it here cannot wait for this lock.
    std::erase_if(retired_, [](const std::unique_ptr<Sender>& s) { return s->finished; });
}

bool PushDelivery::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] {
        for (const auto& [address, sender] : senders_)
            if (sender->busy || !sender->queue.empty()) return false;
        return true;
    });
}

}  // namespace qvhttp
