/*
 * Builds a module's INI-style report from the registry and two of its tables. The registry key
 * gives the database folder and the three version parts. The first record of CONFIGURAZIONE fills
 * the centre section. For each instrument kind in the fixed table, the first APPARECCHIATURE
 * record whose TIPOFILE matches fills one section. A missing table drops all of its sections, and
 * a kind with no record drops only its own.
 */
#include "identity/ModuleInfo.h"

#include "identity/ModuleData.h"
#include "platform/Registry.h"
#include "storage/Table.h"

#include <array>
#include <utility>
#include <vector>

namespace pb {
namespace {

// One instrument section: the TIPOFILE value that selects the record, its section header, and
// pairs of report key (already ending in "=") and table field, written in the listed order.
struct Kind {
    const char* tipo;
    const char* section;
    std::vector<std::pair<const char*, const char*>> keys; // key, field
};

// Written in this order; the gas analyser's serial key is spelt with a double A.
const std::array<Kind, 5>& kinds() {
    // A function-local static, built once on the first call and shared by every report after it.
    static const std::array<Kind, 5> table{{
        {"GAS",
         "[InformazioneAnalizzatore]",
         {{"MODELLOGAS=", "MODELLO"},
          {"NUMSERIEGAAS=", "NUMSERIE"},
          {"DATASCADENZA=", "DATASCADENZA"}}},
        {"FAR",
         "[InformazioneProvaFari]",
         {{"MODELLOFAR=", "MODELLO"},
          {"NUMSERIEFAR=", "NUMSERIE"},
          {"DATASCADENZA=", "DATASCADENZA"}}},
        {"OPA",
         "[InformazioneOpacimetro]",
         {{"MODELLOOPA=", "MODELLO"},
          {"NUMSERIEOPA=", "NUMSERIE"},
          {"DATASCADENZA=", "DATASCADENZA"}}},
        {"VEL",
         "[InformazioneProvaVelocita]",
         {{"MARCAVEL=", "MARCA"},
          {"MODELLOVEL=", "MODELLO"},
          {"NUMSERIEVEL=", "NUMSERIE"},
          {"DATASCADENZAVEL=", "DATASCADENZA"}}},
        {"RPM",
         "[InformazioneContagiri]",
         {{"MARCARPM=", "MARCA"},
          {"MODELLORPM=", "MODELLO"},
          {"NUMSERIERPM=", "NUMSERIE"},
          {"DATASCADENZARPM=", "DATASCADENZA"}}},
    }};
    return table;
}

// The centre fields in report order; each becomes a line "FIELD=value" taken from the first
// CONFIGURAZIONE record.
constexpr const char* kCentreFields[] = {"RAGIONESOCIALE", "PARTITAIVA", "CODICEIMPRESA",
                                         "INDIRIZZO",      "CAP",        "CITTA",
                                         "PROV",           "TELEFONO",   "FAX"};

} // namespace

std::string moduleReport(platform::Registry& registry, const std::string& MODULO) {
    std::string folder, version;
    // Without the key, both the folder and the version stay empty, so the tables are sought in the
    // current folder.
    if (const auto key = registry.openKey("\\Software\\TIRVA\\" + MODULO, true)) {
        folder = key->readString("ModDatabasePath");
        version = key->readString("ModVer") + "." + key->readString("ModRelease") + "." +
                  key->readString("ModBuild");
    }
    std::vector<std::string> lines{"[InformazioneModulo]", "NOMEMODULO=" + MODULO,
                                   "VERSIONEMODULO=" + version};

    // Table::fileName gives the file name of the table, which is then sought without regard to
    // case in the database folder.
    if (const auto file = findModuleTable(folder, Table::fileName("CONFIGURAZIONE"))) {
        const Table table = Table::open(*file, {}, Table::Access::ReadOnly);
        const Record rec = table.first();
        lines.emplace_back("[InformazioneCentroRevisione]");
        for (const char* field : kCentreFields)
            lines.push_back(std::string(field) + "=" + rec.text(field));
    }

    if (const auto file = findModuleTable(folder, Table::fileName("APPARECCHIATURE"))) {
        const Table table = Table::open(*file, {}, Table::Access::ReadOnly);
        for (const Kind& kind : kinds()) {
            // Only the first matching record counts; a kind with no match adds no header and no
            // lines.
            const auto rec = table.findFirst("TIPOFILE", kind.tipo);
            if (!rec)
                continue;
            lines.emplace_back(kind.section);
            for (const auto& [key, field] : kind.keys)
                lines.push_back(key + rec->text(field));
        }
    }

    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace pb
