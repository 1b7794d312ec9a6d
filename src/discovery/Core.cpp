#include "discovery/Core.h"

namespace pb {

Core::Core(AppState& state, Services& services) : state_(state), services_(services) {}

// Placeholders until the operations land.
OpResult Core::CERCAClick() {
    return OpResult::Completed;
}
OpResult Core::SCARICAClick() {
    return OpResult::Completed;
}
OpResult Core::Azzeradatilocali1Click() {
    return OpResult::Completed;
}
OpResult Core::resetModule(const std::string&) {
    return OpResult::Completed;
}
void Core::LISTAUPDATE2ClickCell(int row, int) {
    state_.selectedRow = row;
}
OpResult Core::LISTAUPDATE2DblClick() {
    return OpResult::Completed;
}

} // namespace pb
