#include "console/records/actions/record_fetch.h"


#include <array>
#include <filesystem>
#include <fstream>
#include <span>

#include "common/wav_header.h"
#include "console/records/actions/background_job.h"
#include "platform/net/connection.h"

namespace qvconsole {

namespace fs = std::filesystem;

qv::Status CheckFetchedRecording(std::string_view head, std::uint64_t fileSize) {
    if (fileSize < qv::kPcmWavHeaderSize)
        return qv::Fail("получено " + std::to_string(fileSize) + " байт, меньше заголовка WAV");
    auto header = qv::ParseWavHeader(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
    if (!header) return qv::Fail("заголовок WAV не прочитан: " + header.error().message);
    if (fileSize < std::uint64_t{header->riffSize} + 8)
        return qv::Fail("файл оборван: " + std::to_string(fileSize) + " байт из " +
                        std::to_string(std::uint64_t{header->riffSize} + 8));
    return {};
}

qv::Status FetchRecording(const ServerAddress& server, const FetchJob& job, std::chrono::milliseconds idle) {
    auto connection = qv::platform::Connection::Connect(server.host, server.port, kFetchConnectTimeout);
    if (!connection) return tl::unexpected(connection.error());
    if (auto set = connection->SetTimeouts(idle, idle); !set) return set;
    if (auto sent = connection->WriteAll(FetchRecordingRequest(job)); !sent) return sent;

    const fs::path target(job.target);
    fs::path part = target;
    part += ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return qv::Fail("файл " + part.string() + " не создан");
    auto discard = [&](qv::Error error) -> qv::Status {
        out.close();
        std::error_code ignored;
        fs::remove(part, ignored);
        return tl::unexpected(std::move(error));
    };

    std::string head;
    std::uint64_t size = 0;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto got = connection->ReadSome(buffer);
        if (!got) return discard(qv::Error{"приём прерван: " + got.error().message});
        if (*got == 0) break;
        if (head.size() < 64) head.append(buffer.data(), std::min<std::size_t>(*got, 64 - head.size()));
        out.write(buffer.data(), static_cast<std::streamsize>(*got));
        if (!out) return discard(qv::Error{"запись в " + part.string() + " не удалась"});
        size += *got;
    }
    out.close();
    if (!out) return discard(qv::Error{"запись в " + part.string() + " не удалась"});
    if (auto complete = CheckFetchedRecording(head, size); !complete) return discard(complete.error());
    std::error_code ec;
    fs::rename(part, target, ec);
    if (ec) return discard(qv::Error{"файл " + target.string() + " не записан: " + ec.message()});
    return {};
}

FetchWorker::FetchWorker(QObject* parent) : QObject(parent) {}

FetchWorker::~FetchWorker() { FinishBackgroundJob(thread_); }

bool FetchWorker::Start(const ServerAddress& server, std::vector<FetchJob> jobs, std::chrono::milliseconds idle) {
    return StartBackgroundJob<std::vector<FetchOutcome>>(
        this, thread_,
        [server, jobs = std::move(jobs), idle] {
            std::vector<FetchOutcome> outcomes;
            for (const FetchJob& job : jobs) {
                auto fetched = FetchRecording(server, job, idle);
                outcomes.push_back(FetchOutcome{job, fetched.has_value(), fetched ? "" : fetched.error().message});
            }
            return outcomes;
        },
        [this](std::vector<FetchOutcome>&& outcomes) { emit finished(outcomes); });
}

}  // namespace qvconsole
