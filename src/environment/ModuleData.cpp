/*
 * Reads an installed module's data. The module's folder comes from the registry, DIRDATA.DAT there
 * gives the data folder and version, and DATIAZIENDALI.DAT in that data folder gives the company
 * fields stored in AppState. Tables are located through findModuleTable, and the
 * password-protected one is opened through openWithTablePassword.
 */
#include "environment/ModuleData.h"

#include "environment/AppState.h"
#include "environment/Error.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include <exception>

namespace pb {
namespace fs = std::filesystem;

std::optional<fs::path> findModuleTable(const std::string& folder, const std::string& fileName) {
    const auto local = platform::fromStoredPath(folder);
    if (!local)
        return std::nullopt;
    // An empty stored path is searched as the current folder.
    return platform::findNoCase(local->empty() ? fs::path(".") : *local, fileName);
}

Table openWithTablePassword(const fs::path& file, const std::string& password) {
    try {
        // If this throws Error, the file is protected with the password and opened again; a
        // failing protect() propagates its exception.
        return Table::open(file, password);
    } catch (const Error&) {
        // A table still without the password carries it from now on; protect()
        // fails, changing nothing, unless the file opens as a plain table.
        Table::protect(file, password);
        return Table::open(file, password);
    }
}

DirData leggiDirData(const fs::path& file, const std::string& password) {
    const Table table = openWithTablePassword(file, password);
    const Record rec = table.first();
    return {rec.text("DATABASE"), rec.text("VER_KORD"), rec.text("VER_DATA"),
            rec.text("DIR_SERVER")};
}

std::string soloLettereCifre(const std::string& text) {
    std::string out;
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
    return out;
}

void LeggiDatiModulo(AppState& state, platform::Registry& registry, const std::string& MODULO) {
    std::string folder;
    if (const auto key = registry.openKey("\\Software\\TIRVA\\" + MODULO, true))
        folder = key->readString("ModPath");
    // For other modules the folder is read and dropped, leaving state untouched.
    if (MODULO != "KORDAX" && MODULO != "KORDUV")
        return;

    if (const auto dirdata = findModuleTable(folder, "DIRDATA.DAT")) {
        try {
            const Table table = openWithTablePassword(*dirdata, state.settings.tablePassword);
            const Record rec = table.first();
            state.data_dir = rec.text("DATABASE");
            state.oVer = rec.text("VER_KORD");
            state.oBuild = rec.text("VER_DATA");
        } catch (const std::exception&) {
            state.ui.log("Errore durante la verifica della versione installata");
            return;
        }
    } else {
        // The version line below still prints, with whatever oVer and oBuild state already held.
        state.ui.log("Impossibile verificare la versione.");
    }
    state.ui.log("Versione installata:" + state.oVer + "." + state.oBuild);

    const auto dati = findModuleTable(state.data_dir, "DATIAZIENDALI.DAT");
    if (!dati)
        return;
    {
        // Read-only with an empty password; exceptions here reach the caller.
        const Table table = Table::open(*dati, {}, Table::Access::ReadOnly);
        const Record rec = table.first();
        state.PARTIVA = rec.text("PIVA");
        state.CODIMPRESA = rec.text("CODICE");
    }
    // Keeps ASCII letters and digits only: "AB-12 3" becomes "AB123".
    state.CODIMPRESA = soloLettereCifre(state.CODIMPRESA);
}

} // namespace pb
