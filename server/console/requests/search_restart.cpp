// Two requests that only leave files for the other programs:
//
//   3 SearchNetworkRecorders  "stopreaKOLVEN_Z1W00000" (one byte 01) in the
//                             capture service's folder: the service searches
//                             the network for Z1W recorders; the results
//                             reach the consoles later as device pushes.
//   5 RestartModules          "restart11111" (one byte 01) in the server's own
//                             folder and an empty "restart" in the DataFolder,
//                             read by the programs at their next start.
//
// Both need the settings right (command_table.cpp): they change what the
// recorders and programs do. Neither reads a field nor replies.
#include "server/console/console_registry.h"
#include "server/console/requests/device_request.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

constexpr std::string_view kSearchControlName = "stopreaKOLVEN_Z1W00000";
constexpr std::string_view kRestartMarkName = "restart11111";

qv::Status Leave(RequestContext& request, const std::filesystem::path& file, std::string_view bytes) {
    auto written = WriteWholeFile(file, bytes);
    if (!written) request.state.log.Write(" Файл " + file.string() + " не записан: " + written.error().message);
    return {};
}

}  // namespace

qv::Status SearchNetworkRecorders(RequestContext& request) {
    return Leave(request, ServiceFolder(request.state) / kSearchControlName, "\x01");
}

qv::Status RestartModules(RequestContext& request) {
    (void)Leave(request, request.state.httpFolder / kRestartMarkName, "\x01");
    return Leave(request, request.state.dataFolder / kRestartFlagName, "");
}

}  // namespace qvhttp
