#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pb {

// Where a module stands in the list of applications.
enum class ModuleState {
    Unknown,     // nothing known yet (a key that could not be read)
    Installed,   // listed, not yet asked about
    Checking,    // the service is being asked
    Downloading, // its package is being downloaded
    UpToDate,    // nothing newer (also after a complete installation)
    UpdateReady, // a newer package waits in the work folder
    Error,       // the service answered with an error
};

// The light in front of a row.
enum class ModuleFlag {
    None,    // no light
    Pending, // red: an update waits, or there is nothing to show
    Current, // green
};

// One module of the list, as the core knows it. The view shows it through the
// presenter; nothing is ever read back from what a view shows.
struct Module {
    std::string key;       // the registry key, the name the service is asked about
    std::string name;      // the name shown (ModName), the name an installation acts on
    std::string installed; // the installed version as shown
    std::string remote;    // the remote version as shown
    ModuleState state = ModuleState::Unknown;
    ModuleFlag flag = ModuleFlag::None;
    // Download progress: the bar's percentage while a bar is shown, and the
    // last percentage reported (the state's text once one arrived).
    std::optional<int> bar;
    std::optional<int> percent;
};

// How the list was last built.
enum class ModuleListing {
    NotRead,       // no check yet, or the modules' key could not be opened: one empty row
    NoneInstalled, // the key has no modules: one row that says so
    Listed,        // one row per module
};

struct ModuleList {
    ModuleListing listing = ModuleListing::NotRead;
    std::vector<Module> modules;

    // The module shown under name; nullptr when none is.
    const Module* find(const std::string& name) const {
        for (const Module& m : modules)
            if (m.name == name)
                return &m;
        return nullptr;
    }
};

} // namespace pb
