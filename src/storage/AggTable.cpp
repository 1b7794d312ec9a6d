/*
 * Keeps the AggTable record store on top of Table. prepare() opens or creates the file and brings
 * its SOFTWARE field to kSoftwareWidth. After that, every query and change takes mutex_ and
 * reaches the open Table through table(), which throws while none is open. Records are found by an
 * exact, case-sensitive match on SOFTWARE, earliest rowid first.
 */
#include "storage/AggTable.h"

#include "platform/Error.h"

#include <system_error>

namespace pb {
namespace fs = std::filesystem;

std::vector<FieldDef> AggTable::definition() {
    return {
        FieldDef::text("DESCRIZIONE", 20),
        FieldDef::text("VERSIONE", 20),
        // A package name is never cut, so the reset can find the file.
        FieldDef::text("NOMEFILE", 255),
        FieldDef::real("VER"),
        FieldDef::integer("BUILD"),
        FieldDef::boolean("SCARICATO"),
        FieldDef::text("SOFTWARE", kSoftwareWidth),
        FieldDef::text("VERSIONEREMOTA", 20),
    };
}

AggTable::AggTable(fs::path programFolder) : folder_(std::move(programFolder)) {}

fs::path AggTable::file() const {
    return folder_ / Table::fileName(kName);
}

bool AggTable::isOpen() const {
    return table_.has_value();
}

void AggTable::prepare() {
    std::lock_guard lock(mutex_);
    // Closed first, so a throw below leaves isOpen() false rather than keeping the previous table.
    table_.reset();
    const fs::path path = file();
    std::error_code ec;
    // A dangling link counts as present and goes to open(), which then throws that the table is
    // missing.
    Table t = fs::exists(fs::symlink_status(path, ec)) ? Table::open(path)
                                                       : Table::create(path, definition());
    auto fields = t.fields();
    // Every defined field must exist, matched without letter case; extra fields are allowed and
    // kept.
    for (const auto& wanted : definition())
        if (!t.hasField(wanted.name))
            throw Error("Campo " + wanted.name + " non trovato nella tabella " + t.name());
    bool restructure = false;
    // Example: a SOFTWARE declared VARCHAR(10) has width 10, and one with no CHAR type has width
    // 0; either differs from 20 and is redeclared VARCHAR(20), while the other fields keep their
    // types.
    for (auto& f : fields)
        if (f.name == "SOFTWARE" && f.width() != kSoftwareWidth) {
            f = FieldDef::text(f.name, kSoftwareWidth);
            restructure = true;
        }
    // The restructure copies the rows in one transaction, cutting longer SOFTWARE texts to 20
    // characters.
    if (restructure)
        t.restructure(fields);
    table_ = std::move(t);
}

// Callers already hold mutex_; this only stops use before prepare() or after a failed one.
Table& AggTable::table() {
    if (!table_)
        throw Error("Tabella " + file().string() + " non aperta");
    return *table_;
}

std::optional<AggTable::Entry> AggTable::lookup(const std::string& software) {
    std::lock_guard lock(mutex_);
    const auto rec = table().findFirst("SOFTWARE", software);
    if (!rec)
        return std::nullopt;
    return Entry{rec->text("VERSIONE"), rec->text("VERSIONEREMOTA")};
}

void AggTable::recordDownload(const std::string& nomefile, const std::string& versione,
                              const std::string& software, const std::string& versioneRemota) {
    std::lock_guard lock(mutex_);
    // Insert cuts each text to its field's width: a VERSIONE of 25 characters is stored as its
    // first 20.
    table().insert({{"VERSIONE", versione},
                    {"NOMEFILE", nomefile},
                    {"SCARICATO", true},
                    {"SOFTWARE", software},
                    {"VERSIONEREMOTA", versioneRemota}});
}

bool AggTable::forget(const std::string& software) {
    std::lock_guard lock(mutex_);
    const auto rec = table().findFirst("SOFTWARE", software);
    if (!rec)
        return false;
    table().remove(rec->rowid());
    return true;
}

bool AggTable::resetFromRow(const std::string& name, const fs::path& workDir) {
    std::lock_guard lock(mutex_);
    const auto rec = table().findFirst("SOFTWARE", name);
    if (!rec)
        return false;
    const std::string& nomefile = rec->text("NOMEFILE");
    // The stored name comes from the service; only a plain name inside the work
    // folder is deleted. A file that is missing or cannot go is left as it is.
    if (isPlainFileName(nomefile)) {
        const fs::path package = workDir / nomefile;
        std::error_code ec;
        // A folder of that name is left alone; a link is itself removed, not its target, and
        // errors stay in ec.
        if (!fs::is_directory(fs::symlink_status(package, ec)))
            fs::remove(package, ec);
    }
    // The record goes even when the file could not be deleted.
    table().remove(rec->rowid());
    return true;
}

} // namespace pb
