// A running console server (TForm1 with the program's start-up hooks) on a
// fresh installation folder, with helpers to register consoles, write the
// recordings and event files the other programs write, and talk to the
// server as a console does.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/device_slot_file.h"
#include "common/protocol_field.h"
#include "common/raw_recording_name.h"
#include "common/settings_data_file.h"
#include "platform/fs/file_ops.h"
#include "server/console/push_delivery.h"
#include "server/console/server_form.h"
#include "tests/server/server_fixture.h"

namespace qvhttp::test {

using qv::test::ReadFileBytes;
using qv::test::WaitUntil;
using qv::test::WriteFileBytes;

// A console's push port that also takes live audio: pushes are read by their
// layout and acknowledged; a ListenAudioPush connection ("e") is kept for the
// test to read.
class ListeningConsole {
public:
    ListeningConsole(const std::string& address, std::uint16_t port) {
        auto listener = qv::platform::Listener::Listen(address, port);
        if (!listener) throw std::runtime_error(listener.error().message);
        listener_ = std::move(*listener);
        thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    ~ListeningConsole() {
        thread_.request_stop();
        listener_.Shutdown();
    }

    // The next ListenAudioPush connection (after its "e").
    std::optional<qv::platform::Connection> NextStream(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [&] { return !streams_.empty(); })) return std::nullopt;
        auto c = std::move(streams_.front());
        streams_.erase(streams_.begin());
        return c;
    }

private:
    void Run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            auto c = listener_.Accept();
            if (!c) return;
            (void)c->SetTimeouts(5s, 5s);
            std::string code(2, '\0');
            if (!c->ReadExact(code)) continue;
            if (code[0] == 'e') {
                std::lock_guard lock(mutex_);
                streams_.push_back(std::move(*c));
                arrived_.notify_all();
                continue;
            }
            const PushLayout& layout = PushLayoutOf(static_cast<PushCode>(code[0]));
            std::size_t size = 0;
            for (std::size_t w : layout.widths) size += w;
            std::string body(size, '\0');
            if (size && !c->ReadExact(body)) continue;
            if (layout.acknowledged) (void)c->WriteAll("1");
        }
    }

    qv::platform::Listener listener_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<qv::platform::Connection> streams_;
    std::jthread thread_;
};

class LiveEventsTest : public ServerStateTest {
protected:
    void SetUp() override {
        fs::create_directories(TempData());
        for (auto kind : {qv::SlotFileKind::ZS, qv::SlotFileKind::ZM, qv::SlotFileKind::ZK, qv::SlotFileKind::ZWN})
            WriteFileBytes(DataFolder() / std::string(qv::SlotLayout(kind).fileName), qv::NewSlotFileContent(kind));
        settings_.users = {{"admin", "", "", "", 1, 1, 1, 1}};
    }
    void TearDown() override { form_.reset(); }

    fs::path TempData() const { return DataFolder() / "TempData"; }
    fs::path HttpFolder() const { return folder_ / "QVHttpServer"; }

    // Consoles registered as after a restart of the modules (`ondata` + `restart`).
    void Register(const std::vector<ConsoleEntry>& consoles) {
        WriteFileBytes(DataFolder() / "ondata", EncodeOnlineConsoleList(consoles));
        WriteFileBytes(DataFolder() / "restart", "");
    }
    void Start() {
        ASSERT_TRUE(qv::WriteSettingsDataFile(DataFolder() / "data", settings_));
        form_ = std::make_unique<TForm1>(Options(), DefaultStartupHooks());
        ASSERT_TRUE(form_->Listen());
        form_->FormCreate();
        form_->Serve();
    }
    ServerState& Server() { return form_->state(); }

    static std::string Name(char state, int second, const std::string& id, int line) {
        return qv::FormatRawRecordingName(state, {5, 3, 2024, 10, 20, second}, id, line);
    }
    static void Append(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << bytes;
    }
    // A file written whole under a temporary name and renamed into place.
    static void WriteAtomically(const fs::path& path, const std::string& bytes) {
        ASSERT_TRUE(qv::platform::WriteFileAtomically(path, bytes));
    }

    std::vector<RecordingLine> OnlineLines() {
        auto lock = Take(Server().serverDataLock);
        return Server().onlineLines;
    }
    bool Busy(const std::string& id, int line) {
        for (const RecordingLine& l : OnlineLines())
            if (l.deviceId == id && l.line == line) return true;
        return false;
    }

    // A request from `from`: the command field, then `fields`.
    qv::platform::Connection Request(const std::string& from, char command, const std::string& fields = "") {
        auto c = qv::test::ConnectFrom(from, requestPort());
        EXPECT_TRUE(c.WriteAll(std::string(1, command) + std::string(1, '\0') + fields));
        return c;
    }

    static std::string F(const std::string& text, std::size_t width) { return qv::FieldBytes(text, width); }

    qv::SettingsData settings_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace qvhttp::test
