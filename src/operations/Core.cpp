#include "operations/Core.h"

#include "discovery/ListActions.h"
#include "discovery/UpdateCheck.h"
#include "install/Installation.h"

#include <exception>
#include <functional>

namespace pb {

namespace {

// The edge of every operation: what escapes it is shown as a message box, and
// the operation counts as ended early.
OpResult runShown(AppState& state, const std::function<OpResult()>& operation) {
    try {
        return operation();
    } catch (const std::exception& e) {
        state.ui.showError(e.what());
    } catch (...) {
        state.ui.showError("Errore sconosciuto.");
    }
    return OpResult::EndedEarly;
}

// Runs operation unless another one runs.
OpResult exclusive(AppState& state, const std::function<OpResult()>& operation) {
    OperationGuard guard(state);
    if (!guard.acquired())
        return OpResult::Busy;
    return runShown(state, operation);
}

} // namespace

Core::Core(AppState& state, Services& services) : state_(state), services_(services) {}

OpResult Core::checkForUpdates() {
    OperationGuard guard(state_);
    if (!guard.acquired())
        return OpResult::Busy;
    const OpResult result = runShown(state_, [&] { return runUpdateCheck(state_, services_); });
    // A check that ended early would leave the button off until a later check
    // completes; the operator can start one again at once.
    if (result != OpResult::Completed)
        state_.ui.setButtonEnabled(Button::Check, true);
    return result;
}

OpResult Core::install(const std::string& name) {
    return exclusive(state_, [&] { return runInstallation(state_, services_, name); });
}

OpResult Core::resetLocalData(const std::string& name) {
    return exclusive(state_, [&] { return pb::resetLocalData(state_, services_, name); });
}

OpResult Core::showDescription(const std::string& name) {
    // The fetch shares the HTTP client and the work folder with the others.
    return exclusive(state_, [&] { return showDescriptionPage(state_, services_, name); });
}

bool Core::updateWaits(int row) const {
    const ModuleList list = state_.ui.modules();
    if (list.listing != ModuleListing::Listed || row < 1 ||
        row > static_cast<int>(list.modules.size()))
        return false;
    return list.modules[static_cast<std::size_t>(row - 1)].state == ModuleState::UpdateReady;
}

} // namespace pb
