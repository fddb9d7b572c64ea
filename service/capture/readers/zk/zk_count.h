// count.txt: the idle step and the active step of ZK call detection, in
// the DataFolder, as text "IDLE ACTIVE" (at most 19 characters, no line end
// needed). Read by each ZK reader at its start and by each ZKX line
// processor when it is made.
//
// Parsing: the first blank at positions 1 .. length-1 (1-based; a blank in
// the last position does not count) splits the text; the trimmed text before
// it is the idle step, the trimmed text after it the active step. Without
// such a blank both steps are 0, and no call is ever detected. A field that
// is not a decimal integer also gives 0 and 0. A step outside 0..65535 is
// clamped to that range (so the counters cannot overflow) and reported.
//
// Loading: a missing file is created holding "4 2000" (if it cannot be
// created, "4 2000" is used all the same); a file that exists but cannot be
// read counts as empty text (steps 0 and 0).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "service/capture/readers/zk/zk_detection.h"

namespace qvservice::readers {

inline constexpr std::string_view kZkCountFileName = "count.txt";
inline constexpr std::string_view kZkDefaultCountText = "4 2000";

struct ZkCountParse {
    ZkSteps steps;
    bool blankFound = false;
    bool integers = false;  // both fields are decimal integers
    bool clamped = false;   // a step was outside 0..65535
};

ZkCountParse ParseZkCountText(std::string_view text);

// Reads (or creates) DataFolder/count.txt; `log` gets one line when the
// file's steps were clamped, were not integers, or it could not be
// created or read.
ZkSteps LoadZkSteps(const std::filesystem::path& dataFolder, const std::function<void(const std::string&)>& log);

}  // namespace qvservice::readers
