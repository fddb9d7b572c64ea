#include "platform/usb/usb_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace qv::platform::usb {
namespace {

// A sysfs attribute's text without its trailing new line; empty when absent.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

bool SameHex(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

Result<fs::path> FindUsbDevice(const fs::path& sysfsRoot, const UsbDeviceMatch& match) {
    const fs::path devices = sysfsRoot / "bus" / "usb" / "devices";
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return Fail("USB device " + match.serial + ": cannot list " + devices.string() + ": " + ec.message());
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (!fs::exists(entry / "serial") || ReadAttribute(entry / "serial") != match.serial) continue;
        if (!match.vendorId.empty() && !SameHex(ReadAttribute(entry / "idVendor"), match.vendorId)) continue;
        if (!match.productId.empty() && !SameHex(ReadAttribute(entry / "idProduct"), match.productId)) continue;
        return entry;
    }
    return Fail("USB device " + match.serial + ": not attached (no device with this serial under " +
                devices.string() + ")");
}

Status SetUsbDeviceAuthorized(const fs::path& sysfsRoot, const UsbDeviceMatch& match, bool authorized) {
    auto device = FindUsbDevice(sysfsRoot, match);
    if (!device) return tl::unexpected(device.error());
    const fs::path attribute = *device / "authorized";
    // O_TRUNC is refused by sysfs attributes and harmless on a plain file, so
    // a plain write-only open serves both the kernel and the test trees.
    int fd = ::open(attribute.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return FailOs(errno, "USB device " + match.serial + ": cannot open " + attribute.string() + ": " + std::strerror(errno));
    const char value = authorized ? '1' : '0';
    ssize_t n = ::write(fd, &value, 1);
    int writeError = errno;
    int closed = ::close(fd);
    if (n != 1) return FailOs(writeError, "USB device " + match.serial + ": write to " + attribute.string() + ": " + std::strerror(writeError));
    if (closed != 0) return FailOs(errno, "USB device " + match.serial + ": write to " + attribute.string() + ": " + std::strerror(errno));
    return {};
}

}  // namespace qv::platform::usb
