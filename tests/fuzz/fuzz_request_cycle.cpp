// Feeds whole console requests to the console server's request cycle: the
// input is what a peer sends on one request connection (the command field
// and the fields, any bytes, cut anywhere), written on a loopback connection
// whose other end ServerExecute serves against a ServerState of a scratch
// installation (slot files of every family, a first user with every right,
// the peer registered as that user, so every command gets past the access
// rule to its handler). The peer then closes; ServerExecute must return, and
// afterwards the users list must still hold a first user that is active and
// only non-empty, distinct names.
//
// Each input starts from the same users and registration. Three commands are
// answered by the capture service seconds later by design (ReadDeviceParams
// and WriteDeviceParams wait 3 to 6 s, ReadZsLineValues up to 18 s); their
// inputs are cut after the device field, which they read as every other
// command reads its fields, so the target stays fast. The push port of the
// state is one nothing listens on: result streams and listening fail at their
// connect, as for a console that has gone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <thread>

#include "common/device_slot_file.h"
#include "common/protocol_field.h"
#include "platform/net/connection.h"
#include "server/console/request_cycle.h"
#include "server/console/server_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace std::chrono_literals;

class FixedService : public qv::platform::ServiceControl {
public:
    qv::Result<bool> IsAutostart() override { return automatic_; }
    qv::Status SetAutostart(bool automatic) override {
        automatic_ = automatic;
        return {};
    }

private:
    bool automatic_ = false;
};

struct Installation {
    qv::platform::Listener listener;
    std::unique_ptr<qvhttp::ServerState> state;

    Installation() {
        const auto& root = qvfuzz::Scratch("request_cycle");
        for (const char* folder : {"QVService", "QVManager", "QVManager/TempData", "QVHttpServer", "Storage"})
            std::filesystem::create_directories(root / folder);
        for (auto kind : {qv::SlotFileKind::ZS, qv::SlotFileKind::ZM, qv::SlotFileKind::ZK, qv::SlotFileKind::ZWN})
            qvfuzz::WriteFile(root / "QVManager" / std::string(qv::SlotLayout(kind).fileName), qv::NewSlotFileContent(kind));
        qvhttp::ServerOptions options;
        options.dataFolder = root / "QVManager";
        options.httpFolder = root / "QVHttpServer";
        options.ports = {1, 1};  // nothing listens on port 1
        options.ioTimeout = 2000ms;
        options.push.connectTimeout = 200ms;
        options.push.ackTimeout = 200ms;
        state = std::make_unique<qvhttp::ServerState>(options);
        state->serviceControl = std::make_unique<FixedService>();
        auto listening = qv::platform::Listener::Listen("127.0.0.1", 0);
        qvfuzz::Check(listening.has_value());
        listener = std::move(*listening);
    }

    void Reset() {
        std::lock_guard lock(state->serverDataLock);
        state->settings = qv::SettingsData{};
        state->settings.users = {{"admin", "admin pw", "", "", 1, 1, 1, 1}, {"clerk", "", "201-205", "", 1, 0, 0, 0}};
        state->settings.storageRoot = (qvfuzz::Scratch("request_cycle") / "Storage").string();
        state->settings.databaseInUse = 0;
    }
};

Installation& TheInstallation() {
    static Installation installation;
    return installation;
}

// The users list keeps a first user that is active, and no empty or repeated name.
void CheckUsers(qvhttp::ServerState& state) {
    std::lock_guard lock(state.serverDataLock);
    const auto& users = state.settings.users;
    qvfuzz::Check(!users.empty());
    qvfuzz::Check(users.front().active == 1);
    std::set<std::string> names;
    for (const auto& u : users) {
        qvfuzz::Check(!u.name.empty());
        qvfuzz::Check(names.insert(u.name).second);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Installation& installation = TheInstallation();
    qvhttp::ServerState& state = *installation.state;
    installation.Reset();
    (void)state.registry.RegisterConsole("127.0.0.1", "admin");

    std::string request(reinterpret_cast<const char*>(data), size);
    // The command is the first character of the decoded field, as the cycle takes it.
    const std::string command = qv::FieldText(std::string_view(request).substr(0, qvhttp::kCommandFieldWidth));
    if (!command.empty() && (command[0] == 'x' || command[0] == 'y' || command[0] == 'p'))
        request.resize(std::min<std::size_t>(request.size(), qvhttp::kCommandFieldWidth + 30 - 1));

    auto client = qv::platform::Connection::Connect("127.0.0.1", installation.listener.port(), 2000ms);
    qvfuzz::Check(client.has_value());
    auto served = installation.listener.Accept();
    qvfuzz::Check(served.has_value());
    std::thread server([&] { qvhttp::ServerExecute(state, *served); });
    (void)client->SetTimeouts(2000ms, 2000ms);
    (void)client->WriteAll(request);  // the server may close before it has read it all
    client->Shutdown();
    server.join();
    served->Close();
    CheckUsers(state);
    return 0;
}
