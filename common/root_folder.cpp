#include "common/root_folder.h"

#include "platform/process/process.h"

namespace qv {

std::string RootFolderPathFrom(std::string_view programPath, std::string_view name) {
    const auto lastSlash = programPath.rfind('/');
    if (lastSlash == std::string_view::npos) {
        // A bare program name runs from the current folder; its parent is "..".
        return "../" + std::string(name);
    }
    std::string_view folder = programPath.substr(0, lastSlash);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) {
        // The program sits in "/", which is its own parent.
        return "/" + std::string(name);
    }
    const auto parentEnd = folder.rfind('/');
    if (parentEnd == std::string_view::npos) {
        // A relative folder of one component: its parent is the current folder.
        return std::string(name);
    }
    return std::string(folder.substr(0, parentEnd + 1)) + std::string(name);
}

std::string RootFolderPath(std::string_view name) {
    return RootFolderPathFrom(platform::SelfExePath(), name);
}

}  // namespace qv
