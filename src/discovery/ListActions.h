#pragma once

#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "service/Outcome.h"
#include "service/Services.h"

#include <filesystem>
#include <string>

namespace pb {

// What the list of applications offers the operator besides the check: the
// description page and "Azzera dati locali".

// Fetches the description page of application into the work folder and shows
// it through ui, or "Descrizione non trovata." when it cannot be had.
OpResult showDescriptionPage(const Settings& settings, const std::filesystem::path& workDir,
                             Presenter& ui, Services& services, const std::string& application);

// The download server's address of an application's description page; the
// name is percent-encoded where it could not stand in a URL path.
std::string descriptionUrl(const std::string& downloadUrl, const std::string& application);

// "Azzera dati locali" for name: deletes its downloaded package and its record
// in AggTable; nothing happens for a name without a record. The list is left
// as it is.
OpResult resetLocalData(const std::filesystem::path& workDir, Services& services,
                        const std::string& name);

} // namespace pb
