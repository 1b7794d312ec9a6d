#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pb {

// The KORDUV start-up check, in two steps, run when args[0] (the first
// argument after the program's own name) is exactly "KORDUV". Table and read
// errors throw pb::Error; the start-up shows them.

// What DIRDATA.DAT beside the program tells.
struct KorduvTable {
    std::string dataFolder, installedVersion, installedBuild; // DATABASE, VER_KORD, VER_DATA
    std::string server; // the module's server folder, cartellaServer(DIR_SERVER)
};
// A pending KORDUV update, lines 1-3 of NEWUPDATE.CFG.
struct KorduvNote {
    std::string version, build, file;
};

// Step 1: makes sure DIRDATA.DAT beside the program carries the table password
// and reads it. nullopt for other arguments, and when there is no such table
// (logged through log).
std::optional<KorduvTable> readKorduvTable(const std::filesystem::path& programFolder,
                                           const std::string& tablePassword,
                                           const std::function<void(const std::string&)>& log,
                                           const std::vector<std::string>& args);

// Step 2: the pending update note in the server folder, logged when found.
std::optional<KorduvNote> readKorduvNote(const std::string& server,
                                         const std::function<void(const std::string&)>& log);

// What closing the window does: deletes workDir/<korduvPackage> (a plain file
// name only) and removes workDir when it is empty. Reports nothing, never throws.
void cleanWorkFolder(const std::filesystem::path& workDir,
                     const std::string& korduvPackage) noexcept;

// The server folder of the KORDUV module as read from DIR_SERVER: its last five
// characters removed when it has at least five.
std::string cartellaServer(const std::string& dirServer);

} // namespace pb
