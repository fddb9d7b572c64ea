// Where the programs find each other: every program lives in its own folder
// of one installation root (QVService/, QVManager/, QVHttpServer/), and finds
// a sibling as "parent of my own folder" + "/" + name. The path is computed
// anew at each call from the running program's resolved path.
//
// Limits: POSIX paths only; the name is appended as given (it may hold further
// components, "QVManager/restart"); nothing is checked on disk.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Folder names of an installation root.
inline constexpr std::string_view kServiceFolderName = "QVService";
inline constexpr std::string_view kDataFolderName = "QVManager";  // the DataFolder
inline constexpr std::string_view kHttpFolderName = "QVHttpServer";
inline constexpr std::string_view kTempDataFolderName = "TempData";  // inside the DataFolder

// Pure core of RootFolderPath: the folder of `programPath` (the path without
// its last component and without trailing slashes), cut after its last '/',
// followed by `name`. Edge rules:
//   "/opt/q/QVService/qvservice", "QVManager" -> "/opt/q/QVManager"
//   "/QVService/qvservice"                    -> "/QVManager"
//   "/qvservice" (program in the root folder) -> "/QVManager" (the root is its own parent)
//   "QVService/qvservice" (relative folder without '/') -> "QVManager" (its parent is the current folder)
//   "qvservice" (no folder at all)            -> "../QVManager"
std::string RootFolderPathFrom(std::string_view programPath, std::string_view name);

// RootFolderPathFrom applied to the running program (platform::SelfExePath).
std::string RootFolderPath(std::string_view name);

}  // namespace qv
