// Scripts of the stand-in CTI helper qvcti (format in docs/simulator.md):
// timed PBX call events, one a line,
//
//   at T cal PARTY CALLID NUMBER OTHER
//   at T changedat PARTY OLD NEW
//   at T del PARTY CALLID
//   at T sta PARTY
//
// T is seconds from the start (non-negative, non-decreasing). '#' starts a
// comment; blank lines are skipped. A field that should be empty is written
// as "-". Parsing checks everything up front; an error names the file, the
// line and the field.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/cti_event_file.h"
#include "platform/result.h"

namespace qvcti {

struct CtiScriptEvent {
    double time = 0;
    qv::CtiEventKind kind = qv::CtiEventKind::Call;
    qv::CtiEventFields fields;  // as the event file holds them
    std::string where;          // "file:line"
};

// `name` is used in messages.
qv::Result<std::vector<CtiScriptEvent>> ParseCtiScript(const std::string& text, const std::string& name);
qv::Result<std::vector<CtiScriptEvent>> LoadCtiScript(const std::filesystem::path& path);

}  // namespace qvcti
