#include "manager/database/server_spool.h"

#include "platform/process/thread_name.h"

#include <system_error>
#include <vector>

#include "platform/fs/file_ops.h"

namespace qvmanager {

namespace fs = std::filesystem;

namespace {

std::string Escaped(std::string_view field) {
    std::string out;
    for (char c : field) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::vector<std::string>> Fields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\') {
            if (++i == line.size()) return std::nullopt;
            switch (line[i]) {
                case '\\': fields.back() += '\\'; break;
                case 't': fields.back() += '\t'; break;
                case 'r': fields.back() += '\r'; break;
                case 'n': fields.back() += '\n'; break;
                default: return std::nullopt;
            }
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::string SpoolLine(const qv::CallRow& row) {
    return Escaped(row.co) + '\t' + Escaped(row.date) + '\t' + Escaped(row.time) + '\t' + Escaped(row.length) + '\t' +
           Escaped(row.ext) + '\t' + std::to_string(row.iext) + '\t' + Escaped(row.number) + '\t' +
           Escaped(row.callerId) + '\n';
}

std::optional<qv::CallRow> ParseSpoolLine(std::string_view line) {
    auto fields = Fields(line);
    if (!fields || fields->size() != 8) return std::nullopt;
    const std::string& iext = (*fields)[5];
    if (iext.empty() || iext.find_first_not_of("0123456789") != std::string::npos || iext.size() > 6)
        return std::nullopt;
    qv::CallRow row;
    row.co = (*fields)[0];
    row.date = (*fields)[1];
    row.time = (*fields)[2];
    row.length = (*fields)[3];
    row.ext = (*fields)[4];
    row.iext = std::stoi(iext);
    row.number = (*fields)[6];
    row.callerId = (*fields)[7];
    return row;
}

ServerRowSpool::ServerRowSpool(fs::path file, ManagerLog& log, std::string target)
    : file_(std::move(file)), log_(log), target_(std::move(target)) {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    auto bytes = qv::platform::ReadWholeFile(file_);
    if (!bytes) {
        log_.Write(" Очередь строк " + target_ + " " + file_.string() + " не прочитана: " + bytes.error().message);
        return;
    }
    std::size_t dropped = 0, start = 0;
    while (start < bytes->size()) {
        const std::size_t end = bytes->find('\n', start);
        if (end == std::string::npos) {
            ++dropped;  // the last line was not finished
            break;
        }
        if (auto row = ParseSpoolLine(std::string_view(*bytes).substr(start, end - start)))
            rows_.push_back(*row);
        else
            ++dropped;
        start = end + 1;
    }
    if (dropped > 0) {
        log_.Write(" Очередь строк " + target_ + " " + file_.string() + ": " + std::to_string(dropped) +
                   " испорченных строк пропущено");
        std::lock_guard lock(mutex_);
        Save();
    }
}

ServerRowSpool::~ServerRowSpool() { StopRetrying(); }

bool ServerRowSpool::Pending() const {
    std::lock_guard lock(mutex_);
    return !rows_.empty();
}

std::size_t ServerRowSpool::size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

void ServerRowSpool::Save() {
    std::string text;
    for (const qv::CallRow& row : rows_) text += SpoolLine(row);
    if (auto saved = qv::platform::WriteFileAtomically(file_, text); !saved)
        log_.WriteOnce("spool-save:" + target_, " Очередь строк " + target_ + " не сохранена: " + saved.error().message);
    else
        log_.Forget("spool-save:" + target_);
}

void ServerRowSpool::Add(const qv::CallRow& row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(row);
    if (auto appended = qv::platform::AppendToFile(file_, SpoolLine(row)); !appended) {
        log_.WriteOnce("spool-save:" + target_, " Очередь строк " + target_ + " не сохранена: " + appended.error().message);
        Save();
    }
}

std::size_t ServerRowSpool::Retry(const qv::SqlServerSettings& sql, const Send& send) {
    std::lock_guard round(roundMutex_);
    std::size_t sent = 0;
    while (true) {
        qv::CallRow row;
        {
            std::lock_guard lock(mutex_);
            if (rows_.empty()) break;
            row = rows_.front();
        }
        const ServerInsertResult result = send(sql, row);
        if (result.outcome == ServerInsert::Unreachable) break;
        if (result.outcome == ServerInsert::Refused)
            log_.Write(" Строка " + target_ + " (" + row.co + " " + row.date + " " + row.time +
                       ") из очереди не записана: " + result.error);
        std::lock_guard lock(mutex_);
        rows_.pop_front();
        Save();
        ++sent;
    }
    return sent;
}

void ServerRowSpool::StartRetrying(std::function<SettingsSnapshot()> settings, Send send,
                                   std::chrono::milliseconds interval, std::function<bool(const Settings&)> due) {
    if (!due) due = [](const Settings& s) { return !s.sql.serverName.empty(); };
    thread_ = std::jthread([this, settings = std::move(settings), send = std::move(send), interval,
                            due = std::move(due)](std::stop_token stop) {
            qv::platform::NameCurrentThread("ServerRowSpool");
            auto waitFor = [&](std::chrono::milliseconds span) {
                std::unique_lock lock(waitMutex_);
                wake_.wait_for(lock, stop, span, [] { return false; });
            };
            // The first round as soon as the settings are loaded.
            while (!stop.stop_requested()) {
                const SettingsSnapshot current = settings ? settings() : nullptr;
                if (current && current->dataLoaded) break;
                waitFor(std::chrono::milliseconds(200));
            }
            while (!stop.stop_requested()) {
                const SettingsSnapshot current = settings ? settings() : nullptr;
                if (current && due(*current) && Pending()) {
                    const std::size_t before = size();
                    const std::size_t sent = Retry(current->sql, send);
                    if (sent > 0)
                        log_.Write(" Строки " + target_ + " из очереди отправлены: " + std::to_string(sent) + " из " +
                                   std::to_string(before));
                }
                waitFor(interval);
            }
        });
}

void ServerRowSpool::StopRetrying() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace qvmanager
