// Waiting for call data: 200 two-second ZS trunk recordings are handed over
// at once with number source 1 (billing) and no call data anywhere, so every
// recording's call data matcher makes all its tries (about 10 s each) before
// the recording is stored. The manager's watcher, mover pool, matcher and
// billing import run in this process as qvmanager wires them. The figure is
// the time from the first hand-over to an empty TempData.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/device_slot_file.h"
#include "common/raw_recording_name.h"
#include "common/settings_data_file.h"
#include "common/wav_header.h"
#include "manager/manager_form.h"
#include "manager/number_sources.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecordings = 200;
constexpr char kDevice[] = "KOLVEN_ZS000123";

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int HandedOverLeft(const fs::path& tempData) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(tempData)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '0' && name.size() > 4 && name.ends_with(".wav")) ++n;
    }
    return n;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("qv-bench-match-" + std::to_string(qv::platform::CurrentProcessId()));
    const fs::path data = root / "QVManager", temp = data / "TempData", storage = root / "Storage";
    fs::create_directories(temp);
    fs::create_directories(storage);
    fs::create_directories(root / ".locks");
    fs::create_directories(root / "QVService");
    fs::create_directories(root / "Billing");

    WriteFile(data / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
    {
        auto slots = qv::DeviceSlotFile::Open(data, qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        if (!slots) return std::fprintf(stderr, "%s\n", slots.error().message.c_str()), 1;
        (void)slots->WriteText(0, qv::SlotField::DeviceId, 0, kDevice);
        for (std::uint32_t line = 0; line < 30; ++line)
            (void)slots->WriteText(0, qv::SlotField::LineName, line, "Line " + std::to_string(line + 1) + " ");
    }
    qv::SettingsData settings;
    settings.storageRoot = storage.string();
    settings.minimumLength = 1;
    settings.numberSource = 1;
    settings.billingFolder = (root / "Billing").string();
    if (!qv::WriteSettingsDataFile(data / "data", settings)) return 1;

    // Two seconds of A-law each, under their `3` names.
    auto header = qv::AlawWavHeader(2 * 16000);
    const std::string audio = std::string(header.begin(), header.end()) + std::string(2 * 16000, '\xD5');
    std::vector<std::string> names;
    for (int i = 0; i < kRecordings; ++i) {
        qv::RecordingStart start;
        start.day = 5, start.month = 3, start.year = 2024;
        start.hour = 8 + i / 3600, start.minute = i / 60 % 60, start.second = i % 60;
        names.push_back(qv::FormatRawRecordingName('0', start, kDevice, i % 30 + 1));
        WriteFile(temp / qv::WithState(names.back(), '3'), audio);
    }

    qvmanager::ManagerOptions options;
    options.dataFolder = data;
    options.lockFolder = root / ".locks";
    qvmanager::NumberSources numbers(data, root / "QVService");
    numbers.Wire(options);
    qvmanager::TForm1 form(options);
    if (auto started = form.FormCreate(); !started) return std::fprintf(stderr, "%s\n", started.error().message.c_str()), 1;

    const auto begin = std::chrono::steady_clock::now();
    for (const std::string& name : names) fs::rename(temp / qv::WithState(name, '3'), temp / name);
    while (HandedOverLeft(temp) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    form.Stop();

    int stored = 0;
    for (const auto& day : fs::directory_iterator(storage / "VoiceData"))
        for (const auto& file : fs::directory_iterator(day)) stored += file.path().extension() == ".wav";
    fs::remove_all(root);
    if (stored != kRecordings) return std::fprintf(stderr, "only %d of %d stored\n", stored, kRecordings), 1;
    std::printf("match wait: %.1f s for %d recordings\n", seconds, kRecordings);
    return 0;
}
