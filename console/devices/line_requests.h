// The bytes of the line table's requests and the rules for line names.
//
//   o SaveLineNames: "o" (2), then four groups in the order ZWN and Z1W,
//     ZK and ZKX, ZS and ZSX, ZM and ZM4: the number of recorders (10), their
//     DeviceIds (30 each), then the names of the group (30 each), recorder
//     by recorder: 40 per ZWN or Z1W recorder, 8 per ZK, 30 per ZS, 4 per
//     ZM; a recorder with fewer rows (a Z1W has one) gets empty names after
//     its own, one with more sends only as many as the server reads.
//   l StartListening: "l" (2), the line key (30): the DeviceId followed by
//     the port, a ZK's port 1..8 written as its pair and channel "11".."42".
//   s StopListening: "s" (2); the server answers one byte.
//
// Line names are kept as the server stores them: trimmed and cut to 16
// characters, and only in characters Windows-1251 has, without the ones a
// file name cannot hold (they become parts of recording file names).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/records/line_table.h"
#include "console/records/actions/record_requests.h"

namespace qvconsole {

inline constexpr std::size_t kLineNameLength = 16;

// The name as it is stored: trimmed, at most 16 characters (UTF-8 text).
std::string StoredLineName(std::string_view typed);

// Why a typed name cannot be stored, or nullopt when it can.
std::optional<std::string> LineNameProblem(std::string_view typed);

// The first row, other than `row`, whose stored name equals `name`'s stored
// form; empty names never clash.
std::optional<int> DuplicateNameRow(const LineTable& lines, int row, std::string_view name);

// The whole "o" request. Recorders in `leftOut` (their names are not known
// yet) are not sent.
std::string SaveLineNamesRequest(const LineTable& lines, const std::set<std::string>& leftOut);

// The line key of a row, and the whole "l" request: the record actions'
// StartListeningRequest of that key (their StopListeningRequest is "s").
std::string ListeningKey(std::string_view deviceId, std::string_view port);
std::string StartListeningRequest(std::string_view deviceId, std::string_view port);

// The ConsoleProtocol group of a recorder kind letter (1 to 4), 0 for an
// unknown letter.
int NameGroupOf(std::string_view deviceId);

// Spreads a width change over the five columns one pixel at a time, going
// on where the last change stopped; the header edges follow.
struct WidthSpread {
    std::vector<int> widths;  // five columns
    int next = 0;             // the column that takes the next pixel
    int lastWidth = 0;

    void Apply(int newWidth);
};

}  // namespace qvconsole
