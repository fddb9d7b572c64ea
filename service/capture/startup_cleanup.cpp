#include "service/capture/startup_cleanup.h"

#include <array>
#include <system_error>

namespace qvservice {

namespace {

namespace fs = std::filesystem;

struct ExchangedName {
    std::string_view text;
    bool wholeName;  // the name must equal `text`; otherwise it is a prefix
};

// Every file the programs exchange in QVHttp's folder and the service's folder.
constexpr std::array<ExchangedName, 9> kExchangedNames{{
    {"numberzm", false},      // NumberEventFile: dialled or caller number (both folders)
    {"iumberzm", false},      // NumberEventFile: ring recognised (QVHttp's folder)
    {"mumberzm", false},      // NumberEventFile: call or ringing over (QVHttp's folder)
    {"ipcalldatas", false},   // IpCallDataFile of a network call
    {"dch", false},           // DChannelFile (service folder)
    {"stoprec", false},       // DeviceControlFile: write parameters (service folder)
    {"stoprer", false},       // DeviceControlFile: read parameters
    {"stoprea", false},       // DeviceControlFile: search for Z1W recorders
    {"restart11111", true},   // module-restart flag written by QVHttp into its folder
}};

}  // namespace

bool IsExchangedFileName(std::string_view name) {
    if (name.size() <= 4) return false;
    for (const auto& entry : kExchangedNames) {
        if (entry.wholeName ? name == entry.text : name.starts_with(entry.text)) return true;
    }
    return false;
}

bool IsNumberFileName(std::string_view name) {
    return IsExchangedFileName(name) &&
           (name.starts_with("numberzm") || name.starts_with("ipcalldatas") || name.starts_with("dch"));
}

bool RecordingsWaiting(const fs::path& tempData) {
    std::error_code ec;
    for (fs::directory_iterator it(tempData, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if ((name.starts_with('0') || name.starts_with('3')) && name.ends_with(".wav")) return true;
    }
    return false;
}

int CleanExchangedFiles(const fs::path& folder, const std::function<void(const std::string&)>& log,
                        bool keepNumberFiles) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        log("Очистка папки " + folder.string() + " не выполнена: " + ec.message());
        return 0;
    }
    int deleted = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            log("Очистка папки " + folder.string() + " прервана: " + ec.message());
            break;
        }
        const std::string name = it->path().filename().string();
        if (!IsExchangedFileName(name) || (keepNumberFiles && IsNumberFileName(name))) continue;
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        std::error_code removeEc;
        if (fs::remove(it->path(), removeEc)) {
            ++deleted;
        } else if (removeEc) {
            log("Не удалось удалить " + it->path().string() + ": " + removeEc.message());
        }
    }
    return deleted;
}

}  // namespace qvservice
