#include "operations/Core.h"

#include "discovery/ListActions.h"
#include "discovery/UpdateCheck.h"
#include "install/Installation.h"

#include <exception>
#include <functional>

namespace pb {

Core::Core(const Settings& settings, Services& services, View& view, ProgramFacts program)
    : settings_(settings), services_(services), presenter_(view), program_(std::move(program)),
      signatures_(settings) {}

// The edge of every operation: what escapes it is shown as a message box, and
// the operation counts as ended early.
OpResult Core::shown(const std::function<OpResult()>& operation) {
    try {
        return operation();
    } catch (const std::exception& e) {
        presenter_.showError(e.what());
    } catch (...) {
        presenter_.showError("Errore sconosciuto.");
    }
    return OpResult::EndedEarly;
}

// Runs operation unless another one runs.
OpResult Core::exclusive(const std::function<OpResult()>& operation) {
    Exclusive guard(*this);
    if (!guard.acquired())
        return OpResult::Busy;
    return shown(operation);
}

OpResult Core::checkForUpdates() {
    Exclusive guard(*this);
    if (!guard.acquired())
        return OpResult::Busy;
    const OpResult result = shown([&] {
        return runUpdateCheck(settings_, program_, presenter_, moduleFacts_, signatures_,
                              services_);
    });
    // A check that ended early would leave the button off until a later check
    // completes; the operator can start one again at once.
    if (result != OpResult::Completed)
        presenter_.setButtonEnabled(Button::Check, true);
    return result;
}

OpResult Core::install(const std::string& name) {
    return exclusive([&] {
        return runInstallation(settings_, program_, presenter_, moduleFacts_, services_, name);
    });
}

OpResult Core::resetLocalData(const std::string& name) {
    return exclusive([&] { return pb::resetLocalData(program_.workDir(), services_, name); });
}

OpResult Core::showDescription(const std::string& name) {
    // The fetch shares the HTTP client and the work folder with the others.
    return exclusive([&] {
        return showDescriptionPage(settings_, program_.workDir(), presenter_, services_, name);
    });
}

bool Core::updateWaits(int row) const {
    const ModuleList list = presenter_.modules();
    if (list.listing != ModuleListing::Listed || row < 1 ||
        row > static_cast<int>(list.modules.size()))
        return false;
    return list.modules[static_cast<std::size_t>(row - 1)].state == ModuleState::UpdateReady;
}

} // namespace pb
