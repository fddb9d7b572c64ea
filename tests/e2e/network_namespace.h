// A network namespace of a test's own (only its loopback adapter, up),
// removed when the object goes; commands run inside it through
// "ip netns exec".
#pragma once


#include <cstdlib>
#include <string>
#include "platform/process/process.h"

namespace qv::test {

// Runs `command` through the shell, its output discarded; true on exit 0.
inline bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class Namespace {
public:
    explicit Namespace(const std::string& tag) : name_("qv-" + tag + "-" + std::to_string(qv::platform::CurrentProcessId())) {
        ok_ = Shell("ip netns add " + name_) && Shell("ip netns exec " + name_ + " ip link set lo up");
    }
    ~Namespace() { Shell("ip netns del " + name_); }
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    std::string Exec(const std::string& command) const { return "ip netns exec " + name_ + " " + command; }

private:
    std::string name_;
    bool ok_ = false;
};

}  // namespace qv::test
