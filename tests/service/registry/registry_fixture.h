// Shared set-up of the registry and control-file tests: a TForm1 (not
// started) with its folders in a temporary installation, a manual clock for
// the registry, and test-only network processors and announcement senders
// that record what reached them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "platform/clock/clock.h"
#include "service/capture/registry/network_registry.h"
#include "service/capture/service_form.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::registry::test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// What a test processor saw; shared so a test can read it after the
// registry took the processor.
struct ProcessorTrace {
    std::mutex mutex;
    std::vector<std::size_t> payloadSizes;
    std::vector<std::uint8_t> firstBytes;  // payload byte 0 of each frame
    int finishes = 0;
    std::atomic<bool> overlapped{false};  // one processor entered by two threads at once
};

class TraceProcessor final : public readers::NetworkLineProcessor {
public:
    explicit TraceProcessor(ProcessorTrace& trace) : trace_(trace) {}
    void FeedFrame(std::span<const std::uint8_t> payload) override {
        Enter();
        {
            std::lock_guard lock(trace_.mutex);
            trace_.payloadSizes.push_back(payload.size());
            trace_.firstBytes.push_back(payload.empty() ? 0 : payload[0]);
        }
        Leave();
    }
    void FinishAll() override {
        Enter();
        {
            std::lock_guard lock(trace_.mutex);
            ++trace_.finishes;
        }
        Leave();
    }

private:
    void Enter() {
        if (inside_.fetch_add(1) != 0) trace_.overlapped = true;
    }
    void Leave() { inside_.fetch_sub(1); }
    ProcessorTrace& trace_;
    std::atomic<int> inside_{0};
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(DataFolder() / "TempData");
        fs::create_directories(ServiceFolder());
        fs::create_directories(root_.path() / "QVHttpServer");
        form_.DataFolder = DataFolder().string();
        form_.HttpFolder = (root_.path() / "QVHttpServer").string();
        form_.ServiceFolder = ServiceFolder().string();
        form_.Network.Registry.SetClock(&clock_);
    }

    fs::path DataFolder() const { return root_.path() / "QVManager"; }
    fs::path ServiceFolder() const { return root_.path() / "QVService"; }
    std::string Log() const { return qv::test::ReadFileBytes(DataFolder() / "QVService.log"); }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // Registers a trace processor for `kind`, with the kind's minimum frame size.
    ProcessorTrace& TraceKind(qv::DeviceKind kind, std::size_t minFrameBytes) {
        traces_.push_back(std::make_unique<ProcessorTrace>());
        ProcessorTrace& trace = *traces_.back();
        form_.Network.Registry.ProcessorKinds().Register(
            kind, {minFrameBytes, [&trace](const readers::NetworkProcessorSettings&) {
                       return std::unique_ptr<readers::NetworkLineProcessor>(std::make_unique<TraceProcessor>(trace));
                   }});
        return trace;
    }

    qv::test::TempFolder root_{"qv-registry"};
    qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Advances, 100000, 1710666900};
    std::vector<std::unique_ptr<ProcessorTrace>> traces_;  // outlive the form's processors
    TForm1 form_;
};

}  // namespace qvservice::registry::test
