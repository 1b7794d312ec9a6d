/*
 * Reads a module's installation facts from its tables. findModuleTable turns a folder stored by
 * the module into a local path and looks up a file there without regard to letter case.
 * openWithTablePassword opens a table with the table password, and when that fails it protects the
 * table and opens it again. readModuleFacts reads the module folder from the registry, then the
 * version fields from DIRDATA.DAT in that folder, then the VAT number and company code from
 * DATIAZIENDALI.DAT in the data folder just read, so the version table must come first.
 */
#include "identity/ModuleData.h"

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include <exception>

namespace pb {
namespace fs = std::filesystem;

std::optional<fs::path> findModuleTable(const std::string& folder, const std::string& fileName) {
    const auto local = platform::fromStoredPath(folder);
    if (!local)
        return std::nullopt;
    return platform::findNoCase(local->empty() ? fs::path(".") : *local, fileName);
}

Table openWithTablePassword(const fs::path& file, const std::string& password) {
    try {
        return Table::open(file, password);
    } catch (const Error&) {
        // A table still without the password carries it from now on; protect()
        // fails, changing nothing, unless the file opens as a plain table.
        Table::protect(file, password);
        return Table::open(file, password);
    }
}

DirData readDirData(const fs::path& file, const std::string& password) {
    const Table table = openWithTablePassword(file, password);
    const Record rec = table.first();
    return {rec.text("DATABASE"), rec.text("VER_KORD"), rec.text("VER_DATA"),
            rec.text("DIR_SERVER")};
}

std::string lettersAndDigits(const std::string& text) {
    std::string out;
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
    return out;
}

void readModuleFacts(ModuleFacts& facts, const std::string& tablePassword, const LogLine& log,
                     platform::Registry& registry, const std::string& MODULO) {
    std::string folder;
    // When the key yields nothing, the folder stays empty and the search below runs in the current
    // folder.
    if (const auto key = registry.openKey("\\Software\\TIRVA\\" + MODULO, true))
        folder = key->readString("ModPath");
    // The registry is read before this check, but any other module stops here with facts
    // untouched.
    if (MODULO != "KORDAX" && MODULO != "KORDUV")
        return;

    if (const auto dirdata = findModuleTable(folder, "DIRDATA.DAT")) {
        try {
            const Table table = openWithTablePassword(*dirdata, tablePassword);
            const Record rec = table.first();
            facts.dataFolder = rec.text("DATABASE");
            facts.installedVersion = rec.text("VER_KORD");
            facts.installedBuild = rec.text("VER_DATA");
        } catch (const std::exception&) {
            log("Errore durante la verifica della versione installata");
            return;
        }
    } else {
        // Without the table, dataFolder and the version keep what they held, and the read goes on
        // with them.
        log("Impossibile verificare la versione.");
    }
    log("Versione installata:" + facts.installedVersion + "." + facts.installedBuild);

    // Sought in the data folder read just above, or in the earlier dataFolder when DIRDATA.DAT was
    // missing.
    const auto dati = findModuleTable(facts.dataFolder, "DATIAZIENDALI.DAT");
    if (!dati)
        return;
    {
        // Read-only and with no password; errors here are not caught and reach the caller.
        const Table table = Table::open(*dati, {}, Table::Access::ReadOnly);
        const Record rec = table.first();
        facts.vatNumber = rec.text("PIVA");
        facts.companyCode = rec.text("CODICE");
    }
    // Applied after the table is closed; e.g. a stored code "A/12 B" becomes "A12B".
    facts.companyCode = lettersAndDigits(facts.companyCode);
}

} // namespace pb
