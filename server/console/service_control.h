// The start type of the capture service: whether systemd starts the
// `quorvox.service` unit at boot (the automatic start of the service).
// The general settings save switches it and the login reports it.
//
// How: one small interface; the program's back end runs `systemctl
// is-enabled`, `systemctl enable` or `systemctl disable` on the unit and
// waits for it (at most 30 s). Tests hand the server another implementation,
// or point QV_SYSTEMCTL at a program of their own.
//
// Limits: systemctl needs the rights to change unit links (the service runs
// as root); a failure is returned, never retried.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

namespace qvhttp {

inline constexpr const char* kServiceUnitName = "quorvox.service";

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // True when the service starts at boot; false also when that cannot be told.
    virtual bool StartsAutomatically() = 0;
    // Makes the service start at boot (true) or only on demand (false).
    virtual qv::Status SetStartsAutomatically(bool automatic) = 0;
};

// systemctl at `program` on `unit`.
std::shared_ptr<ServiceControl> SystemctlServiceControl(std::string program, std::string unit = kServiceUnitName);

// The program's back end: systemctl from QV_SYSTEMCTL, else /usr/bin/systemctl.
std::shared_ptr<ServiceControl> ServiceControlFromEnvironment();

}  // namespace qvhttp
