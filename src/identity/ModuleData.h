#pragma once

#include "storage/Table.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pb {

namespace platform {
class Registry;
}

// The first record of a module's folder table DIRDATA.DAT.
struct DirData {
    std::string DATABASE;
    std::string VER_KORD;
    std::string VER_DATA;
    std::string DIR_SERVER;
};

// A module's table in a folder stored by the module (ModPath, DATABASE...),
// found without regard to letter case; an empty folder is the current folder.
// nullopt when missing or when the folder cannot be placed here (a drive).
std::optional<std::filesystem::path> findModuleTable(const std::string& folder,
                                                     const std::string& fileName);

// Opens a table that must carry the table password: with the password; when
// that fails, a table found without one is given it (safely, see
// Table::protect) and opened again. Throws pb::Error when it opens neither way
// or cannot be protected; the text never holds the password.
Table openWithTablePassword(const std::filesystem::path& file, const std::string& password);

// Reads DATABASE, VER_KORD, VER_DATA and DIR_SERVER from the first record of
// the DIRDATA.DAT at file, by the password protocol above. Throws pb::Error
// (table that cannot be opened, a missing field).
DirData readDirData(const std::filesystem::path& file, const std::string& password);

// What the tables of KORDAX and KORDUV tell: the data folder, the installed
// version and build, the company's VAT number and code.
struct ModuleFacts {
    std::string dataFolder, installedVersion, installedBuild, vatNumber, companyCode;
};
using LogLine = std::function<void(const std::string&)>;

// Reads the installed version of KORDAX or KORDUV and the company's VAT number
// and code from the module's tables into facts (a field not read keeps its
// value), logging through log. Any other MODULO reads nothing. A
// DATIAZIENDALI.DAT that cannot be read throws to the caller.
void readModuleFacts(ModuleFacts& facts, const std::string& tablePassword, const LogLine& log,
                     platform::Registry& registry, const std::string& MODULO);

// Keeps the ASCII letters and digits of text, in order.
std::string lettersAndDigits(const std::string& text);

} // namespace pb
