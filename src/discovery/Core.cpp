#include "discovery/Core.h"

#include "discovery/ListActions.h"
#include "discovery/UpdateCheck.h"
#include "install/Installation.h"

#include <exception>
#include <functional>

namespace pb {

namespace {

// The edge of every operation: what escapes it is shown as the handler's
// message box would show it, and the operation counts as ended early.
OpResult runShown(AppState& state, const std::function<OpResult()>& operation) {
    try {
        return operation();
    } catch (const std::exception& e) {
        state.ui.showMessage(e.what());
    } catch (...) {
        state.ui.showMessage("Errore sconosciuto.");
    }
    return OpResult::EndedEarly;
}

} // namespace

Core::Core(AppState& state, Services& services) : state_(state), services_(services) {}

OpResult Core::CERCAClick() {
    OperationGuard guard(state_);
    if (!guard.acquired())
        return OpResult::Busy;
    const OpResult result = runShown(state_, [&] { return runUpdateCheck(state_, services_); });
    // A check that ended early would leave the button off until a later check
    // completes; the operator can start one again at once.
    if (result != OpResult::Completed)
        state_.ui.setButtonEnabled(Button::Cerca, true);
    return result;
}

OpResult Core::SCARICAClick() {
    OperationGuard guard(state_);
    if (!guard.acquired())
        return OpResult::Busy;
    return runShown(state_, [&] { return runInstallation(state_, services_); });
}

OpResult Core::Azzeradatilocali1Click() {
    OperationGuard guard(state_);
    if (!guard.acquired())
        return OpResult::Busy;
    return runShown(state_, [&] { return resetSelectedRow(state_, services_); });
}

OpResult Core::resetModule(const std::string& name) {
    OperationGuard guard(state_);
    if (!guard.acquired())
        return OpResult::Busy;
    return runShown(state_, [&] { return resetLocalData(state_, services_, name); });
}

void Core::LISTAUPDATE2ClickCell(int row, int col) {
    selectCell(state_, row, col);
}

OpResult Core::LISTAUPDATE2DblClick() {
    // The fetch shares the HTTP client and the work folder with the others.
    OperationGuard guard(state_);
    if (!guard.acquired())
        return OpResult::Busy;
    return runShown(state_, [&] { return showDescriptionPage(state_, services_); });
}

} // namespace pb
