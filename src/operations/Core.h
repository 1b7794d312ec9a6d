#pragma once

#include "identity/ModuleData.h"
#include "identity/ProgramFacts.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "selfupdate/KorduvCheck.h"
#include "service/Outcome.h"
#include "service/Services.h"
#include "service/Signature.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pb {

// The program's operations, used alike by the window and by patchbayctl.
// Blocking: callers run them off the UI thread. Only one operation runs at a
// time; one asked for while another runs returns Busy.
class Core {
public:
    // settings and services outlive the core; what the operations show goes to
    // view until presenter().setView() names another. program: the running
    // program's folder and file when the caller knows them; the start-up
    // finds what is left empty and reads the version.
    Core(const Settings& settings, Services& services, View& view, ProgramFacts program = {});
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    Services& services() { return services_; }
    Presenter& presenter() { return presenter_; }
    const ProgramFacts& program() const { return program_; }
    // What the module tables (and the KORDUV check) told so far.
    const ModuleFacts& moduleFacts() const { return moduleFacts_; }
    // What the KORDUV check of the start-up found.
    const std::optional<KorduvTable>& korduvTable() const { return korduvTable_; }
    const std::optional<KorduvNote>& korduvNote() const { return korduvNote_; }

    // The start-up sequence of the tray program, and its closing.
    StartOutcome startUp(const std::vector<std::string>& args);
    void close();

    // One update check: lists the modules and asks the service about each.
    OpResult checkForUpdates();
    // Installs the waiting packages of the module shown under name; nothing
    // happens when no module is shown under it.
    OpResult install(const std::string& name);
    // Drops the downloaded package of name and its record in the local table.
    OpResult resetLocalData(const std::string& name);
    // Fetches and shows the description page of the application name.
    OpResult showDescription(const std::string& name);

    // The model of the modules, as the last check left it.
    ModuleList modules() const { return presenter_.modules(); }
    // The name shown in row (1 for the first module); "" for no row.
    std::string nameAt(int row) const { return presenter_.nameAt(row); }
    // Whether the module of row has an update waiting ("Installa" applies).
    bool updateWaits(int row) const;

    // Whether an operation runs now.
    bool busy() const { return busy_; }

    // Holds the core as one operation does; acquired() is false when another
    // runs. While it is held, every operation asked for returns Busy.
    class Exclusive {
    public:
        explicit Exclusive(Core& core) : core_(core), acquired_(!core.busy_.exchange(true)) {}
        ~Exclusive() {
            if (acquired_)
                core_.busy_ = false;
        }
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;
        bool acquired() const { return acquired_; }

    private:
        Core& core_;
        bool acquired_;
    };

private:
    OpResult shown(const std::function<OpResult()>& operation);
    OpResult exclusive(const std::function<OpResult()>& operation);
    std::function<void(const std::string&)> logLine() {
        return [this](const std::string& line) { presenter_.log(line); };
    }

    const Settings& settings_;
    Services& services_;
    Presenter presenter_;
    ProgramFacts program_;
    // Kept from one operation to the next: a field not read again keeps its value.
    ModuleFacts moduleFacts_;
    std::optional<KorduvTable> korduvTable_;
    std::optional<KorduvNote> korduvNote_; // its package is deleted at closing
    SignatureCheck signatures_;
    std::atomic<bool> busy_{false};
};

} // namespace pb
