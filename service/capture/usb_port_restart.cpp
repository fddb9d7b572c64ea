#include "service/capture/usb_port_restart.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "platform/usb/usb_port.h"

namespace qvservice {
namespace {

namespace fs = std::filesystem;

// "USB\VID_vvvv&PID_pppp\SERIAL" into its parts; a text without the
// enumerator form is taken as a bare serial number.
qv::platform::usb::UsbDeviceMatch ParseInstanceId(std::string_view id) {
    qv::platform::usb::UsbDeviceMatch match;
    auto last = id.rfind('\\');
    if (last == std::string_view::npos) {
        match.serial = std::string(id);
        return match;
    }
    match.serial = std::string(id.substr(last + 1));
    std::string_view head = id.substr(0, last);
    if (auto v = head.find("VID_"); v != std::string_view::npos) match.vendorId = std::string(head.substr(v + 4, 4));
    if (auto p = head.find("PID_"); p != std::string_view::npos) match.productId = std::string(head.substr(p + 4, 4));
    return match;
}

void CreateFlagFile(const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::trunc); }

void AppendServiceLog(const fs::path& dataFolder, const std::string& message) {
    const std::string line = qv::FormatDateTime(qv::LocalTime(std::time(nullptr))) + " " + message + "\r\n";
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (qv::platform::AppendToFile(dataFolder / "QVService.log", line)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::string UsbInstanceId(std::string_view deviceId) {
    return std::string("USB\\VID_0403&PID_6001\\") + std::string(deviceId);
}

qv::Status SetUsbPortState(const UsbPortRestartConfig& config, std::string_view instanceId, int state) {
    const bool enable = state != 0;
    qv::Status outcome =
        qv::platform::usb::SetUsbDeviceAuthorized(config.sysfsRoot, ParseInstanceId(instanceId), enable);
    const char* flag = outcome ? (enable ? "noer2" : "noer1") : (enable ? "er2" : "er1");
    CreateFlagFile(config.dataFolder / flag);
    std::string message = enable ? "Попытка подключить usb порт..." : "Попытка отключить usb порт...";
    message += outcome ? "Успешно." : "Ошибка.";
    AppendServiceLog(config.dataFolder, message);
    return outcome;
}

}  // namespace qvservice
