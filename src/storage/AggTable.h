#pragma once

#include "platform/FileNames.h"
#include "storage/Table.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pb {

// The local table of downloaded updates waiting in the work folder: AggTable.dat
// in the program folder, one record per module, keyed by SOFTWARE (exact match).
// Open from prepare() until the object goes. Any thread may call it; the
// operations run one at a time. Every change is committed at once. Errors
// throw pb::Error; an operation on a table that is not open throws too.
class AggTable {
public:
    static constexpr const char* kName = "AggTable";
    static constexpr int kSoftwareWidth = 20;
    static std::vector<FieldDef> definition();

    explicit AggTable(std::filesystem::path programFolder);

    std::filesystem::path file() const;

    // Opens the table, creating it from its definition when missing, and gives
    // SOFTWARE the width 20 (data kept). On failure the table stays closed.
    void prepare();
    bool isOpen() const;

    struct Entry {
        std::string VERSIONE;
        std::string VERSIONEREMOTA;
    };
    // The first record whose SOFTWARE equals software exactly, letter case included.
    std::optional<Entry> lookup(const std::string& software);
    // Appends a record with SCARICATO true; the other fields stay empty.
    void recordDownload(const std::string& nomefile, const std::string& versione,
                        const std::string& software, const std::string& versioneRemota);
    // Deletes the first record of software, if any; the package file stays.
    // True when a record was deleted.
    bool forget(const std::string& software);
    // "Azzera dati locali": deletes the record's package file from workDir,
    // then the record. A NOMEFILE that is not a plain file name is never used
    // as a path. False when no record matched (nothing done).
    bool resetFromRow(const std::string& name, const std::filesystem::path& workDir);

private:
    Table& table();

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::optional<Table> table_;
};

} // namespace pb
