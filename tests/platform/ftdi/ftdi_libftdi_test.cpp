// The libftdi back end without hardware: listing gives no device and no
// crash, opening a serial that is not attached fails with a clear message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ftdi/ftdi.h"

using namespace qv::platform::ftdi;

namespace {

bool FtdiBridgeAttached() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/bus/usb/devices", ec)) {
        std::ifstream v(e.path() / "idVendor"), p(e.path() / "idProduct");
        std::string vendor, product;
        v >> vendor;
        p >> product;
        if (vendor == "0403" && product == "6001") return true;
    }
    return false;
}

TEST(LibftdiBus, NoDeviceAttachedGivesAnEmptyList) {
    if (FtdiBridgeAttached()) GTEST_SKIP() << "an FTDI bridge is attached to this machine";
    auto bus = MakeLibftdiBus();
    EXPECT_TRUE(bus->ListSerials().empty());
    EXPECT_TRUE(bus->ListSerials().empty()) << "a second listing works the same";
}

TEST(LibftdiBus, OpeningASerialThatIsNotAttachedFails) {
    auto bus = MakeLibftdiBus();
    auto device = bus->OpenBySerial("KOLVEN_NOSUCH01");
    ASSERT_FALSE(device);
    EXPECT_NE(device.error().message.find("KOLVEN_NOSUCH01"), std::string::npos) << device.error().message;
}

}  // namespace
