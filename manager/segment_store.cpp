#include "manager/segment_store.h"

#include "manager/announce_stored.h"


#include <sstream>
#include <vector>

#include "common/call_info_file.h"
#include "common/record_trailer.h"
#include "manager/conversion/recording_split.h"
#include "manager/conversion/storage_choice.h"
#include "manager/recording_mover.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file.h"

namespace qvmanager {

namespace {

constexpr const char* kWorkFolderName = ".qvsplit";
constexpr const char* kPlanName = "plan";
constexpr const char* kPlanTag = "qvsplit 1";
// SplitRecording writes a 44-byte header in front of every segment.
constexpr std::uint64_t kSegmentHeader = 44;

bool Exists(const fs::path& path) {
    return qv::platform::NameExists(path);
}

std::string FormatPlan(const MatchResult& match) {
    std::ostringstream out;
    out << kPlanTag << '\n' << match.number << '\n' << match.callerId << '\n' << match.extensions.size() << '\n';
    for (const std::string& ext : match.extensions) out << ext << '\n';
    for (std::time_t t : match.transferTimes) out << static_cast<long long>(t) << '\n';
    return out.str();
}

std::optional<MatchResult> ParsePlan(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    MatchResult match;
    std::size_t count = 0;
    if (!std::getline(in, line) || line != kPlanTag) return std::nullopt;
    if (!std::getline(in, match.number) || !std::getline(in, match.callerId) || !std::getline(in, line))
        return std::nullopt;
    std::istringstream n(line);
    if (!(n >> count) || count > 1000) return std::nullopt;
    match.extensions.resize(count);
    for (std::string& ext : match.extensions)
        if (!std::getline(in, ext)) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        long long t = 0;
        if (!std::getline(in, line)) return std::nullopt;
        std::istringstream v(line);
        if (!(v >> t)) return std::nullopt;
        match.transferTimes.push_back(static_cast<std::time_t>(t));
    }
    return match;
}

bool OneLine(const std::string& text) { return text.find('\n') == std::string::npos; }

// The facts of one segment file: the recording's, with the segment's name,
// file, size and header.
RecordingFacts SegmentFacts(const RecordingFacts& facts, const SegmentFile& seg) {
    RecordingFacts s = facts;
    s.rawName = seg.name;
    if (auto name = qv::ParseRawRecordingName(seg.name)) s.name = *name;
    s.source = seg.path;
    s.fileSize = seg.part.audioBytes + kSegmentHeader;
    if (s.header) {
        s.header->formatSize = 16;
        s.header->headerSize = kSegmentHeader;
        s.header->dataSize = seg.part.audioBytes;
        s.header->riffSize = seg.part.audioBytes + 36;
    }
    return s;
}

}  // namespace

bool WantsSplit(const RecordingFacts& facts, const MatchResult& match, const Settings& settings) {
    const qv::SettingsData& data = settings.data;
    StorageInput input;
    input.kind = facts.kind;
    if (facts.header) input.sourceFormatTag = facts.header->format.formatTag;
    input.target = facts.zm ? data.zmTargetFormat : data.otherTargetFormat;
    input.numberSource = data.numberSource;
    input.splitSwitch = data.transferSplit != 0;
    input.extensionCount = match.extensions.size();
    input.transferCount = match.transferTimes.size();
    return ChooseStorage(input) == Storage::Split;
}

SegmentStore::SegmentStore(RecordStore& store, CallInfoWriter& callInfo, ManagerLog& log,
                           RecordingConverter* converter, RecordSink* sink)
    : store_(store), callInfo_(callInfo), log_(log), converter_(converter), sink_(sink) {}

fs::path SegmentStore::WorkFolder(const std::string& rawName) const {
    return store_.TempDataFolder() / kWorkFolderName / rawName;
}

std::optional<MatchResult> SegmentStore::SavedPlan(const std::string& rawName) const {
    auto text = qv::platform::ReadWholeFile(WorkFolder(rawName) / kPlanName);
    if (!text) return std::nullopt;
    return ParsePlan(*text);
}

qv::Status SegmentStore::SavePlan(const std::string& rawName, const MatchResult& match) const {
    bool plain = OneLine(match.number) && OneLine(match.callerId);
    for (const std::string& ext : match.extensions) plain = plain && OneLine(ext);
    if (!plain) return qv::Fail("call data with a line break");
    return qv::platform::WriteFileAtomically(WorkFolder(rawName) / kPlanName, FormatPlan(match));
}

bool SegmentStore::AnyStored(const std::string& rawName) const {
    const fs::path work = WorkFolder(rawName);
    RecordStore segments(work, store_.LockFolder(), store_.Durable());
    std::error_code ec;
    for (fs::directory_iterator it(work / ".qvstore", ec), end; !ec && it != end; it.increment(ec))
        if (segments.FindEarlierStore(it->path().filename().string())) return true;
    return false;
}

SegmentOutcome SegmentStore::Fallback(const RecordingFacts& facts, const std::string& why, bool resumed) {
    // Segments stored by an earlier attempt: storing the whole recording
    // would store their audio twice; the next attempt tries again.
    if (resumed && AnyStored(facts.rawName)) {
        log_.WriteOnce("split:" + facts.rawName, " Запись " + facts.rawName + " не разделена по переводам (" + why +
                                                     "), файл оставлен в TempData");
        return SegmentOutcome::KeptBack;
    }
    std::error_code ec;
    fs::remove_all(WorkFolder(facts.rawName), ec);
    log_.Write(" Запись " + facts.rawName + " не разделена по переводам (" + why + "), сохраняется целиком");
    return SegmentOutcome::NotSplit;
}

SegmentOutcome SegmentStore::Store(const RecordingFacts& facts, const MatchResult& match, const Settings& settings,
                                   bool resumed) {
    const fs::path work = WorkFolder(facts.rawName);
    std::error_code ec;
    if (!resumed) {
        fs::remove_all(work, ec);  // a split that ended before its plan was written
        fs::create_directories(work, ec);
        if (ec) return Fallback(facts, work.string() + ": " + ec.message(), resumed);
        if (auto saved = SavePlan(facts.rawName, match); !saved) return Fallback(facts, saved.error().message, resumed);
    }
    auto segments = SplitRecording(facts.source, match.transferTimes, work);
    if (!segments) return Fallback(facts, segments.error().message, resumed);
    std::size_t withAudio = 0;
    for (const SegmentFile& seg : *segments) withAudio += seg.path.empty() ? 0 : 1;
    if (withAudio < 2) {
        // The transfers cut nothing off: an ordinary recording.
        fs::remove_all(work, ec);
        return SegmentOutcome::NotSplit;
    }

    RecordStore segmentStore(work, store_.LockFolder(), store_.Durable());
    const fs::path voiceData = fs::path(settings.data.storageRoot) / "VoiceData";
    bool anyKept = false;
    for (const SegmentFile& seg : *segments) {
        const std::size_t i = seg.part.index;
        if (seg.path.empty() || i >= match.extensions.size()) continue;
        const std::string& ext = match.extensions[i];
        if (!PassesNumberFilter(settings.data, {ext})) continue;
        anyKept = true;
        const RecordingFacts segment = SegmentFacts(facts, seg);
        if (auto earlier = segmentStore.FindEarlierStore(seg.name)) {
            // Stored by the earlier attempt; announced now unless it was then.
            if (!earlier->announced) {
                Announce(segment, match, *earlier, i, settings);
                MarkAnnounced(segmentStore, seg.name);
            }
            continue;
        }

        const fs::path dayFolder = voiceData / seg.dayFolder;
        fs::create_directories(dayFolder, ec);
        const bool convert = !ec && converter_ && !segment.storeUnconverted &&
                             converter_->NeedsConversion(segment, settings);
        auto writeBody = [&](const fs::path& part) -> qv::Status {
            if (convert) {
                auto converted = converter_->Convert(segment, settings, part);
                if (converted) return {};
                log_.Write(" Часть " + seg.name + " записи " + facts.rawName + " не конвертирована (" +
                           converted.error().message + "), сохранена без конвертации");
            }
            return RecordStore::CopyBody(segment.source, part);
        };
        auto stored = ec ? qv::Result<StoreResult>(qv::Fail(dayFolder.string() + ": " + ec.message()))
                         : segmentStore.Store(seg.name, {dayFolder, facts.lineName, seg.part.startText},
                                              qv::StoredTrailerBytes(match.number, ext, match.callerId), writeBody);
        if (!stored) {
            log_.WriteOnce("split:" + facts.rawName, " Часть " + seg.name + " записи " + facts.rawName +
                                                         " не сохранена (" + stored.error().message +
                                                         "), запись оставлена в TempData");
            return SegmentOutcome::KeptBack;
        }
        if (stored->bumpedSeconds > 0)
            log_.Write(" Имя части " + seg.name + " в " + dayFolder.string() + " занято, сохранена как " +
                       stored->storedPath.filename().string());
        Announce(segment, match, *stored, i, settings);
        MarkAnnounced(segmentStore, seg.name);
    }
    log_.Forget("split:" + facts.rawName);

    // Every kept segment is stored: the raw recording goes first, then the
    // segment temporaries and their markers.
    if (auto finished = store_.Finish(facts.rawName); !finished) {
        log_.Write(" Запись " + facts.rawName + " сохранена по частям, но не удалена из TempData: " +
                   finished.error().message);
        return SegmentOutcome::Stored;
    }
    fs::remove_all(work, ec);
    return anyKept ? SegmentOutcome::Stored : SegmentOutcome::AllFiltered;
}

void SegmentStore::Announce(const RecordingFacts& segment, const MatchResult& match, const StoreResult& stored,
                            std::size_t index, const Settings& settings) {
    const std::string& ext = match.extensions[index];
    const std::uint64_t seconds = (segment.fileSize - kSegmentHeader) / segment.bytesPerSecond;
    AnnounceStored(callInfo_, log_, sink_,
                   {segment, match, stored, seconds, ext, StoredSegment{index, ext, index == 0 ? 0 : 1}}, settings);
}

void SegmentStore::MarkAnnounced(RecordStore& segmentStore, const std::string& segmentName) {
    if (auto marked = segmentStore.MarkAnnounced(segmentName); !marked)
        log_.Write(" Отметка об оповещении для " + segmentName + " не записана: " + marked.error().message);
}

void CleanSplitLeftovers(const RecordStore& store) {
    const fs::path folder = store.TempDataFolder() / kWorkFolderName;
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!Exists(store.SourcePath(it->path().filename().string()))) leftovers.push_back(it->path());
    for (const fs::path& path : leftovers) fs::remove_all(path, ec);
}

}  // namespace qvmanager
