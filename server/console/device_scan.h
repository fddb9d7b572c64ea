// The device file scan of the login: every recorder of the four DeviceSlotFiles
// (ZS, ZK, ZM, ZWN, in that order, records in file order) with its lines and,
// for the Ethernet-capable kinds, its state from the device state readers.
//
// A record is in use when its DeviceId (15 bytes at 5, cut at the first zero
// byte) is not blank. A file that cannot be read adds nothing; a file shorter
// than its layout adds the whole records it holds. Texts from the files stay
// Windows-1251 bytes (`raw`), as the configuration download sends them.
//
// Kinds by DeviceId position (from 1): ZS file, 'X' at 11: ZSX; ZK file, 'X'
// at 11: ZKX; ZM file, '4' at 10: ZM4; ZWN file, '1' at 9: Z1W (one line),
// otherwise ZWN (40 lines).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "common/device_state.h"

namespace qvhttp {

struct ScannedLine {
    qv::SlotFileKind file;
    char present = '0';       // "1" when the record's presence byte is '+'
    std::string deviceIdRaw;  // the stored DeviceId up to its first zero byte
    char link = '0';
    std::string nameRaw;      // the 16-byte name up to its first zero byte
    std::uint8_t index = 0;   // line index k from 0
    char lineSwitch = '1';    // ZM: '0' when the line's flag byte is '+'
};

template <class State>
struct ScannedDevice {
    std::string deviceIdRaw;  // stored (ZWN) or trimmed (ZM4, ZSX, ZKX)
    State state;
};

struct ScannedZs {
    std::string deviceIdRaw;
    std::uint8_t idle1 = 0;
    std::uint8_t idle2 = 0;
    char signal = 0;  // the byte at 25 as it is
    char key = '1';   // '0' when the byte at 82 is '-'
};

struct ScannedKey {
    std::string deviceIdRaw;
    char key = '1';
};

struct DeviceScan {
    std::vector<ScannedLine> lines;
    std::vector<ScannedDevice<qv::ZwnDeviceState>> zwn;  // ZWN and Z1W
    std::vector<ScannedDevice<qv::ZmDeviceState>> zm4;
    std::vector<ScannedDevice<qv::ZsDeviceState>> zsx;
    std::vector<ScannedDevice<qv::ZsDeviceState>> zkx;
    std::vector<ScannedZs> zs;         // ZS and ZSX
    std::vector<ScannedKey> zmKeys;    // ZM and ZM4
    std::vector<ScannedKey> zkKeys;    // ZK and ZKX, always '1'
};

DeviceScan ScanDevices(const std::filesystem::path& dataFolder);

}  // namespace qvhttp
