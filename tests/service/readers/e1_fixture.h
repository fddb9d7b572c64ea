// Shared set-up of the E1 reader tests: a DataFolder with a ZS DeviceSlotFile
// whose record 0 belongs to the device under test, a manual clock, the
// hand-over thread, a scripted FTDI device and a device host, and helpers
// that read the handed-over recordings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "common/wav_header.h"
#include "platform/clock/clock.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/recording/device_loss.h"
#include "service/capture/recording/hand_over.h"
#include "service/capture/scan/reader_factory.h"
#include "tests/support/install_root.h"
#include "tests/support/temp_folder.h"

namespace qvservice::readers::test {

namespace fs = std::filesystem;
namespace ftdi = qv::platform::ftdi;
using Bytes = std::vector<std::uint8_t>;

// A device whose received bytes are a script: Read takes what is queued (at
// most the size asked), then, with nothing left, reports the end status (Ok
// with 0 bytes, or IoError once the device is "unplugged"). Scripted read
// results, when given, come first, one per read: their status, byte count
// (the bytes numbered from 1) and lost bytes as they stand.
class ScriptedDevice final : public ftdi::FtdiDevice {
public:
    std::deque<std::uint8_t> rx;
    std::deque<ftdi::ReadResult> results;
    std::vector<Bytes> writes;
    std::function<void(ScriptedDevice&, const Bytes&)> onWrite;
    ftdi::FtStatus endStatus = ftdi::FtStatus::IoError;
    std::vector<std::size_t> readSizes;  // sizes the reader asked for
    bool closed = false;
    int resets = 0;

    void Queue(const Bytes& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }

    ftdi::FtStatus SetBaudRate(std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetDataCharacteristics(ftdi::WordLength, ftdi::StopBits, ftdi::Parity) override {
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus SetUsbParameters(std::uint32_t, std::uint32_t) override { return ftdi::FtStatus::Ok; }
    ftdi::ReadResult Read(std::span<std::uint8_t> buffer) override {
        readSizes.push_back(buffer.size());
        if (!results.empty()) {
            const ftdi::ReadResult r = results.front();
            results.pop_front();
            for (std::size_t i = 0; i < std::min(r.bytes, buffer.size()); ++i) buffer[i] = static_cast<std::uint8_t>(i + 1);
            return r;
        }
        const std::size_t n = std::min(buffer.size(), rx.size());
        std::copy_n(rx.begin(), n, buffer.begin());
        rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(n));
        if (n == 0) return {endStatus, 0, 0};
        return {ftdi::FtStatus::Ok, n, 0};
    }
    ftdi::WriteResult Write(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        if (onWrite) onWrite(*this, writes.back());
        return {ftdi::FtStatus::Ok, bytes.size()};
    }
    ftdi::FtStatus ResetDevice() override {
        ++resets;
        return ftdi::FtStatus::Ok;
    }
    ftdi::FtStatus Purge(bool, bool) override { return ftdi::FtStatus::Ok; }
    ftdi::FtStatus Close() override {
        closed = true;
        return ftdi::FtStatus::Ok;
    }
    const std::string& serial() const override { return serial_; }

private:
    std::string serial_ = "scripted";
};

class NoHost final : public recording::DeviceHost {
public:
    bool IsAttached(std::string_view) override { return false; }
    bool NewerReaderRuns(std::string_view, std::uint64_t) override { return false; }
    bool TakeRestartTicket(std::string_view) override { return false; }
    void SetUsbPortState(std::string_view, int) override {}
};

class E1Test : public ::testing::Test {
protected:
    explicit E1Test(std::string deviceId = "KOLVEN_ZS000001") : deviceId_(std::move(deviceId)) {}

    void SetUp() override {
        fs::create_directories(DataFolder() / "TempData");
        fs::create_directories(ServiceFolder());
        qv::test::WriteFileBytes(DataFolder() / "ZS", qv::NewSlotFileContent(qv::SlotFileKind::ZS));
        WriteSlot([&](qv::DeviceSlotFile& f) {
            ASSERT_TRUE(f.WriteText(0, qv::SlotField::DeviceId, 0, deviceId_));
            ASSERT_TRUE(f.WriteText(1, qv::SlotField::DeviceId, 0, "KOLVEN_ZS999999"));
        });
        context_.deviceId = deviceId_;
        context_.kind = deviceId_.size() > 10 && deviceId_[10] == 'X' ? qv::DeviceKind::ZSX : qv::DeviceKind::ZS;
        context_.dataFolder = DataFolder();
        context_.httpFolder = root_.path() / "QVHttpServer";
        context_.serviceFolder = ServiceFolder();
        context_.slot = 0;
        context_.clock = &clock_;
        context_.handOver = &handOver_;
        context_.host = &host_;
    }

    fs::path DataFolder() const { return root_.path() / "QVManager"; }
    fs::path ServiceFolder() const { return root_.path() / "QVService"; }
    fs::path TempData() const { return DataFolder() / "TempData"; }

    void WriteSlot(const std::function<void(qv::DeviceSlotFile&)>& change) {
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Update);
        ASSERT_TRUE(f) << f.error().message;
        change(*f);
    }
    std::uint8_t SlotByte(qv::SlotField field, std::uint32_t record = 0) {
        auto f = qv::DeviceSlotFile::Open(DataFolder(), qv::SlotFileKind::ZS, qv::DeviceSlotFile::Access::Read);
        return f ? f->ReadByte(record, field).value_or(0) : 0;
    }
    // Names lines (1-based) and stores the idle pattern.
    void Configure(std::initializer_list<int> lines, std::uint8_t idle1 = 0x54, std::uint8_t idle2 = 0x54) {
        WriteSlot([&](qv::DeviceSlotFile& f) {
            for (int line : lines)
                ASSERT_TRUE(f.WriteText(0, qv::SlotField::LineName, static_cast<std::uint32_t>(line - 1),
                                        "Line " + std::to_string(line)));
            ASSERT_TRUE(f.WriteByte(0, qv::SlotField::IdleByte1, 0, idle1));
            ASSERT_TRUE(f.WriteByte(0, qv::SlotField::IdleByte2, 0, idle2));
        });
    }

    // Handed-over recordings by line: the audio after the header, in hand-over order.
    std::map<int, std::vector<Bytes>> Recordings() {
        EXPECT_TRUE(handOver_.Drain(std::chrono::seconds(20)));
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(TempData())) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::map<int, std::vector<Bytes>> byLine;
        for (const auto& path : files) {
            const std::string name = path.filename().string();
            EXPECT_EQ(name[0], '0') << name << " not handed over";
            const std::string bytes = qv::test::ReadFileBytes(path);
            EXPECT_GE(bytes.size(), qv::kAlawWavHeaderSize);
            const auto header = qv::AlawWavHeader(static_cast<std::uint32_t>(bytes.size() - qv::kAlawWavHeaderSize));
            EXPECT_EQ(bytes.substr(0, qv::kAlawWavHeaderSize), std::string(header.begin(), header.end())) << name;
            const int line = std::stoi(name.substr(name.rfind(" - ") + 3));
            byLine[line].emplace_back(bytes.begin() + qv::kAlawWavHeaderSize, bytes.end());
        }
        return byLine;
    }
    std::string Log() { return qv::test::ReadFileBytes(DataFolder() / "QVService.log"); }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    std::string deviceId_;
    qv::test::TempFolder root_{"qv-e1"};
    qv::platform::ManualClock clock_{qv::platform::ManualClock::SleepMode::Advances, 0, 1710666900};
    recording::RenFileThread handOver_;
    NoHost host_;
    ReaderContext context_;
};

}  // namespace qvservice::readers::test
