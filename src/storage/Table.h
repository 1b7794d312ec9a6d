#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;

namespace pb {

// One field of a table's definition: its name and declared SQL type
// ("VARCHAR(20)", "INTEGER", "REAL", "BOOLEAN", ...).
struct FieldDef {
    std::string name;
    std::string type;

    static FieldDef text(std::string name, int width);
    static FieldDef integer(std::string name);
    static FieldDef real(std::string name);
    static FieldDef boolean(std::string name);

    // Declared width of a text field (VARCHAR(n), CHAR(n)); 0 when it has none.
    int width() const;
    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

// A value to write: empty (NULL), text, integer, floating point or boolean (0/1).
using Value = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

// One record as read: every field as text, NULL reading as "".
class Record {
public:
    Record(std::string table, std::int64_t rowid,
           std::vector<std::pair<std::string, std::string>> fields, bool empty = false)
        : table_(std::move(table)), rowid_(rowid), fields_(std::move(fields)), empty_(empty) {}

    std::int64_t rowid() const { return rowid_; }
    // True for the stand-in record of an empty table.
    bool empty() const { return empty_; }
    bool has(const std::string& field) const;
    // Throws pb::Error when the table has no such field.
    const std::string& text(const std::string& field) const;

private:
    std::string table_;
    std::int64_t rowid_;
    std::vector<std::pair<std::string, std::string>> fields_;
    bool empty_;
};

// One table in one SQLCipher database file, the table named after the file's
// stem (DIRDATA.DAT holds DIRDATA). A protected table is an encrypted database
// keyed with the table password. The only place that speaks SQL: every value is
// bound, names come from our own code and are quoted.
// Move-only; the file is closed when the object goes. One thread at a time.
// Every failure throws pb::Error; a text never holds the password.
class Table {
public:
    enum class Access { ReadWrite, ReadOnly };

    // "AggTable" -> "AggTable.dat"; a name with an extension is the file name.
    static std::string fileName(const std::string& name);

    // Opens an existing table; password empty: a plain table. Throws when the
    // file is missing, is not a database, the password does not fit, or the
    // database holds no table named after the file.
    static Table open(const std::filesystem::path& file, const std::string& password = {},
                      Access access = Access::ReadWrite);
    // Creates the table file from its definition, whole or not at all. Throws
    // when the file already exists.
    static Table create(const std::filesystem::path& file, const std::vector<FieldDef>& fields,
                        const std::string& password = {});
    // Gives a plain table the password: the encrypted copy is built beside it
    // and renamed over it, so an interruption leaves the old or the new whole.
    static void protect(const std::filesystem::path& file, const std::string& password);

    Table(Table&& other) noexcept;
    Table& operator=(Table&& other) noexcept;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table();

    const std::filesystem::path& file() const { return file_; }
    const std::string& name() const { return name_; }

    std::vector<FieldDef> fields() const;
    bool hasField(const std::string& field) const;

    // The record with the lowest rowid; on an empty table a record whose fields
    // all read "" (empty() is true).
    Record first() const;
    // The first record (by rowid) whose field equals value exactly, letter case included.
    std::optional<Record> findFirst(const std::string& field, const std::string& value) const;
    std::vector<Record> records() const;
    std::int64_t count() const;

    // Adds a record, committed at once; fields not named are empty. Texts are
    // cut to their declared width in characters. Returns its rowid.
    std::int64_t insert(const std::vector<std::pair<std::string, Value>>& values);
    void remove(std::int64_t rowid);
    // Rebuilds the table with this definition in one transaction: rowids and the
    // data of fields kept by name stay, texts cut to their new widths.
    void restructure(const std::vector<FieldDef>& fields);

private:
    Table(std::filesystem::path file, std::string name, sqlite3* db);
    static Table connect(const std::filesystem::path& file, const std::string& name,
                         const std::string& password, int flags);
    void requireField(const std::string& field) const;
    void exec(const std::string& sql) const;

    std::filesystem::path file_;
    std::string name_;
    sqlite3* db_ = nullptr;
};

// Quotes a name for SQL ("a""b").
std::string quoteIdentifier(const std::string& name);
// The first width characters (UTF-8 code points) of text.
std::string cutToWidth(const std::string& text, int width);

} // namespace pb
