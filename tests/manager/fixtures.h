// Test fixtures for the record manager: raw recordings as the capture
// service writes them (real WAV headers), DeviceSlotFiles with named lines,
// the settings file `data`, and the golden trailer bytes of a recording
// stored without call data. Header-only so both the unit tests and the
// end-to-end tests can use it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "common/device_slot_file.h"
#include "common/raw_recording_name.h"
#include "common/settings_data_file.h"
#include "common/wav_header.h"
#include "tests/support/install_root.h"

namespace qvtest {

namespace fs = std::filesystem;

inline constexpr const char* kZsDevice = "KOLVEN_ZS000123";
inline constexpr const char* kZmDevice = "KOLVEN_ZM000045";
inline constexpr const char* kZkDevice = "KOLVEN_ZK000007";
inline constexpr const char* kZwnDevice = "KOLVEN_ZW000002";

// A raw recording: the recorder's header and `audioBytes` bytes of audio
// whose values follow `seed` (so two recordings differ).
// `count` bytes that look random, the same for the same seed (garbage files).
inline std::string PseudoRandomBytes(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    std::uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

inline std::string RawRecording(bool zm, std::uint32_t audioBytes, std::uint32_t seed = 1) {
    std::string bytes;
    if (zm) {
        auto h = qv::PcmWavHeader(audioBytes);
        bytes.assign(h.begin(), h.end());
    } else {
        auto h = qv::AlawWavHeader(audioBytes);
        bytes.assign(h.begin(), h.end());
    }
    bytes.reserve(bytes.size() + audioBytes);
    std::uint32_t x = seed * 2654435761u + 12345;
    for (std::uint32_t i = 0; i < audioBytes; ++i) {
        x = x * 1103515245u + 12345;
        bytes.push_back(static_cast<char>(x >> 24));
    }
    return bytes;
}

inline qv::RecordingStart Start(int day, int month, int year, int hour, int minute, int second) {
    qv::RecordingStart s;
    s.day = day, s.month = month, s.year = year, s.hour = hour, s.minute = minute, s.second = second;
    return s;
}

inline std::string RawName(char state, const qv::RecordingStart& start, const std::string& device, int line) {
    return qv::FormatRawRecordingName(state, start, device, line);
}

// Puts `device` into record `record` of its slot file (created blank when
// missing) with the given line names (slot index -> UTF-8 name).
inline void InstallRecorder(const fs::path& dataFolder, const std::string& device, std::uint32_t record,
                            const std::map<std::uint32_t, std::string>& lineNames) {
    auto id = qv::ParseDeviceId(device);
    ASSERT_TRUE(id) << id.error().message;
    const qv::SlotFileKind kind = qv::SlotFileFor(id->kind);
    const fs::path file = dataFolder / std::string(qv::SlotLayout(kind).fileName);
    if (!fs::exists(file)) qv::test::WriteFileBytes(file, qv::NewSlotFileContent(kind));
    auto slots = qv::DeviceSlotFile::Open(dataFolder, kind, qv::DeviceSlotFile::Access::Update);
    ASSERT_TRUE(slots) << slots.error().message;
    ASSERT_TRUE(slots->WriteText(record, qv::SlotField::DeviceId, 0, device));
    ASSERT_TRUE(slots->WriteByte(record, qv::SlotField::Presence, 0, '+'));
    for (const auto& [slot, name] : lineNames) ASSERT_TRUE(slots->WriteText(record, qv::SlotField::LineName, slot, name));
}

// Rewrites `data` (keeping what is there, e.g. the users qvsetup made) after `change`.
inline void WriteSettings(const fs::path& dataFolder, const std::function<void(qv::SettingsData&)>& change) {
    const fs::path file = dataFolder / std::string(qv::kSettingsDataFileName);
    qv::SettingsData data;
    if (fs::exists(file)) {
        auto read = qv::ReadSettingsDataFile(file);
        if (read) data = *read;
    }
    change(data);
    auto written = qv::WriteSettingsDataFile(file, data);
    ASSERT_TRUE(written) << written.error().message;
}

// The trailer of a recording stored without call data, byte by byte.
inline std::string GoldenEmptyTrailer() {
    return "INUM" + std::string(35, ' ') + std::string(1, '\0') + "CMT" + std::string(28, ' ') + "ICID" +
           std::string(28, ' ') + "IEXT" + std::string(93, ' ');
}

// The trailer text as the CallInfoFile carries it ('I' of "ICMT" at 39).
inline std::string GoldenEmptyTrailerText() {
    std::string t = GoldenEmptyTrailer();
    t[39] = 'I';
    return t;
}

// Writes a file as the capture service does at call end: under its `3` name,
// then renamed to `0`.
inline void HandOver(const fs::path& tempData, const std::string& finishedName, const std::string& bytes) {
    const std::string recording = qv::WithState(finishedName, qv::kStateRecording);
    qv::test::WriteFileBytes(tempData / recording, bytes);
    fs::rename(tempData / recording, tempData / finishedName);
}

inline std::size_t CountFiles(const fs::path& folder, const std::function<bool(const std::string&)>& wanted) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (wanted(it->path().filename().string())) ++n;
    return n;
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace qvtest
