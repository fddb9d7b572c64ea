#include "manager/numbers/cti_th.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "common/cti_event_file.h"
#include "common/dchannel_file.h"
#include "common/text.h"
#include "manager/numbers/number_journal.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace qvmanager::cti {
namespace {

constexpr std::size_t kLogColumnWidth = 20;

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

}  // namespace

bool IsCtiEventFileName(const std::string& name, qv::CtiEventKind& kind) {
    auto found = qv::CtiEventKindOfName(name);
    if (!found) return false;
    const std::string_view rest = std::string_view(name).substr(qv::CtiEventWord(*found).size());
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    kind = *found;
    return true;
}

std::string CtiLogColumns(std::initializer_list<std::string> columns) {
    std::string line;
    for (const std::string& column : columns) {
        std::string cell = column.substr(0, kLogColumnWidth);
        cell.resize(kLogColumnWidth, ' ');
        line += cell;
    }
    return line + "\r\n";
}

CtiTh::CtiTh(CtiThOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : qv::platform::RealClock()),
      pairing_([this](const PublishedCall& call) { Publish(call); }) {
    qv::platform::FolderWatch::Options watchOptions;
    watchOptions.threadName = "CtiTh";
    auto watch = qv::platform::FolderWatch::Start(
        options_.serviceFolder, watchOptions,
        [this](qv::platform::WatchEvent, const std::string& name) { HandleCtiFile(name); }, [this] { Sweep(); });
    if (!watch) {
        options_.log->Write(" CtiTh: " + watch.error().message);
        return;
    }
    watch_ = std::move(*watch);
    // Files written before the watch began (the import starts with the first
    // settings load, after the service may have written some) are taken now.
    Sweep();
}

void CtiTh::Sweep() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(options_.serviceFolder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) HandleCtiFile(name);
}

CtiTh::~CtiTh() {
    if (watch_) watch_->Stop();
}

void CtiTh::HandleCtiFile(const std::string& name) {
    std::lock_guard lock(handling_);
    qv::CtiEventKind kind;
    if (name.starts_with("dch") && qv::ParseDChannelFileName(name)) {
        ImportDChannelFile(name);
    } else if (IsCtiEventFileName(name, kind)) {
        ImportCtiEventFile(name, kind);
    }
}

std::optional<std::string> CtiTh::ReadEventFile(const std::string& name) {
    const std::filesystem::path path = options_.serviceFolder / name;
    if (!IsRegularFile(path)) return std::nullopt;
    auto bytes = qv::platform::ReadWholeFile(path);
    if (!bytes) {
        options_.log->Write(" CtiTh: файл " + name + " не прочитан: " + bytes.error().message);
        return std::nullopt;
    }
    return std::move(*bytes);
}

void CtiTh::ImportDChannelFile(const std::string& name) {
    const std::filesystem::path path = options_.serviceFolder / name;
    const std::string token = FileToken(path).value_or(std::string());
    // When it was written: the recording it belongs to is the one whose call it fell in.
    const auto info = qv::platform::InfoOf(path, false);
    const std::int64_t written = info ? info->modifiedMs : 0;
    auto bytes = ReadEventFile(name);
    if (!bytes) return;
    // The file goes only once its entry is in the lists and their journal,
    // so a manager killed in between finds it again, or finds it imported.
    auto deleteFile = [&] {
        if (token.empty() || FileToken(path) == token) (void)qv::platform::RemoveRetried(path);
        if (!token.empty()) options_.lists->ImportedFileGone(token);
    };
    if (!token.empty() && options_.lists->AlreadyImported(token)) {
        deleteFile();  // read before a restart: its entry came back with the journal
        return;
    }
    auto parsedName = qv::ParseDChannelFileName(name);
    // Only what the decoder writes is taken: anything else would put its
    // bytes into the numbers and into DCh.log.
    if (auto written = qv::CheckDChannelFileAsWritten(*bytes); !written) {
        deleteFile();
        options_.log->Write(" CtiTh: файл " + name + " отброшен: " + written.error().message);
        return;
    }
    auto report = qv::ParseDChannelFile(*bytes);
    if (!report) {
        deleteFile();
        options_.log->Write(" CtiTh: файл " + name + " отброшен: " + report.error().message);
        return;
    }
    DChannelEntry entry{report->channel, report->calledNumber, report->callingNumber, parsedName->deviceId};
    entry.writtenMs = written;
    const bool added = options_.lists->AddDChannel(entry, token);
    deleteFile();
    if (!added) return;
    (void)qv::platform::AppendToFile(options_.dataFolder / "DCh.log",
                                     CtiLogColumns({entry.ext, std::to_string(entry.line), entry.number}));
}

void CtiTh::ImportCtiEventFile(const std::string& name, qv::CtiEventKind kind) {
    const std::filesystem::path path = options_.serviceFolder / name;
    auto bytes = ReadEventFile(name);
    if (!bytes) return;
    (void)qv::platform::RemoveRetried(path, {10, std::chrono::milliseconds(100)});
    // The helper writes 200 bytes; anything after them is not part of the event.
    if (bytes->size() > qv::kCtiEventFileSize) bytes->resize(qv::kCtiEventFileSize);
    auto fields = qv::ParseCtiEventFile(*bytes);
    if (!fields) {
        options_.log->Write(" CtiTh: файл " + name + " отброшен: " + fields.error().message);
        return;
    }
    pairing_.OnEvent(kind, *fields, static_cast<std::uint32_t>(clock_.NowMs()));
}

void CtiTh::Publish(const PublishedCall& call) {
    CallDataEntry entry{call.co, call.ext, call.number, call.callerId, call.continued, clock_.WallNow()};
    if (!options_.lists->AddCallDataCti(entry)) return;
    SettingsSnapshot settings = options_.settings->Get();
    if (!settings || !settings->data.logging) return;
    std::tm local{};
    localtime_r(&entry.arrival, &local);
    (void)qv::platform::AppendToFile(options_.dataFolder / "QVCti.log",
                                     CtiLogColumns({qv::FormatDateTime(local), call.queuedLine, call.ext,
                                                    call.number, call.callerId, std::to_string(call.continued)}));
}

}  // namespace qvmanager::cti
