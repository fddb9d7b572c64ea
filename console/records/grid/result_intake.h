// Reading one records query result from its push connection, after the code
// field: the bytes are fed to a RecordsResultParser as they arrive, each read
// waiting at most `idle` (a server that stops sending ends the result as
// failed), and what the parser saw besides rows (progress values, the row
// counts the caption shows) is handed to `seen` as it comes.
//
// Runs on the connection's thread; `seen` runs there too (post from it).
// The whole result, or why there is none: the connection ended or went
// silent before the last field, or the bytes are not a sound result.
#pragma once

#include <chrono>
#include <functional>

#include "console/records/grid/result_rows.h"
#include "platform/net/connection.h"
#include "platform/result.h"

namespace qvconsole {

qv::Result<RecordsResult> ReadRecordsResult(qv::platform::Connection& connection, std::chrono::milliseconds idle,
                                            const std::function<void(const RecordsResultParser::Events&)>& seen);

}  // namespace qvconsole
