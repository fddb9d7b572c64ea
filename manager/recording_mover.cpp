#include "manager/recording_mover.h"

#include "manager/announce_stored.h"

#include <algorithm>
#include <array>
#include <exception>

#include "common/call_info_file.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "manager/number_list.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace qvmanager {

namespace {

// The size rules count 44 header bytes for every recording, whatever its real header.
constexpr std::uint64_t kCountedHeader = 44;

bool IsNetwork(qv::DeviceKind kind) { return kind == qv::DeviceKind::ZWN || kind == qv::DeviceKind::Z1W; }
bool IsTrunkRecorder(qv::DeviceKind kind) { return kind == qv::DeviceKind::ZS || kind == qv::DeviceKind::ZSX; }

// The header bytes as read (up to the longest header) and what they say.
struct ReadHeaderResult {
    std::string bytes;
    std::optional<qv::WavHeaderInfo> info;
};

ReadHeaderResult ReadHeader(const fs::path& source, std::string& why) {
    ReadHeaderResult read;
    std::array<std::uint8_t, qv::kAlawWavHeaderSize> bytes{};
    auto file = qv::platform::File::Open(source, qv::platform::File::Mode::Read);
    if (!file) {
        why = "cannot open";
        return read;
    }
    auto n = file->ReadAt(0, bytes);
    if (!n) {
        why = "cannot read";
        return read;
    }
    read.bytes.assign(reinterpret_cast<const char*>(bytes.data()), *n);
    auto header = qv::ParseWavHeader(std::span<const std::uint8_t>(bytes.data(), *n));
    if (!header) {
        why = header.error().message;
        return read;
    }
    if (header->format.avgBytesPerSec == 0) {
        why = "byte rate 0";
        return read;
    }
    read.info = *header;
    return read;
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string FormatText(const qv::audio::WaveFormat& h) {
    return "формат " + std::to_string(h.formatTag) + ", " + std::to_string(h.samplesPerSec) + " Гц, " +
           std::to_string(h.bitsPerSample) + " бит, " + std::to_string(h.channels) + " канал(а), " +
           std::to_string(h.avgBytesPerSec) + " байт/с";
}

const char* KindFormatText(bool zm) { return zm ? "PCM 8 бит, 1 канал" : "A-law, 2 канала"; }

// The header the capture side writes for the kind's recordings (two-channel
// A-law, or 8-bit PCM mono for ZM and ZM4), sized for a file of `fileSize`
// bytes whose audio starts where that header ends.
std::string RebuiltHeader(bool zm, std::uint64_t fileSize) {
    const auto alaw = qv::AlawWavHeader(0);
    const auto pcm = qv::PcmWavHeader(0);
    const std::span<const std::uint8_t> model = zm ? std::span<const std::uint8_t>(pcm) : std::span<const std::uint8_t>(alaw);
    auto header = qv::HeaderForFileLength(model, fileSize);
    return header ? *header : std::string();
}

std::string JoinExtensions(const std::vector<std::string>& extensions) {
    std::string text;
    for (const std::string& ext : extensions) {
        if (!text.empty()) text += ',';
        text += ext;
    }
    return text;
}

}  // namespace

const char* MoveOutcomeName(MoveOutcome outcome) {
    switch (outcome) {
        case MoveOutcome::Stored: return "stored";
        case MoveOutcome::Recovered: return "recovered";
        case MoveOutcome::Dropped: return "dropped";
        case MoveOutcome::Gone: return "gone";
        case MoveOutcome::KeptBack: return "kept back";
    }
    return "?";
}

MatchPlan PlanMatching(qv::DeviceKind kind, bool zm, std::int32_t mode, std::uint64_t fileSize) {
    if (IsTrunkRecorder(kind) && mode == 0) return {MatcherKind::DChannel, false};
    if (IsNetwork(kind)) return {MatcherKind::Network, true};
    if (mode == 1 || mode == 3) return {MatcherKind::CallData, true};
    const bool zmKind = kind == qv::DeviceKind::ZM || kind == qv::DeviceKind::ZM4;
    if (zmKind && zm && fileSize > 16000) return {MatcherKind::DeviceNumber, false};
    return {MatcherKind::None, false};
}

bool PassesNumberFilter(const qv::SettingsData& settings, const std::vector<std::string>& extensions) {
    if (settings.recordRule == 0) {
        if (extensions.empty()) return true;
        const NumberList excluded = NumberList::Parse(settings.exclusionList);
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const std::string& ext) { return !excluded.Contains(ext); });
    }
    if (settings.recordRule == 1) {
        const NumberList included = NumberList::Parse(settings.inclusionList);
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const std::string& ext) { return included.Contains(ext); });
    }
    return false;
}

MoveFileTh::MoveFileTh(const SettingsStore& settings, RecordStore& store, CallInfoWriter& callInfo,
                       ManagerLog& log, MoverHooks hooks)
    : settings_(settings),
      store_(store),
      callInfo_(callInfo),
      log_(log),
      hooks_(hooks),
      segments_(store, callInfo, log, hooks.converter, hooks.sink) {}

MoveOutcome MoveFileTh::Execute(const MoverJob& job) {
    try {
        const MoveOutcome outcome = Run(job);
        // A recording kept back is tried again with the numbers it took.
        if (outcome != MoveOutcome::KeptBack && hooks_.matcher) hooks_.matcher->RecordingDone(job.rawName);
        return outcome;
    } catch (const std::exception& e) {
        log_.Write(" Запись " + job.rawName + " не сохранена (" + e.what() + "), файл оставлен в TempData");
    } catch (...) {
        log_.Write(" Запись " + job.rawName + " не сохранена, файл оставлен в TempData");
    }
    return MoveOutcome::KeptBack;
}

MoveOutcome MoveFileTh::Drop(const RecordingFacts& facts) {
    if (auto removed = qv::platform::RemoveRetried(facts.source, {200, std::chrono::milliseconds(10)}); !removed)
        log_.Write(" Запись " + facts.rawName + " не удалена: " + removed.error().message);
    return MoveOutcome::Dropped;
}

MoveOutcome MoveFileTh::DropShort(const RecordingFacts& facts, std::uint64_t minimumSeconds) {
    const std::uint64_t audio = facts.fileSize > kCountedHeader ? facts.fileSize - kCountedHeader : 0;
    log_.Write(" Запись " + facts.rawName + " удалена: " + std::to_string(facts.fileSize) + " байт, " +
               std::to_string(audio / std::max<std::uint32_t>(facts.bytesPerSecond, 1)) + " с звука, не длиннее " +
               std::to_string(minimumSeconds) + " с");
    return Drop(facts);
}

void MoveFileTh::MendHeader(RecordingFacts& facts, const std::string& readBytes, bool zm, bool network) {
    const qv::WavHeaderInfo said = *facts.header;
    std::string mended(readBytes.substr(0, said.headerSize));
    std::vector<std::string> what;
    if (!network) {
        const auto alaw = qv::AlawWavHeader(0);
        const auto pcm = qv::PcmWavHeader(0);
        const std::span<const std::uint8_t> model = zm ? std::span<const std::uint8_t>(pcm) : std::span<const std::uint8_t>(alaw);
        const qv::WavHeaderInfo kindFormat = *qv::ParseWavHeader(model);
        if (!said.format.SameSixValues(kindFormat.format)) {
            if (auto inKind = qv::HeaderInFormatOf(model, said.headerSize)) {
                mended = *inKind;
                what.push_back("формат (" + FormatText(said.format) + ") заменён форматом регистратора (" + KindFormatText(zm) + ")");
            }
        }
    }
    auto sized = qv::HeaderForFileLength(Bytes(mended), facts.fileSize);
    if (!sized) return;
    const qv::WavHeaderInfo fromLength = *qv::ParseWavHeader(Bytes(*sized));
    if (fromLength.dataSize != said.dataSize || fromLength.riffSize != said.riffSize)
        what.push_back("размеры (данные " + std::to_string(said.dataSize) + ", RIFF " + std::to_string(said.riffSize) +
                       ") заменены размерами по длине файла " + std::to_string(facts.fileSize) + " байт (данные " +
                       std::to_string(fromLength.dataSize) + ", RIFF " + std::to_string(fromLength.riffSize) + ")");
    if (what.empty()) return;
    std::string text;
    for (const std::string& w : what) text += (text.empty() ? "" : "; ") + w;
    // Written into the TempData file itself, so the conversion, the split
    // and the copy all read the mended header.
    auto file = qv::platform::File::Open(facts.source, qv::platform::File::Mode::ReadWrite);
    qv::Status written = file ? file->WriteAt(0, *sized) : qv::Status(tl::unexpected(file.error()));
    if (written) written = file->Close();
    if (!written) {
        // The raw file keeps its header: stored unconverted with the mended one.
        log_.Write(" Заголовок записи " + facts.rawName + " не исправлен в TempData (" + written.error().message +
                   "): " + text + "; сохраняется без конвертации");
        facts.mendedHeader = *sized;
        facts.storeUnconverted = true;
    } else {
        log_.Write(" Заголовок записи " + facts.rawName + " исправлен: " + text);
    }
    facts.header = fromLength;
}

MoveOutcome MoveFileTh::Run(const MoverJob& job) {
    const SettingsSnapshot snapshot = settings_.Get();
    const Settings& settings = *snapshot;
    const qv::SettingsData& data = settings.data;

    auto parsed = qv::ParseRawRecordingName(job.rawName);
    if (!parsed) {
        log_.WriteOnce("name:" + job.rawName,
                       " Имя записи " + job.rawName + " не распознано (" + parsed.error().message +
                           "), файл оставлен в TempData");
        return MoveOutcome::KeptBack;
    }
    RecordingFacts facts;
    facts.rawName = job.rawName;
    facts.name = *parsed;
    facts.kind = job.kind;
    facts.lineName = job.lineName;
    facts.line = qv::TwoCharacterLine(parsed->line);
    facts.zm = job.zm;
    facts.source = store_.SourcePath(job.rawName);

    auto source = qv::platform::InfoOf(facts.source);
    if (!source || !source->regular) return MoveOutcome::Gone;
    facts.fileSize = source->size;
    facts.handedOverMs = source->modifiedMs;

    // An earlier run stored it and stopped before deleting the source. What
    // it had not announced yet is announced now, from the stored file.
    if (auto earlier = store_.FindEarlierStore(job.rawName)) {
        if (!earlier->announced) {
            const StoredFileFacts stored = ReadStoredRecording(earlier->storedPath);
            AnnounceStored(callInfo_, log_, hooks_.sink,
                           {facts, stored.match, *earlier, stored.seconds, JoinExtensions(stored.match.extensions),
                            std::nullopt},
                           settings);
            MarkAnnounced(job.rawName);
        }
        if (auto finished = store_.Finish(job.rawName); !finished) {
            log_.Write(" Запись " + job.rawName + " уже сохранена как " + earlier->storedPath.string() +
                       ", но не удалена из TempData: " + finished.error().message);
            return MoveOutcome::KeptBack;
        }
        return MoveOutcome::Recovered;
    }

    // No usable storage root: keep the recording until there is one.
    std::error_code ec;
    const fs::path root = data.storageRoot;
    if (root.empty() || !fs::is_directory(root, ec)) {
        log_.WriteOnce("root:" + data.storageRoot,
                       " Папка хранения записей \"" + data.storageRoot +
                           "\" недоступна, записи остаются в TempData");
        return MoveOutcome::KeptBack;
    }
    log_.Forget("root:" + data.storageRoot);

    // Byte rate from the header; the recorder kind's when it cannot be read.
    std::string why;
    ReadHeaderResult read = ReadHeader(facts.source, why);
    facts.header = read.info;
    const std::uint32_t kindRate = job.zm ? 8000 : 16000;
    // A header that disagrees with the file (sizes) or with the recorder
    // (format) is mended in TempData before anything reads it: sizes from
    // the file length, format from the recorder's kind (network recorders
    // write several formats; only their sizes are checked).
    if (facts.header) MendHeader(facts, read.bytes, job.zm, IsNetwork(job.kind));
    facts.bytesPerSecond = facts.header ? facts.header->format.avgBytesPerSec : kindRate;
    if (facts.fileSize <= kCountedHeader + facts.bytesPerSecond) return DropShort(facts, 1);
    // A file whose header cannot be read is stored as a WAV all the same:
    // the kind's header in place of the unreadable one, the audio unchanged.
    std::string rebuiltHeader = facts.mendedHeader;
    if (!facts.header) {
        rebuiltHeader = RebuiltHeader(job.zm, facts.fileSize);
        log_.Write(" Заголовок записи " + job.rawName + " не прочитан (" + why +
                   "): сохраняется с заголовком по типу регистратора (" + KindFormatText(job.zm) +
                   "), длительность по типу регистратора");
    }

    const fs::path dayFolder = root / "VoiceData" / parsed->start.DayFolder();
    fs::create_directories(dayFolder, ec);
    if (ec) {
        log_.WriteOnce("day:" + dayFolder.string(), " Папка " + dayFolder.string() + " не создана (" + ec.message() +
                                                        "), записи остаются в TempData");
        return MoveOutcome::KeptBack;
    }

    const std::uint64_t minimum = std::max<std::int32_t>(data.minimumLength, 1);
    const MatchPlan plan = PlanMatching(job.kind, job.zm, data.numberSource, facts.fileSize);
    MatchResult match;
    if (IsNetwork(job.kind)) {
        if (facts.header) {
            facts.storeUnconverted = facts.header->format.formatTag == qv::audio::kTagG729a;
            facts.mulaw = facts.header->format.formatTag == qv::audio::kTagMulaw;
        }
        // The network call's entry is taken even when the length rule drops it.
        if (hooks_.matcher) match = hooks_.matcher->Match(MatcherKind::Network, facts, settings);
    }
    if (facts.fileSize <= minimum * facts.bytesPerSecond + kCountedHeader) return DropShort(facts, minimum);
    // A split an earlier attempt began goes on with its own call data.
    const std::optional<MatchResult> planned = segments_.SavedPlan(job.rawName);
    if (planned)
        match = *planned;
    else if (!IsNetwork(job.kind) && plan.matcher != MatcherKind::None && hooks_.matcher)
        match = hooks_.matcher->Match(plan.matcher, facts, settings);
    if (planned || WantsSplit(facts, match, settings)) {
        switch (segments_.Store(facts, match, settings, planned.has_value())) {
            case SegmentOutcome::Stored: return MoveOutcome::Stored;
            case SegmentOutcome::AllFiltered: return MoveOutcome::Dropped;
            case SegmentOutcome::KeptBack: return MoveOutcome::KeptBack;
            case SegmentOutcome::NotSplit: break;  // stored whole below
        }
    }
    if (plan.filter && !PassesNumberFilter(data, match.extensions)) return Drop(facts);

    // Store whole.
    const std::string extensions = JoinExtensions(match.extensions);
    const std::string trailer = qv::StoredTrailerBytes(match.number, extensions, match.callerId);
    RecordingConverter* converter = hooks_.converter;
    const bool convert = converter && !facts.storeUnconverted && converter->NeedsConversion(facts, settings);
    auto writeBody = [&](const fs::path& part) -> qv::Status {
        if (convert) {
            auto converted = converter->Convert(facts, settings, part);
            if (converted) return {};
            log_.Write(" Запись " + job.rawName + " не конвертирована (" + converted.error().message +
                       "), сохранена без конвертации");
        }
        if (!rebuiltHeader.empty()) return RecordStore::CopyBodyWithHeader(facts.source, rebuiltHeader, part);
        return RecordStore::CopyBody(facts.source, part);
    };
    auto stored = store_.Store(job.rawName, {dayFolder, job.lineName, parsed->start}, trailer, writeBody);
    if (!stored) {
        log_.WriteOnce("store:" + job.rawName, " Запись " + job.rawName + " не сохранена (" + stored.error().message +
                                                   "), файл оставлен в TempData");
        return MoveOutcome::KeptBack;
    }
    log_.Forget("store:" + job.rawName);
    if (stored->bumpedSeconds > 0)
        log_.Write(" Имя записи " + job.rawName + " в " + dayFolder.string() + " занято, сохранена как " +
                   stored->storedPath.filename().string());

    Announce(facts, match, *stored, settings);
    MarkAnnounced(job.rawName);
    if (auto finished = store_.Finish(job.rawName); !finished)
        log_.Write(" Запись " + job.rawName + " сохранена, но не удалена из TempData: " + finished.error().message);
    return MoveOutcome::Stored;
}

void MoveFileTh::MarkAnnounced(const std::string& rawName) {
    // Without the flag a retry announces the recording a second time; the
    // recording itself is safe either way.
    if (auto marked = store_.MarkAnnounced(rawName); !marked)
        log_.Write(" Отметка об оповещении для " + rawName + " не записана: " + marked.error().message);
}

void MoveFileTh::Announce(const RecordingFacts& facts, const MatchResult& match, const StoreResult& stored,
                          const Settings& settings) {
    const std::uint64_t seconds = (facts.fileSize - kCountedHeader) / facts.bytesPerSecond;
    AnnounceStored(callInfo_, log_, hooks_.sink,
                   {facts, match, stored, seconds, JoinExtensions(match.extensions), std::nullopt}, settings);
}

}  // namespace qvmanager
