// The long-lived worker threads the settings decide about: the billing
// import, the CTI and D-channel import, the device number files import and
// retention. Each is a BackgroundTask object that runs while it exists; its
// destructor stops and joins its thread. TaskFactories make them; a factory
// that is empty (or returns null) means the task is not part of this build,
// and the loader then simply has nothing running for it.
#pragma once

#include <functional>
#include <memory>

#include "manager/settings.h"

namespace qvmanager {

class SharedNumberLists;

class BackgroundTask {
public:
    virtual ~BackgroundTask() = default;
};

using TaskFactory = std::function<std::unique_ptr<BackgroundTask>(const Settings&)>;

struct TaskFactories {
    TaskFactory billing;     // TolvamirTh: runs while the number source is 1
    TaskFactory cti;         // CtiTh: started by the first successful load, never stopped
    TaskFactory retention;   // DeleteFileTh: runs while days != 0 or quota != 100
    TaskFactory ipNumbers;   // IpNumberTh: started once at start-up
};

}  // namespace qvmanager
