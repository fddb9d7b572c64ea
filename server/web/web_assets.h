// The web interface's files of `res` as built into the programs (from
// server/web/res): each file's path below `res` ("/"-separated) and bytes.
// qvsetup writes them into a new installation's DataFolder/res and keeps
// every file already there.
#pragma once

#include <span>
#include <string_view>

namespace qv::web_assets {

struct Asset {
    std::string_view path;
    std::string_view bytes;
};

std::span<const Asset> Assets();

}  // namespace qv::web_assets
