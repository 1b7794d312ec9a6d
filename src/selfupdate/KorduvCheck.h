#pragma once

#include <string>
#include <vector>

namespace pb {

struct AppState;

// The KORDUV start-up check, run when args[0] (the first argument after the
// program's own name) is exactly "KORDUV": makes sure DIRDATA.DAT beside the
// program carries the table password, reads data_dir, oVer, oBuild and server,
// and looks for a pending KORDUV update note (NEWUPDATE.CFG) in the module's
// server folder. Table and read errors throw pb::Error; the start-up shows them.
void checkKorduv(AppState& state, const std::vector<std::string>& args);

// What closing the window does: deletes TEMP/<Nfilename> (a plain file name
// only) and removes TEMP when it is empty. Reports nothing, never throws.
void cleanWorkFolder(AppState& state) noexcept;

// The server folder of the KORDUV module as read from DIR_SERVER: its last five
// characters removed when it has at least five.
std::string cartellaServer(const std::string& dirServer);

} // namespace pb
