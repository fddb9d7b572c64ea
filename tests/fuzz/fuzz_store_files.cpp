// What the record manager reads back from disk after a crash or an operator's
// edit, fed arbitrary bytes:
//  - a recording file: its header rewritten from its length
//    (FinishFromFileLength: the new sizes must match the length), its keep
//    mark set and cleared, a comment written (each readable back from the
//    trailer, the file never growing);
//  - a store marker of an earlier attempt (the input as it is, and a marker
//    for a really stored file whose bumped seconds and start come from the
//    input: it proves the store exactly when those parse);
//  - a split plan left in the work folder (extensions and transfer times
//    must pair up).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/raw_recording_name.h"
#include "common/record_trailer.h"
#include "common/wav_header.h"
#include "manager/call_info_writer.h"
#include "manager/manager_log.h"
#include "manager/record_store.h"
#include "manager/segment_store.h"
#include "tests/fuzz/fuzz_support.h"

using qvfuzz::Check;
namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void RecordingEdits(const fs::path& folder, std::string_view bytes) {
    const fs::path file = folder / "0recording.wav";
    qvfuzz::WriteFile(file, bytes);
    if (qv::FinishFromFileLength(file)) {
        const std::string after = qvfuzz::ReadFile(file);
        Check(after.size() == bytes.size());
        const auto header = qv::ParseWavHeader(Bytes(after));
        Check(header.has_value() && header->headerSize + header->dataSize <= after.size());
        // The RIFF size covers the whole file, a cut half frame included.
        Check(header->riffSize == after.size() - 8);
    } else {
        Check(qvfuzz::ReadFile(file) == bytes);  // left unchanged
    }
    for (const bool keep : {true, false}) {
        if (!qv::SetKeepMark(file, keep)) continue;
        const std::string after = qvfuzz::ReadFile(file);
        Check(after.size() == bytes.size() && after[after.size() - qv::kRecordTrailerSize] == (keep ? 'N' : 'I'));
    }
    // The comment: the input's first 40 bytes, as text.
    const std::string comment(bytes.substr(0, std::min<std::size_t>(40, bytes.size())));
    if (qv::SetTrailerComment(file, comment)) Check(fs::file_size(file) == bytes.size());
    (void)qv::FileEndsWithTrailer(file);
}

void Markers(const fs::path& folder, std::string_view bytes) {
    const fs::path tempData = folder / "TempData";
    fs::create_directories(tempData);
    qvmanager::RecordStore store(tempData, folder / "locks", false);
    const std::string rawName = "017.03.2024 09 15 00 KOLVEN_ZS000001 - 5";
    qvfuzz::WriteFile(store.SourcePath(rawName), "audio");
    fs::create_directories(store.MarkerPath(rawName).parent_path());

    qvfuzz::WriteFile(store.MarkerPath(rawName), bytes);
    if (auto found = store.FindEarlierStore(rawName)) Check(found->recovered && !found->storedPath.empty());

    // A marker for a stored file that exists: the first input line is the
    // bumped seconds, the second the stored start.
    const fs::path stored = folder / "stored.wav";
    qvfuzz::WriteFile(stored, "stored recording");
    struct stat st {};
    Check(::stat(stored.c_str(), &st) == 0);
    qvfuzz::Input in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::string bumped(in.Field()), start(in.Field());
    qvfuzz::WriteFile(store.MarkerPath(rawName), stored.string() + "\n" + std::to_string(st.st_dev) + " " +
                                                     std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
                                                     " " + bumped + "\n" + start + "\n");
    const auto found = store.FindEarlierStore(rawName);
    const auto startParsed = qv::ParseStartText(start);
    if (found) {
        Check(startParsed.has_value() && found->storedStart == *startParsed && found->storedPath == stored);
        Check(found->storedStart.Text() == start);
    }
    store.CleanOrphanMarkers();
}

void Plans(const fs::path& folder, std::string_view bytes) {
    const fs::path tempData = folder / "TempData";
    qvmanager::RecordStore store(tempData, folder / "locks", false);
    qvmanager::CallInfoWriter callInfo(tempData, folder / "locks");
    qvmanager::ManagerLog log(folder);
    qvmanager::SegmentStore segments(store, callInfo, log, nullptr, nullptr);
    const std::string rawName = "017.03.2024 09 15 00 KOLVEN_ZS000001 - 5";
    const fs::path work = segments.WorkFolder(rawName);
    fs::create_directories(work);
    qvfuzz::WriteFile(work / "plan", bytes);
    if (auto plan = segments.SavedPlan(rawName)) Check(plan->extensions.size() == plan->transferTimes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto& folder = qvfuzz::Scratch("store");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qvfuzz::Empty(folder);
    fs::create_directories(folder / "locks");
    RecordingEdits(folder, bytes);
    Markers(folder, bytes);
    Plans(folder, bytes);
    return 0;
}
