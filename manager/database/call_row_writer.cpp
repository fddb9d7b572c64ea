#include "manager/database/call_row_writer.h"

#include "platform/fs/file.h"
#include "platform/process/thread_name.h"


namespace qvmanager {

namespace fs = std::filesystem;

CallRowWriter::CallRowWriter(ManagerLog& log, Options options) : log_(log), options_(options) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

CallRowWriter::~CallRowWriter() { Stop(); }

void CallRowWriter::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

qv::Result<int> CallRowWriter::Insert(const fs::path& folder, std::vector<qv::CallRow> rows, bool ifAbsent) {
    if (rows.empty()) return 0;
    return Submit(folder, InsertRows{std::move(rows), ifAbsent});
}

qv::Result<int> CallRowWriter::Delete(const fs::path& folder, std::vector<qv::CallKey> keys) {
    if (keys.empty()) return 0;
    return Submit(folder, std::move(keys));
}

qv::Result<int> CallRowWriter::Submit(const fs::path& folder, Work work) {
    if (folder.empty()) return qv::Fail("the settings name no folder of Records.db");
    std::future<qv::Result<int>> done;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return qv::Fail("the writer of Records.db has stopped");
        queue_.push_back(Request{qv::RecordsDbPath(folder), std::move(work), {}});
        done = queue_.back().done.get_future();
    }
    wake_.notify_all();
    return done.get();
}

void CallRowWriter::Run(std::stop_token) {
    qv::platform::NameCurrentThread("CallRowWriter");
    for (;;) {
        std::vector<Request> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) break;  // stopping, and everything written
            const fs::path file = queue_.front().file;
            for (auto it = queue_.begin(); it != queue_.end() && batch.size() < options_.maxBatch;) {
                if (it->file == file) {
                    batch.push_back(std::move(*it));
                    it = queue_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        WriteBatch(batch);
    }
    table_.reset();
}

void CallRowWriter::WriteBatch(std::vector<Request>& batch) {
    const fs::path file = batch.front().file;
    std::vector<Request*> all;
    for (Request& request : batch) all.push_back(&request);
    auto counts = Apply(file, all);
    if (counts) {
        for (std::size_t i = 0; i < batch.size(); ++i) batch[i].done.set_value((*counts)[i]);
        return;
    }
    // Each request on its own, so one that cannot be written holds up no other.
    for (Request& request : batch) {
        std::vector<Request*> one{&request};
        qv::Error last = counts.error();
        int attempt = batch.size() == 1 ? 1 : 0;  // a batch of one has had its first try
        std::chrono::milliseconds pause = options_.firstPause;
        bool written = false;
        for (;;) {
            if (attempt > 0) {
                log_.Write(" Records.db: ошибка записи (" + last.message + "), попытка " + std::to_string(attempt) +
                           " из " + std::to_string(options_.attempts));
                if (attempt >= options_.attempts) break;
                std::this_thread::sleep_for(pause);
                pause *= 2;
            }
            ++attempt;
            auto single = Apply(file, one);
            if (single) {
                request.done.set_value(single->front());
                written = true;
                break;
            }
            last = single.error();
        }
        if (!written) request.done.set_value(tl::unexpected(last));
    }
}

qv::Result<std::vector<int>> CallRowWriter::Apply(const fs::path& file, std::vector<Request*>& requests) {
    if (auto opened = OpenFor(file); !opened) return tl::unexpected(opened.error());
    auto result = [&]() -> qv::Result<std::vector<int>> {
        auto tx = table_->Begin();
        if (!tx) return tl::unexpected(tx.error());
        std::vector<int> counts;
        for (Request* request : requests) {
            int count = 0;
            if (auto* insert = std::get_if<InsertRows>(&request->work)) {
                for (const qv::CallRow& row : insert->rows) {
                    if (insert->ifAbsent) {
                        auto inserted = tx->InsertIfAbsent(row);
                        if (!inserted) return tl::unexpected(inserted.error());
                        count += *inserted ? 1 : 0;
                    } else {
                        if (auto inserted = tx->Insert(row); !inserted) return tl::unexpected(inserted.error());
                        ++count;
                    }
                }
            } else {
                for (const qv::CallKey& key : std::get<std::vector<qv::CallKey>>(request->work)) {
                    auto deleted = tx->Delete(key);
                    if (!deleted) return tl::unexpected(deleted.error());
                    count += *deleted;
                }
            }
            counts.push_back(count);
        }
        if (auto committed = tx->Commit(); !committed) return tl::unexpected(committed.error());
        return counts;
    }();
    // A failure may come from a file that was replaced or removed: open it afresh next time.
    if (!result)
        table_.reset();
    else
        pageCacheBytes_ = table_->PageCacheBytes();
    if (result) {
        // The files of the write-ahead log this connection now writes.
        auto identity = [](const fs::path& path) {
            auto info = qv::platform::InfoOf(path);
            return info ? FileIdentity{info->device, info->inode} : FileIdentity{};
        };
        wal_ = identity(file.string() + "-wal");
        shm_ = identity(file.string() + "-shm");
    }
    return result;
}

qv::Status CallRowWriter::OpenFor(const fs::path& file) {
    if (table_ && table_->path() == file) {
        // Another file under the name (replaced, or removed) would take no
        // row of the open one: the new file is opened instead.
        auto now = qv::platform::InfoOf(file);
        if (now && now->device == opened_.device && now->inode == opened_.inode) return {};
        log_.Write(now ? " Records.db " + file.string() + " заменён другим файлом: открывается новый файл"
                       : " Records.db " + file.string() + " удалён: создаётся заново");
        // The write-ahead log beside the name, when it is still the one this
        // connection wrote, is the replaced database's: the new file would
        // take its pages as its own.
        const fs::path wal = file.string() + "-wal", shm = file.string() + "-shm";
        auto isOurs = [](const fs::path& path, const FileIdentity& ours) {
            auto info = qv::platform::InfoOf(path);
            return info && ours.inode != 0 && info->device == ours.device && info->inode == ours.inode;
        };
        const bool walOurs = isOurs(wal, wal_), shmOurs = isOurs(shm, shm_);
        table_.reset();
        std::error_code ec;
        if (walOurs) fs::remove(wal, ec);
        if (shmOurs) fs::remove(shm, ec);
    }
    table_.reset();
    std::error_code ec;
    if (!fs::is_directory(file.parent_path(), ec)) return qv::Fail("folder " + file.parent_path().string() + " missing");
    auto opened = qv::CallsTable::Open(file, qv::CallsTable::OpenMode::Create, options_.busyTimeout);
    if (!opened) return tl::unexpected(opened.error());
    if (auto limited = opened->LimitPageCache(options_.pageCacheKib); !limited)
        log_.Write(" Records.db: размер кэша страниц не ограничен (" + limited.error().message + ")");
    table_.emplace(std::move(*opened));
    auto info = qv::platform::InfoOf(file);
    opened_ = info ? FileIdentity{info->device, info->inode} : FileIdentity{};
    wal_ = shm_ = FileIdentity{};
    return {};
}

}  // namespace qvmanager
