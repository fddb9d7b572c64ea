// One round of the record manager in this process, as qvmanager wires it:
// `recordings` two-second ZS trunk recordings (A-law) are written under their
// `3` names, then handed over at once (renamed to `0`), and the watcher,
// mover pool and store run until TempData holds none of them. With billing
// numbers the manager's number source is the billing product (number source
// 1) with an empty billing folder, so each recording's matcher makes all its
// tries before storing it.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/device_slot_file.h"
#include "common/raw_recording_name.h"
#include "common/settings_data_file.h"
#include "common/wav_header.h"
#include "manager/manager_form.h"
#include "manager/numbers/number_sources.h"
#include "platform/process/process.h"

namespace qvbench {

namespace fs = std::filesystem;

// Seconds from the first hand-over to an empty TempData; nullopt (the reason
// on stderr) when the round could not run or did not store every recording.
inline std::optional<double> RunManagerRound(const std::string& name, int recordings, bool billingNumbers) {
    constexpr char kDevice[] = "KOLVEN_ZS000123";
    auto writeFile = [](const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    auto handedOverLeft = [](const fs::path& tempData) {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(tempData)) {
            const std::string file = entry.path().filename().string();
            if (file[0] == '0' && file.size() > 4 && file.ends_with(".wav")) ++n;
        }
        return n;
    };
    const fs::path root =
        fs::temp_directory_path() / ("qv-bench-" + name + "-" + std::to_string(qv::platform::CurrentProcessId()));
    const fs::path data = root / "QVManager", temp = data / "TempData", storage = root / "Storage";
    fs::create_directories(temp);
    fs::create_directories(storage);
    fs::create_directories(root / ".locks");
    if (billingNumbers) {
        fs::create_directories(root / "QVService");
        fs::create_directories(root / "Billing");
    }

    writeFile(data / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
    {
        auto slots = qv::DeviceSlotFile::Open(data, qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        if (!slots) return std::fprintf(stderr, "%s\n", slots.error().message.c_str()), std::nullopt;
        (void)slots->WriteText(0, qv::SlotField::DeviceId, 0, kDevice);
        for (std::uint32_t line = 0; line < 30; ++line)
            (void)slots->WriteText(0, qv::SlotField::LineName, line, "Line " + std::to_string(line + 1) + " ");
    }
    qv::SettingsData settings;
    settings.storageRoot = storage.string();
    settings.minimumLength = 1;
    if (billingNumbers) {
        settings.numberSource = 1;
        settings.billingFolder = (root / "Billing").string();
    }
    if (!qv::WriteSettingsDataFile(data / "data", settings)) return std::fprintf(stderr, "no settings\n"), std::nullopt;

    // Two seconds of A-law each, under their `3` names.
    auto header = qv::AlawWavHeader(2 * 16000);
    const std::string audio = std::string(header.begin(), header.end()) + std::string(2 * 16000, '\xD5');
    std::vector<std::string> names;
    for (int i = 0; i < recordings; ++i) {
        qv::RecordingStart start;
        start.day = 5, start.month = 3, start.year = 2024;
        start.hour = 8 + i / 3600, start.minute = i / 60 % 60, start.second = i % 60;
        names.push_back(qv::FormatRawRecordingName('0', start, kDevice, i % 30 + 1));
        writeFile(temp / qv::WithState(names.back(), '3'), audio);
    }

    qvmanager::ManagerOptions options;
    options.dataFolder = data;
    options.lockFolder = root / ".locks";
    std::optional<qvmanager::NumberSources> numbers;
    if (billingNumbers) {
        numbers.emplace(data, root / "QVService");
        numbers->Wire(options);
    }
    qvmanager::TForm1 form(options);
    if (auto started = form.FormCreate(); !started)
        return std::fprintf(stderr, "%s\n", started.error().message.c_str()), std::nullopt;

    const auto begin = std::chrono::steady_clock::now();
    for (const std::string& n : names) fs::rename(temp / qv::WithState(n, '3'), temp / n);
    while (handedOverLeft(temp) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    form.Stop();

    int stored = 0;
    for (const auto& day : fs::directory_iterator(storage / "VoiceData"))
        for (const auto& file : fs::directory_iterator(day)) stored += file.path().extension() == ".wav";
    fs::remove_all(root);
    if (stored != recordings) return std::fprintf(stderr, "only %d of %d stored\n", stored, recordings), std::nullopt;
    return seconds;
}

}  // namespace qvbench
