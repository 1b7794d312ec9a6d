/*
 * Stores each table as its own SQLite file, encrypted through the SQLCipher key calls when a
 * password is given. Table owns one connection and closes it when it goes or is moved over. The
 * local Statement and Transaction classes finalize or roll back on every exit, so an Error thrown
 * midway leaves no open statement or half-applied change. New files are built beside the target
 * under a .pbnew name, renamed into place only once complete, and then the folder is synced. Table
 * and field names enter SQL through quoteIdentifier, declared types through checkType, and values
 * only as bound parameters.
 */
#include "storage/Table.h"

#include "platform/DurableFile.h"
#include "platform/Error.h"
#include "platform/Paths.h"

#include <sqlite3.h>

#include <fstream>
#include <system_error>

// SQLite 3.15 opens the database and its journal with O_CLOEXEC on POSIX, so a
// started program inherits no table file descriptor.

namespace pb {
namespace fs = std::filesystem;

namespace {

// Milliseconds a locked database is retried before a call fails as busy.
constexpr int kBusyTimeoutMs = 2000;

std::string errorText(sqlite3* db) {
    // A null handle has no message of its own to report.
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// One prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql, const std::string& table)
        : db_(db), table_(table) {
        // sqlite3_prepare_v2 leaves stmt_ null on failure, so nothing is left to finalize when
        // this constructor throws.
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK)
            throw Error("Errore nella tabella " + table + ": " + errorText(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes now, so a temporary such as the result of
        // cutToWidth may go right after.
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    void bind(int index, std::int64_t number) { check(sqlite3_bind_int64(stmt_, index, number)); }
    // Texts are cut to width characters when width is positive, a bool is stored as 1 or 0, and
    // any other alternative binds NULL.
    void bind(int index, const Value& value, int width) {
        if (const auto* s = std::get_if<std::string>(&value))
            bind(index, width > 0 ? cutToWidth(*s, width) : *s);
        else if (const auto* i = std::get_if<std::int64_t>(&value))
            bind(index, *i);
        else if (const auto* d = std::get_if<double>(&value))
            check(sqlite3_bind_double(stmt_, index, *d));
        else if (const auto* b = std::get_if<bool>(&value))
            bind(index, std::int64_t{*b ? 1 : 0});
        else
            check(sqlite3_bind_null(stmt_, index));
    }

    // True while a row is there.
    bool step() {
        // A locked database is retried for the busy timeout before an error reaches this point.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw Error("Errore nella tabella " + table_ + ": " + errorText(db_));
    }

    int columns() const { return sqlite3_column_count(stmt_); }
    std::string name(int col) const {
        const char* n = sqlite3_column_name(stmt_, col);
        return n ? n : "";
    }
    std::string text(int col) const {
        // A NULL column reads as an empty string, so callers cannot tell NULL from an empty text;
        // the length is asked after the text pointer so it matches that text.
        const auto* t = sqlite3_column_text(stmt_, col);
        if (!t)
            return {};
        return std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    }
    std::int64_t number(int col) const { return sqlite3_column_int64(stmt_, col); }

private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            throw Error("Errore nella tabella " + table_ + ": " + errorText(db_));
    }
    sqlite3* db_;
    std::string table_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A record from a statement whose first column is the rowid.
Record readRecord(const Statement& st, const std::string& table) {
    // Column 0 is the rowid and is kept apart; the rest are stored as text under their column
    // names.
    std::vector<std::pair<std::string, std::string>> fields;
    for (int c = 1; c < st.columns(); ++c)
        fields.emplace_back(st.name(c), st.text(c));
    return Record(table, st.number(0), std::move(fields));
}

// Rolls back unless committed.
class Transaction {
public:
    Transaction(sqlite3* db, const std::string& table) : db_(db), table_(table) {
        // BEGIN IMMEDIATE takes the write lock up front, so a busy database fails here, before any
        // change.
        run("BEGIN IMMEDIATE");
    }
    ~Transaction() {
        // Runs when commit was never reached or itself threw, undoing every statement since BEGIN.
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        run("COMMIT");
        done_ = true;
    }

private:
    void run(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Error("Errore nella tabella " + table_ + ": " + errorText(db_));
    }
    sqlite3* db_;
    std::string table_;
    bool done_ = false;
};

std::string absolutePath(const fs::path& file) {
    std::error_code ec;
    const fs::path p = fs::absolute(file, ec);
    // If no absolute path can be formed, the path is used as given.
    return ec ? file.string() : p.string();
}

void removeQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// Where the new file of a table is built before it is put in place.
fs::path buildPath(const fs::path& file) {
    // Example: AggTable.dat is built as AggTable.dat.pbnew in the same folder, so the final rename
    // stays within one folder.
    return fs::path(file.string() + ".pbnew");
}

// The new name of a table, durable; a failure here loses no data, only certainty.
void syncFolderOf(const fs::path& file) {
    try {
        // Errors are swallowed: the rename has already happened.
        platform::syncFolder(fs::absolute(file).parent_path());
    } catch (const std::exception&) {
    }
}

void removeBuildFiles(const fs::path& tmp) {
    removeQuietly(tmp);
    // An interrupted build may leave SQLite's rollback journal beside the file; both go before a
    // new build and after a failed one.
    removeQuietly(fs::path(tmp.string() + "-journal"));
}

// Declared types come from our own definitions or from an existing table's
// definition; anything beyond a plain type name is refused rather than spliced.
void checkType(const std::string& type, const std::string& table) {
    // Example: VARCHAR(20) and INTEGER pass; a type holding a quote, a semicolon or a dash throws.
    for (const char c : type) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == ',' ||
                        c == '_';
        if (!ok)
            throw Error("Tipo di campo non valido nella tabella " + table + ": " + type);
    }
}

std::string definitionSql(const std::string& table, const std::vector<FieldDef>& fields) {
    std::string sql = "CREATE TABLE " + quoteIdentifier(table) + " (";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        checkType(fields[i].type, table);
        if (i)
            sql += ", ";
        sql += quoteIdentifier(fields[i].name);
        // A field with an empty type is declared with no type at all.
        if (!fields[i].type.empty())
            sql += " " + fields[i].type;
    }
    return sql + ")";
}

} // namespace

// ---- FieldDef, Record ----------------------------------------------------

FieldDef FieldDef::text(std::string name, int width) {
    return {std::move(name), "VARCHAR(" + std::to_string(width) + ")"};
}
FieldDef FieldDef::integer(std::string name) {
    return {std::move(name), "INTEGER"};
}
FieldDef FieldDef::real(std::string name) {
    return {std::move(name), "REAL"};
}
FieldDef FieldDef::boolean(std::string name) {
    return {std::move(name), "BOOLEAN"};
}

int FieldDef::width() const {
    // Example: varchar(20) is upper-cased to VARCHAR(20) and gives 20; INTEGER, a CHAR type
    // without parentheses, or VARCHAR(x) give 0, meaning no limit.
    const std::string t = platform::upperAscii(type);
    if (t.find("CHAR") == std::string::npos)
        return 0;
    const auto open = t.find('(');
    if (open == std::string::npos)
        return 0;
    int width = 0;
    for (std::size_t i = open + 1; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        width = width * 10 + (t[i] - '0');
        // A run of digits past a million gives 0 instead of overflowing int.
        if (width > 1000000)
            return 0;
    }
    return width;
}

bool Record::has(const std::string& field) const {
    // Field names match without letter case, the first match winning.
    for (const auto& [name, value] : fields_)
        if (platform::equalsNoCase(name, field))
            return true;
    return false;
}

const std::string& Record::text(const std::string& field) const {
    for (const auto& [name, value] : fields_)
        if (platform::equalsNoCase(name, field))
            return value;
    throw Error("Campo " + field + " non trovato nella tabella " + table_);
}

std::string quoteIdentifier(const std::string& name) {
    // Each double quote is doubled, so a"b becomes "a""b" and any name stays a single identifier.
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string cutToWidth(const std::string& text, int width) {
    // Counts characters, not bytes, so a multi-byte character is never split.
    if (width <= 0)
        return text;
    int chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a UTF-8 sequence starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Example: àbc (bytes C3 A0 62 63) with width 2: the lead bytes at 0 and 2 make two
            // characters, so the lead byte at 3 returns the first three bytes, àb.
            if (chars == width)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// ---- Table ---------------------------------------------------------------

std::string Table::fileName(const std::string& name) {
    // Example: AggTable becomes AggTable.dat; a name that already has an extension stays as it is.
    return fs::path(name).has_extension() ? name : name + ".dat";
}

Table::Table(fs::path file, std::string name, sqlite3* db)
    : file_(std::move(file)), name_(std::move(name)), db_(db) {}

Table::Table(Table&& other) noexcept
    : file_(std::move(other.file_)), name_(std::move(other.name_)), db_(other.db_) {
    // The moved-from object keeps a null handle, which sqlite3_close_v2 accepts and ignores.
    other.db_ = nullptr;
}

Table& Table::operator=(Table&& other) noexcept {
    if (this != &other) {
        // The connection this object held is closed before it takes the other's.
        sqlite3_close_v2(db_);
        file_ = std::move(other.file_);
        name_ = std::move(other.name_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

Table::~Table() {
    sqlite3_close_v2(db_);
}

Table Table::connect(const fs::path& file, const std::string& name, const std::string& password,
                     int flags) {
    sqlite3* db = nullptr;
    // An absolute path: a name like "file:..." is never taken for a URI.
    const std::string path = absolutePath(file);
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    Table table(file, name, db); // closes db on every path from here
    if (rc != SQLITE_OK)
        throw Error("Impossibile aprire la tabella " + file.string() + ": " + errorText(db));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The key is set before any read; with no password the file is used as a plain database.
    if (!password.empty() &&
        sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK)
        throw Error("Impossibile aprire la tabella " + file.string() + ": " + errorText(db));
    return table;
}

Table Table::open(const fs::path& file, const std::string& password, Access access) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw Error("Tabella non trovata: " + file.string());
    // The table name is the file's stem: AggTable.dat holds table AggTable.
    Table table =
        connect(file, file.stem().string(), password,
                access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    // The first read tells a database from another file, and a key that fits from one that does
    // not.
    std::int64_t found = 0;
    try {
        Statement st(table.db_,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? "
                     "COLLATE NOCASE",
                     table.name_);
        st.bind(1, table.name_);
        if (st.step())
            found = st.number(0);
    } catch (const Error&) {
        throw Error("Impossibile aprire la tabella " + file.string() + ": " + errorText(table.db_));
    }
    // Zero means a readable database that lacks this table, matched without letter case.
    if (found == 0)
        throw Error("Il file " + file.string() + " non contiene la tabella " + table.name_);
    return table;
}

Table Table::create(const fs::path& file, const std::vector<FieldDef>& fields,
                    const std::string& password) {
    std::error_code ec;
    // A dangling link counts as existing, so nothing is created through it.
    if (fs::exists(fs::symlink_status(file, ec)))
        throw Error("La tabella " + file.string() + " esiste già");
    const std::string name = file.stem().string();
    const fs::path tmp = buildPath(file);
    // Leftovers of an earlier interrupted build are cleared first.
    removeBuildFiles(tmp);
    try {
        {
            // The scope closes the connection before the rename, so the file is complete and no
            // longer held open.
            Table t = connect(tmp, name, password, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            t.exec(definitionSql(name, fields));
        }
        // The table appears under its name only after its definition has been written.
        fs::rename(tmp, file);
        syncFolderOf(file);
    } catch (const fs::filesystem_error& e) {
        removeBuildFiles(tmp);
        throw Error("Impossibile creare la tabella " + file.string() + ": " + e.code().message());
    } catch (...) {
        removeBuildFiles(tmp);
        throw;
    }
    // Reopening goes through open(), which checks that the new file holds the table.
    return open(file, password);
}

void Table::protect(const fs::path& file, const std::string& password) {
    if (password.empty())
        throw Error("Protezione della tabella " + file.string() + " senza password");
    const fs::path tmp = buildPath(file);
    removeBuildFiles(tmp);
    try {
        std::int64_t records = 0;
        {
            Table plain = open(file);
            records = plain.count();
            // The connection may not create files; an empty file attaches as a new database.
            std::ofstream(tmp, std::ios::binary).close();
            {
                Statement attach(plain.db_, "ATTACH DATABASE ? AS pbnew KEY ?", plain.name_);
                attach.bind(1, absolutePath(tmp));
                attach.bind(2, password);
                // The key is bound as a parameter, so the password needs no quoting.
                attach.step();
            }
            // sqlcipher_export copies the schema and rows of main into the attached, keyed
            // database.
            plain.exec("SELECT sqlcipher_export('pbnew')");
            plain.exec("DETACH DATABASE pbnew");
        }
        {
            // Put in place only a copy that opens with the password and holds every record.
            Table copy = connect(tmp, file.stem().string(), password, SQLITE_OPEN_READWRITE);
            // Example: if a table of 12 records gives a copy that opens but counts 11, this throws
            // and the catch deletes the copy, leaving the original untouched.
            if (copy.count() != records)
                throw Error("Protezione della tabella " + file.string() +
                            " non riuscita: la copia non contiene tutti i record");
        }
        std::error_code ec;
        // The copy takes the original's permission bits; a failure here is ignored.
        fs::permissions(tmp, fs::status(file).permissions(), ec);
        // SQLite has flushed the copy at its commit; the rename is the one step left.
        fs::rename(tmp, file);
        syncFolderOf(file);
    } catch (const fs::filesystem_error& e) {
        removeBuildFiles(tmp);
        throw Error("Protezione della tabella " + file.string() +
                    " non riuscita: " + e.code().message());
    } catch (...) {
        removeBuildFiles(tmp);
        throw;
    }
}

void Table::exec(const std::string& sql) const {
    char* message = nullptr;
    // SQLite's own message is preferred; SQLite allocated it, and it is freed here before the
    // throw.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : errorText(db_);
        sqlite3_free(message);
        throw Error("Errore nella tabella " + name_ + ": " + text);
    }
}

std::vector<FieldDef> Table::fields() const {
    // Each table_info row starts with cid, name, type, so columns 1 and 2 give a FieldDef.
    Statement st(db_, "PRAGMA table_info(" + quoteIdentifier(name_) + ")", name_);
    std::vector<FieldDef> out;
    while (st.step())
        out.push_back({st.text(1), st.text(2)});
    return out;
}

bool Table::hasField(const std::string& field) const {
    for (const auto& f : fields())
        if (platform::equalsNoCase(f.name, field))
            return true;
    return false;
}

void Table::requireField(const std::string& field) const {
    if (!hasField(field))
        throw Error("Campo " + field + " non trovato nella tabella " + name_);
}

Record Table::first() const {
    Statement st(db_, "SELECT rowid, * FROM " + quoteIdentifier(name_) + " ORDER BY rowid LIMIT 1",
                 name_);
    // The row with the lowest rowid.
    if (st.step())
        return readRecord(st, name_);
    // An empty table still yields a record: rowid 0, each field present with empty text, and the
    // last constructor argument set to true.
    std::vector<std::pair<std::string, std::string>> empty;
    for (const auto& f : fields())
        empty.emplace_back(f.name, std::string());
    return Record(name_, 0, std::move(empty), true);
}

std::optional<Record> Table::findFirst(const std::string& field, const std::string& value) const {
    // An unknown field throws this module's message before any SQL is built from its name.
    requireField(field);
    // COLLATE BINARY compares bytes exactly, whatever collation the column declares; among equal
    // values the lowest rowid wins.
    Statement st(db_,
                 "SELECT rowid, * FROM " + quoteIdentifier(name_) + " WHERE " +
                     quoteIdentifier(field) + " = ? COLLATE BINARY ORDER BY rowid LIMIT 1",
                 name_);
    st.bind(1, value);
    if (st.step())
        return readRecord(st, name_);
    return std::nullopt;
}

std::vector<Record> Table::records() const {
    Statement st(db_, "SELECT rowid, * FROM " + quoteIdentifier(name_) + " ORDER BY rowid", name_);
    std::vector<Record> out;
    while (st.step())
        out.push_back(readRecord(st, name_));
    return out;
}

std::int64_t Table::count() const {
    Statement st(db_, "SELECT count(*) FROM " + quoteIdentifier(name_), name_);
    return st.step() ? st.number(0) : 0;
}

std::int64_t Table::insert(const std::vector<std::pair<std::string, Value>>& values) {
    // The field definitions are read once per insert to find each value's width.
    const auto defs = fields();
    std::vector<int> widths;
    std::string names, marks;
    for (const auto& [field, value] : values) {
        const FieldDef* def = nullptr;
        // Names match without letter case; with two matches the last one wins.
        for (const auto& d : defs)
            if (platform::equalsNoCase(d.name, field))
                def = &d;
        if (!def)
            throw Error("Campo " + field + " non trovato nella tabella " + name_);
        // Only CHAR types give a positive width, and the value is cut to it when bound.
        widths.push_back(def->width());
        names += (names.empty() ? "" : ", ") + quoteIdentifier(field);
        marks += marks.empty() ? "?" : ", ?";
    }
    // An empty value list inserts a row of defaults.
    const std::string sql =
        values.empty()
            ? "INSERT INTO " + quoteIdentifier(name_) + " DEFAULT VALUES"
            : "INSERT INTO " + quoteIdentifier(name_) + " (" + names + ") VALUES (" + marks + ")";
    Statement st(db_, sql, name_);
    for (std::size_t i = 0; i < values.size(); ++i)
        st.bind(static_cast<int>(i + 1), values[i].second, widths[i]);
    // Constraint and busy errors surface here as Error.
    st.step();
    // The rowid of the row just inserted on this connection.
    return sqlite3_last_insert_rowid(db_);
}

void Table::remove(std::int64_t rowid) {
    Statement st(db_, "DELETE FROM " + quoteIdentifier(name_) + " WHERE rowid = ?", name_);
    st.bind(1, rowid);
    // A rowid that matches nothing deletes nothing and raises no error.
    st.step();
}

void Table::restructure(const std::vector<FieldDef>& newFields) {
    const auto old = fields();
    const std::string tmp = name_ + "_pbnew";
    std::string names, exprs;
    // Only fields present in both the old and the new definition are copied; a new field starts as
    // NULL, and an old field left out is dropped.
    for (const auto& f : newFields) {
        bool kept = false;
        for (const auto& o : old)
            kept = kept || platform::equalsNoCase(o.name, f.name);
        if (!kept)
            continue;
        const std::string q = quoteIdentifier(f.name);
        names += ", " + q;
        const int w = f.width();
        // Example: with width 20, a text of 25 characters is copied as its first 20; numbers and
        // NULL in that column are copied unchanged.
        exprs += ", " + (w > 0 ? "CASE WHEN typeof(" + q + ") = 'text' THEN substr(" + q + ", 1, " +
                                     std::to_string(w) + ") ELSE " + q + " END"
                               : q);
    }
    // Everything below runs in one transaction, so any throw rolls back and leaves the original
    // table as it was.
    Transaction tx(db_, name_);
    // A leftover from an earlier attempt is dropped first.
    exec("DROP TABLE IF EXISTS " + quoteIdentifier(tmp));
    exec(definitionSql(tmp, newFields));
    // The rowid is copied too, so rowids held by callers stay valid.
    exec("INSERT INTO " + quoteIdentifier(tmp) + " (rowid" + names + ") SELECT rowid" + exprs +
         " FROM " + quoteIdentifier(name_));
    exec("DROP TABLE " + quoteIdentifier(name_));
    exec("ALTER TABLE " + quoteIdentifier(tmp) + " RENAME TO " + quoteIdentifier(name_));
    tx.commit();
}

} // namespace pb
