#include "server/console/language_store.h"

#include "server/console/server_state.h"

namespace qvhttp {

void LoadLanguages(ServerState& state) {
    auto table = qv::ReadLanguageTable(state.DataFile(qv::kLanguageDbName));
    if (!table) {
        state.log.Write(" Языки интерфейса не загружены: " + table.error().message);
        return;
    }
    state.languages = std::move(*table);
}

}  // namespace qvhttp
