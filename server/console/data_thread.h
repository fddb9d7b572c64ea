// DataThread: the data folder watcher. It follows the DataFolder and tells
// the registered consoles:
//   - a DeviceSlotFile (`ZS`, `ZM`, `ZK`, `ZWN`) written: LineTablePush `h`,
//     the presence and quality of every recorder of the four files (groups ZK,
//     ZM, ZS, ZWN; ZS with its line signal byte), when any recorder is listed;
//   - a DeviceAnswerFile (named by a 15-character DeviceId) written:
//     DevicePush `z` with the device state readers' texts for that recorder
//     (common/device_state.h; an unreadable answer gives their defaults);
//   - the SettingsDataFile `data` or `sql server.ini` written by another
//     program: both taken again (ReloadSettings, LoadSqlServerSettings), as
//     the record manager does.
// The capture service rewrites the slot bytes often (quality, presence): the
// writes that come within kLineTableDelay of the first are answered by one
// push, which reads the files after the delay, so it carries the newest bytes.
//
// How: a FolderWatch (written or renamed into place) queues the change; the
// thread reads the files and pushes. Other names are left alone.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/watch/folder_watch.h"
#include "server/console/push_delivery.h"
#include "server/console/server_worker.h"
#include "server/console/server_locks.h"

namespace qvhttp {

class ServerState;

inline constexpr std::chrono::milliseconds kLineTableDelay{200};

// The slot files' contents, in the order ZS, ZM, ZK, ZWN ("" for a file that
// could not be read).
using SlotFileContents = std::array<std::string, 4>;

// The LineTablePush fields of the four files (after the code); empty when no
// record of any file is in use. Only whole records are read.
std::vector<PushField> LineTableFields(const SlotFileContents& files);

// The DevicePush fields (after the code) for the answer file `deviceId`, by
// its kind letter (character 9): "W"/"1" ZWN and Z1W, "M" ZM4, "S"/"K" ZSX and
// ZKX, read with the device state readers; nullopt for any other letter.
std::optional<std::vector<PushField>> DevicePushFields(const std::filesystem::path& dataFolder,
                                                       const std::string& deviceId);

// True for the names of the four slot files.
bool IsSlotFileName(const std::string& name);

class DataThread final : public ServerWorker {
public:
    explicit DataThread(ServerState& state);
    ~DataThread() override;
    void RequestStop() override;

private:
    void Post(const std::string& name);
    void Run(std::stop_token stop);
    void PushLineTable();
    void PushDeviceState(const std::string& name);

    ServerState& state_;
    RankedMutex mutex_{"DataQueue", LockRank::DataQueue};
    std::condition_variable_any wake_;
    std::optional<std::int64_t> lineTableDue_;  // state_.clock ms
    std::deque<std::string> answers_;
    bool settingsChanged_ = false;
    std::jthread thread_;
    std::unique_ptr<qv::platform::FolderWatch> watch_;
};

}  // namespace qvhttp
