#include "server/console/service_control.h"

#include <chrono>
#include <cstdlib>
#include <signal.h>

#include "platform/process/process.h"

namespace qvhttp {

namespace {

using namespace std::chrono_literals;

class Systemctl : public ServiceControl {
public:
    Systemctl(std::string program, std::string unit) : program_(std::move(program)), unit_(std::move(unit)) {}

    bool StartsAutomatically() override {
        auto code = Run("is-enabled");
        return code && *code == 0;
    }

    qv::Status SetStartsAutomatically(bool automatic) override {
        const char* verb = automatic ? "enable" : "disable";
        std::string error;
        auto code = Run(verb, &error);
        if (!code) return qv::Fail(program_ + " " + verb + " " + unit_ + ": " + error);
        if (*code != 0) return qv::Fail(program_ + " " + verb + " " + unit_ + " ended with " + std::to_string(*code));
        return {};
    }

private:
    // The exit code of `systemctl <verb> <unit>`; nullopt when it did not run
    // or did not end in time (it is then killed).
    std::optional<int> Run(const char* verb, std::string* error = nullptr) {
        qv::platform::SpawnOptions options;
        options.args = {"--quiet", verb, unit_};
        options.stdinPath = "/dev/null";
        auto pid = qv::platform::SpawnProcess(program_, options, error);
        if (!pid) return std::nullopt;
        auto status = qv::platform::WaitProcess(*pid, 30s);
        if (!status) {
            qv::platform::TerminateProcess(*pid, SIGKILL);
            qv::platform::WaitProcess(*pid);
            if (error) *error = "no answer within 30 s";
            return std::nullopt;
        }
        if (!status->exited) {
            if (error) *error = "ended by signal " + std::to_string(status->code);
            return std::nullopt;
        }
        return status->code;
    }

    std::string program_;
    std::string unit_;
};

}  // namespace

std::shared_ptr<ServiceControl> SystemctlServiceControl(std::string program, std::string unit) {
    return std::make_shared<Systemctl>(std::move(program), std::move(unit));
}

std::shared_ptr<ServiceControl> ServiceControlFromEnvironment() {
    const char* program = std::getenv("QV_SYSTEMCTL");
    return SystemctlServiceControl(program && *program ? program : "/usr/bin/systemctl");
}

}  // namespace qvhttp
