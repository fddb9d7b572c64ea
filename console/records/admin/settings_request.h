// SaveGeneralSettings (b) as the console sends it: the 2-byte command field
// and 35 ProtocolFields in the order the server reads them, built from the
// settings page's values.
//
// Rules of the page's fields: the storage root, database folder, hidden
// numbers, billing folder and the two rule lists are trimmed; an empty rule
// list travels as ";"; with number source 1 (the billing database) a
// trailing "/" or "\" of the billing folder is dropped; a number source
// outside 0..3 (none of the page's choices) travels as "0"; the
// synchronisation side is the meaning of the side chosen ("0" CO, "1" EXT).
#pragma once

#include <string>
#include <string_view>

#include "console/records/admin/general_settings.h"

namespace qvconsole::admin {

// `syncDevice` is the text of the device box, `syncSide` the side chosen.
std::string SaveGeneralSettingsRequest(const ConsoleGeneralSettings& settings, std::string_view syncDevice,
                                       Side syncSide);

// The billing folder as field 14 carries it.
std::string BillingFolderField(std::string_view folder, int numberSource);

}  // namespace qvconsole::admin
