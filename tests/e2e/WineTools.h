#pragma once

// What the end-to-end tests under wine share: where the Windows build's
// programs are, paths as wine's programs name them, the wine registry.

#include "../discovery/Workstation.h"
#include "CtlRun.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pb::test {

inline const std::filesystem::path kWinBuild = PB_WIN64_BUILD;

// A Linux path as wine's programs name it (drive Z: is the root).
std::string winPath(const std::filesystem::path& path);

// Runs wine with args and waits for it.
CtlResult wine(const std::vector<std::string>& args);

// Puts the modules of ws's registry folder into the wine registry, in the
// 32-bit view, in place of whatever an earlier test left there; paths are
// named as wine's programs see them.
void registerInWine(Workstation& ws, const std::vector<std::string>& modules);

// A string value under HKEY_LOCAL_MACHINE\Software\TIRVA\<module> in the wine
// registry's 32-bit view; "" when it is not there.
std::string wineRegistryValue(const std::string& module, const std::string& name);

} // namespace pb::test
