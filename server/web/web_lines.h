// The lines page and the status text with what they read of the server:
// the lines of the ZS, ZM and ZK slot files (common/device_slot_file), the
// busy-line list and WebLineList of the console protocol server, both under
// ServerDataLock.
//
// The lines page registers each of its lines in WebLineList (one entry per
// DeviceId and port, never removed), through which the console server's CTI
// watcher and ThreadScan publish and clear call numbers; the status text
// lists every busy line that has a named entry there, with its number.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "server/web/web_pages.h"

namespace qvhttp {
class ServerState;
}

namespace qvhttp::web {

// Every line of every used record of ZS, ZM and ZK, in this order, file
// order and line order; ports count from 1 per recorder. A slot file that
// cannot be read gives no rows.
std::vector<WebLineRow> ReadWebLineRows(const std::filesystem::path& dataFolder);

// The lines page for `user`, registering its lines in WebLineList.
std::string BuildLinesPage(ServerState& state, std::string_view host, std::string_view user);

// The status text of the busy lines now.
std::string BuildLineStatusText(ServerState& state);

}  // namespace qvhttp::web
