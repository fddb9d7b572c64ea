// The record manager's number sources, owned together and plugged into the
// manager's options: the pending call data lists, the number matcher of the
// movers, and the factories of the device number files import (QVService
// folder) and the billing import.
//
// Use: construct before TForm1, Wire() the options TForm1 is made with;
// destroy after TForm1 (its movers and imports are gone by then).
#pragma once

#include <filesystem>

#include "manager/manager_form.h"
#include "manager/manager_log.h"
#include "manager/numbers/call_matcher.h"
#include "manager/numbers/ip_number_th.h"
#include "manager/numbers/number_lists.h"
#include "manager/numbers/tolvamir_th.h"

namespace qvmanager {

class NumberSources {
public:
    // `serviceFolder`: the capture service's folder, where its event files appear.
    NumberSources(const std::filesystem::path& dataFolder, std::filesystem::path serviceFolder)
        : log_(dataFolder), matcher_(lists_, log_, dataFolder), serviceFolder_(std::move(serviceFolder)) {}

    // Sets the lists, the matcher and the two import factories, unless the options have their own.
    void Wire(ManagerOptions& options) {
        if (!options.numberLists) options.numberLists = &lists_;
        if (!options.hooks.matcher) options.hooks.matcher = &matcher_;
        if (!options.tasks.ipNumbers) options.tasks.ipNumbers = IpNumberTaskFactory(serviceFolder_, lists_, log_);
        if (!options.tasks.billing) options.tasks.billing = BillingTaskFactory(lists_, log_);
    }

    SharedNumberLists& lists() { return lists_; }

private:
    ManagerLog log_;
    SharedNumberLists lists_;
    CallMatcher matcher_;
    std::filesystem::path serviceFolder_;
};

}  // namespace qvmanager
