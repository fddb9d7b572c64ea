// What the ZM and ZM4 reader fixtures share: the recordings handed over into
// TempData (8-bit PCM, each header checked against its file) and the event
// files of a folder in the order they were written.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/wav_header.h"
#include "service/capture/recording/hand_over.h"
#include "tests/service/readers/e1_fixture.h"
#include "tests/support/install_root.h"

namespace qvservice::readers::test {

struct AnalogueRecording {
    int line = 0;
    std::string name;
    Bytes audio;
};

struct EventFile {
    std::string name;
    std::string content;
};

// Handed-over recordings in name order; each header must match its file.
inline std::vector<AnalogueRecording> HandedOverPcmRecordings(recording::RenFileThread& handOver,
                                                              const std::filesystem::path& tempData) {
    EXPECT_TRUE(handOver.Drain(std::chrono::seconds(20)));
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(tempData)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<AnalogueRecording> out;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        EXPECT_EQ(name[0], '0') << name << " not handed over";
        const std::string bytes = qv::test::ReadFileBytes(path);
        EXPECT_GE(bytes.size(), qv::kPcmWavHeaderSize);
        const auto header = qv::PcmWavHeader(static_cast<std::uint32_t>(bytes.size() - qv::kPcmWavHeaderSize));
        EXPECT_EQ(bytes.substr(0, qv::kPcmWavHeaderSize), std::string(header.begin(), header.end())) << name;
        out.push_back({std::stoi(name.substr(name.rfind(" - ") + 3)), name,
                       Bytes(bytes.begin() + qv::kPcmWavHeaderSize, bytes.end())});
    }
    return out;
}

// Files of a folder whose names start with `prefix` (kind, DeviceId, line
// digit), in the order they were written. The counters after the prefix are
// shared by every reader of the process and wrap from 99 to 0; a test writes
// far fewer than 100 files of a kind, so the widest gap between the
// counters found is where they wrapped.
inline std::vector<EventFile> EventFilesInWrittenOrder(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::pair<int, EventFile>> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        found.push_back({std::stoi(name.substr(24)), {name, qv::test::ReadFileBytes(e.path())}});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t first = 0;
    int widest = -1;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const int before = found[(i + found.size() - 1) % found.size()].first;
        const int gap = (found[i].first - before + 100) % 100;
        if (gap > widest) {
            widest = gap;
            first = i;
        }
    }
    std::rotate(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(first), found.end());
    std::vector<EventFile> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

}  // namespace qvservice::readers::test
