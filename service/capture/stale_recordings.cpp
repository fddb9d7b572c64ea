#include "service/capture/stale_recordings.h"

#include <system_error>
#include <vector>

#include "common/raw_recording_name.h"
#include "common/wav_header.h"
#include "platform/fs/file_ops.h"

namespace qvservice {

namespace fs = std::filesystem;

int FinishStaleRecordings(const fs::path& tempData, const std::function<void(const std::string&)>& log) {
    std::error_code ec;
    if (!fs::is_directory(tempData, ec)) return 0;

    // Collect first: the renames change the folder being listed.
    std::vector<std::string> names;
    fs::directory_iterator it(tempData, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        std::string name = it->path().filename().string();
        auto parsed = qv::ParseRawRecordingName(name);
        if (parsed && parsed->state == qv::kStateRecording) names.push_back(std::move(name));
    }
    if (ec) log("Не удалось прочитать папку " + tempData.string() + ": " + ec.message());

    int handedOver = 0;
    for (const auto& name : names) {
        const fs::path path = tempData / name;
        // A header that cannot be read does not keep the recording back: the
        // record manager stores such a file with its recorder kind's header.
        if (auto finished = qv::FinishFromFileLength(path); !finished)
            log("Незавершённая запись " + name + ": заголовок не исправлен (" + finished.error().message +
                "), передаётся как есть");
        const std::string target = qv::WithState(name, qv::kStateFinished);
        if (auto renamed = qv::platform::RenameNoReplace(path, tempData / target); !renamed) {
            log("Незавершённая запись " + name + " оставлена: не переименована: " + renamed.error().message);
            continue;
        }
        log("Незавершённая запись завершена и передана: " + target);
        ++handedOver;
    }
    return handedOver;
}

}  // namespace qvservice
