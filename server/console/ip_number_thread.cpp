#include "server/console/ip_number_thread.h"

#include "platform/process/thread_name.h"

#include <algorithm>
#include <cstdio>

#include "common/ip_call_data_file.h"
#include "common/number_event_file.h"
#include "platform/fs/file_ops.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

using qv::NumberEventKind;

constexpr std::size_t kShortestName = 10;  // shorter names are not event files

std::string TwoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

qv::Result<std::vector<std::string>> IpCallNumberTexts(std::string_view bytes) {
    std::string_view text = bytes.substr(0, qv::kIpCallDataFileSize);
    text = text.substr(0, text.find('\0'));
    if (text.size() != qv::kIpCallDataFileSize)
        return qv::Fail("holds " + std::to_string(text.size()) + " characters, not " +
                        std::to_string(qv::kIpCallDataFileSize));
    auto call = qv::ParseIpCallDataFile(text);
    if (!call) return tl::unexpected(call.error());
    return std::vector<std::string>{call->deviceId, TwoDigits(call->line), call->numberB, call->numberA,
                                    call->incoming ? "1" : "0"};
}

std::optional<std::vector<std::string>> ZmNumberTexts(const std::string& deviceId, int line, std::string_view bytes) {
    auto parsed = qv::ParseNumberFileContent(bytes);  // the letter alone gives no digits yet
    if (!parsed) return std::nullopt;
    return std::vector<std::string>{deviceId, std::to_string(line), parsed->number, "", parsed->incoming ? "1" : "0"};
}

IpNumberTh::IpNumberTh(ServerState& state) : state_(state) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    qv::platform::NameThread(thread_, "IpNumberTh");
    qv::platform::FolderWatch::Options options;
    options.threadName = "IpNumberWatch";
    auto watch = qv::platform::FolderWatch::Start(
        state_.httpFolder, options, [this](qv::platform::WatchEvent, const std::string& name) { Post(name); });
    if (watch)
        watch_ = std::move(*watch);
    else
        state_.log.Write(" Папка программы не отслеживается: " + watch.error().message);
}

IpNumberTh::~IpNumberTh() {
    if (watch_) watch_->Stop();
    RequestStop();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(blinkersMutex_);
    for (Blinker& b : blinkers_) b.thread.request_stop();
    blinkers_.clear();  // joins
}

void IpNumberTh::RequestStop() {
    thread_.request_stop();
    std::lock_guard lock(blinkersMutex_);
    for (Blinker& b : blinkers_) b.thread.request_stop();
}

void IpNumberTh::Post(const std::string& name) {
    if (name.size() < kShortestName) return;
    std::lock_guard lock(mutex_);
    queue_.push_back(name);
    wake_.notify_one();
}

void IpNumberTh::Run(std::stop_token stop) {
    for (;;) {
        std::string name;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            name = std::move(queue_.front());
            queue_.pop_front();
        }
        Handle(name);
    }
}

int IpNumberTh::NumberSource() {
    auto lock = Take(state_.serverDataLock);
    return state_.settings.numberSource;
}

void IpNumberTh::Handle(const std::string& name) {
    const std::filesystem::path path = state_.httpFolder / name;
    if (qv::IsIpCallDataFileName(name)) {
        auto bytes = qv::platform::ReadWholeFile(path);
        if (!bytes) return;  // left in place
        (void)qv::platform::RemoveRetried(path, {1, {}});
        if (auto texts = IpCallNumberTexts(*bytes))
            (void)state_.pushes.Push(PushCode::Number, *texts);
        else
            state_.log.Write(" Файл " + name + " отклонён и удалён (QVService записал его неверно): " + texts.error().message);
        return;
    }
    if (auto number = qv::ParseNumberFileName(name, NumberEventKind::Number)) {
        auto bytes = qv::platform::ReadWholeFile(path);
        if (!bytes) return;
        (void)qv::platform::RemoveRetried(path, {1, {}});
        auto texts = ZmNumberTexts(number->deviceId, number->line, *bytes);
        if (texts && NumberSource() == 0) (void)state_.pushes.Push(PushCode::Number, *texts);
        return;
    }
    for (NumberEventKind kind : {NumberEventKind::Ring, NumberEventKind::LineEnd}) {
        auto event = qv::ParseNumberFileName(name, kind);
        if (!event) continue;
        (void)qv::platform::RemoveRetried(path, {1, {}});
        if (NumberSource() != 0) return;
        if (kind == NumberEventKind::Ring)
            RingStarted(event->deviceId, event->line);
        else
            RingEnded(event->deviceId, event->line);
        return;
    }
}

void IpNumberTh::RingStarted(const std::string& deviceId, int index) {
    auto lock = Take(state_.lineEventMutex);
    auto& rings = state_.rings;
    if (std::any_of(rings.begin(), rings.end(),
                    [&](const RingingLine& r) { return r.deviceId == deviceId && r.line == index; }))
        return;  // one blinker per ringing line
    rings.push_back({deviceId, index, 0});
    std::lock_guard blinkersLock(blinkersMutex_);
    blinkers_.remove_if([](const Blinker& b) { return b.done.load(); });
    Blinker& blinker = blinkers_.emplace_back();
    blinker.thread = std::jthread(
        [this, deviceId, index, &blinker](std::stop_token stop) { IncNumbCon(stop, deviceId, index, blinker); });
    qv::platform::NameThread(blinker.thread, "IncNumbCon");
}

void IpNumberTh::RingEnded(const std::string& deviceId, int index) {
    auto lock = Take(state_.lineEventMutex);
    auto& rings = state_.rings;
    auto found = std::find_if(rings.begin(), rings.end(),
                              [&](const RingingLine& r) { return r.deviceId == deviceId && r.line == index; });
    if (found != rings.end()) rings.erase(found);
    (void)state_.pushes.Push(PushCode::LineIdle, {"1", deviceId, std::to_string(index + 1)});
}

void IpNumberTh::IncNumbCon(std::stop_token stop, std::string deviceId, int index, Blinker& self) {
    RankedMutex sleepMutex{"BlinkWait", LockRank::BlinkWait};
    std::condition_variable_any sleeper;
    while (!stop.stop_requested()) {
        {
            auto lock = Take(state_.lineEventMutex);
            auto& rings = state_.rings;
            auto found = std::find_if(rings.begin(), rings.end(),
                                      [&](const RingingLine& r) { return r.deviceId == deviceId && r.line == index; });
            if (found == rings.end()) break;
            found->blink = found->blink ? 0 : 1;
            const std::string line = std::to_string(index + 1);
            if (found->blink)
                (void)state_.pushes.Push(PushCode::LineActive, {deviceId, line});
            else
                (void)state_.pushes.Push(PushCode::LineIdle, {"0", deviceId, line});
        }
        std::unique_lock sleepLock(sleepMutex);
        qv::platform::WaitFor(state_.clock, sleeper, sleepLock, stop, kBlinkInterval.count(), [] { return false; });
    }
    self.done = true;
}

}  // namespace qvhttp
