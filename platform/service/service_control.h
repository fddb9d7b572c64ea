// The start type of QVService: whether the service manager starts it with the
// system. On Linux the capture service is the systemd unit quorvox.service,
// and "starts automatically" means `systemctl is-enabled` says "enabled";
// `systemctl enable` / `disable` switch it.
//
// ServiceControl is the interface the server uses; SystemctlServiceControl
// runs the systemctl program (its path is given, so tests put a stand-in
// program in its place). The query waits at most a few seconds for the
// program; one that hangs is killed and the query fails.
#pragma once

#include <chrono>
#include <string>

#include "platform/result.h"

namespace qv::platform {

inline constexpr std::string_view kCaptureServiceUnit = "quorvox.service";
inline constexpr std::string_view kSystemctlProgram = "/usr/bin/systemctl";

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // True when the service starts with the system; an error when the
    // service manager cannot be asked.
    virtual Result<bool> IsAutostart() = 0;
    // Makes the service start with the system (true) or only on demand.
    virtual Status SetAutostart(bool automatic) = 0;
};

class SystemctlServiceControl : public ServiceControl {
public:
    explicit SystemctlServiceControl(std::string program = std::string(kSystemctlProgram),
                                     std::string unit = std::string(kCaptureServiceUnit),
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // `systemctl is-enabled <unit>`: true when its first output line is
    // "enabled" (a unit that is disabled, static, masked or unknown is not
    // started automatically).
    Result<bool> IsAutostart() override;
    // `systemctl enable|disable <unit>`: done when it exits with 0.
    Status SetAutostart(bool automatic) override;

private:
    std::string program_;
    std::string unit_;
    std::chrono::milliseconds timeout_;
};

}  // namespace qv::platform
