// What the ZM and ZM4 reader benchmarks share: a temporary installation with
// the recorder in record 0 of the ZM slot file, and the best of several runs
// of a reader over a recorded stream on a manual clock, each on empty
// folders, its recordings handed over before the run's time is taken.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>

#include "common/device_slot_file.h"
#include "platform/clock/clock.h"
#include "platform/fs/file_ops.h"
#include "platform/process/process.h"
#include "service/capture/recording/hand_over.h"
#include "service/capture/scan/reader_factory.h"

namespace qvbench {

namespace fs = std::filesystem;

struct AnalogueInstall {
    fs::path root, data;
};

// A fresh installation under the temporary folder for `deviceId`; its ZM
// slot file holds the recorder in record 0.
inline AnalogueInstall MakeAnalogueInstall(const std::string& name, const std::string& deviceId) {
    AnalogueInstall in;
    in.root = fs::temp_directory_path() / ("qv-bench-" + name + "-" + std::to_string(qv::platform::CurrentProcessId()));
    in.data = in.root / "QVManager";
    fs::create_directories(in.data / "TempData");
    fs::create_directories(in.root / "QVHttpServer");
    fs::create_directories(in.root / "QVService");
    (void)qv::platform::WriteFileAtomically(in.data / "ZM", qv::NewSlotFileContent(qv::SlotFileKind::ZM));
    if (auto f = qv::DeviceSlotFile::Open(in.data, qv::SlotFileKind::ZM, qv::DeviceSlotFile::Access::Update))
        (void)f->WriteText(0, qv::SlotField::DeviceId, 0, deviceId);
    return in;
}

struct BestRun {
    double seconds = 1e9;        // the fastest run
    std::size_t recordings = 0;  // handed over into TempData by the last run
    std::size_t eventFiles = 0;  // written into QVHttpServer by the last run
};

// `runs` runs: `make(context)` builds the reader, `feed(reader, clock)` gives
// it the stream; the time runs from the first byte to the last hand-over.
template <class Make, class Feed>
BestRun BestOfRuns(const AnalogueInstall& in, const std::string& deviceId, qv::DeviceKind kind, int runs, Make make,
                   Feed feed) {
    BestRun result;
    for (int run = 0; run < runs; ++run) {
        for (const fs::path& folder : {in.data / "TempData", in.root / "QVHttpServer", in.root / "QVService"})
            for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
        qv::platform::ManualClock clock;
        qvservice::recording::RenFileThread handOver;
        qvservice::ReaderContext context;
        context.deviceId = deviceId;
        context.kind = kind;
        context.dataFolder = in.data;
        context.httpFolder = in.root / "QVHttpServer";
        context.serviceFolder = in.root / "QVService";
        context.slot = 0;
        context.clock = &clock;
        context.handOver = &handOver;
        auto reader = make(context);
        const auto start = std::chrono::steady_clock::now();
        feed(*reader, clock);
        reader.reset();
        handOver.Drain(std::chrono::seconds(10));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.seconds = std::min(result.seconds, took);
        result.recordings = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(in.data / "TempData"), fs::directory_iterator()));
        result.eventFiles = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(in.root / "QVHttpServer"), fs::directory_iterator()));
    }
    return result;
}

}  // namespace qvbench
