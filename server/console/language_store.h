// The consoles' interface languages, loaded once at start-up from
// Language.db in the DataFolder (common/language_table.h) and sent unchanged
// to every console that logs in. A store that is missing or cannot be read is
// logged and leaves the languages held before (at start-up: none, and the
// consoles use their built-in texts); a half-read table is never taken.
#pragma once

namespace qvhttp {

class ServerState;

void LoadLanguages(ServerState& state);

}  // namespace qvhttp
