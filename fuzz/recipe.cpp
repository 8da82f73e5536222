// SPDX-License-Identifier: GPL-3.0-or-later
#include "recipe.h"

#include "fixtures.h"
#include "store/store.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace fuzz {

namespace {

constexpr int kPageSize = 4096;

// Reads the fuzzer's bytes; past the end every byte is zero, which always picks the plainest choice.
class Input {
public:
    // Keeps only a pointer to the fuzzer's bytes, so the data must outlive the Input.
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    // Advances only while bytes remain, so every read past the end returns 0 and consumes nothing.
    int byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    // The count must be positive. For example, a byte of 47 with pick(14) gives 47 % 14 = 5.
    int pick(int count) { return byte() % count; }
    // The low byte is read into its own variable first because the operands of | are unsequenced,
    // which would leave the read order unspecified. For example, bytes 0x34 then 0x12 give 0x1234;
    // the range is 0 to 65535.
    int word() {
        const int low = byte();
        return low | byte() << 8;
    }
    // The length is 0 to max, but it can come out shorter at the end of the input. For example,
    // with max 8 a length byte of 20 gives 20 % 9 = 2 bytes.
    QByteArray bytes(int max) {
        QByteArray out;
        for (int n = pick(max + 1); n > 0 && !atEnd(); --n)
            out += char(byte());
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// N is deduced from the array, so the index is always in range. With a braced list the array is a
// temporary, so the chosen item has to be copied within the same expression.
template <typename T, size_t N> const T &choose(Input &in, const T (&items)[N]) {
    return items[in.pick(int(N))];
}

// Builds an SQL blob literal from the bytes as hex; empty bytes give x''.
QByteArray hexLiteral(const QByteArray &bytes) {
    return "x'" + bytes.toHex() + "'";
}

// Any bytes as text, valid UTF-8 or not.
QByteArray textLiteral(const QByteArray &bytes) {
    // Going through a blob keeps the bytes exactly as they are, so quotes and invalid UTF-8 reach
    // the engine without any escaping. For example, a single quote becomes CAST(x'27' AS TEXT).
    return "CAST(" + hexLiteral(bytes) + " AS TEXT)";
}

// Doubles each inner double quote, so na"mes becomes "na""mes", which names the column na"mes.
QByteArray quoteIdentifier(const QByteArray &name) {
    QByteArray quoted = name;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// Flips the letter case of the name's ASCII letters picked by the mask.
QByteArray mixCase(QByteArray name, int mask) {
    // The mask is reused for every 8 characters through bit i % 8. For example, "names" with mask
    // 0x05 becomes "NaMes". Bytes outside A-Z and a-z, including non-ASCII ones, stay as they are.
    for (int i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        if (!(mask & (1 << (i % 8))))
            continue;
        if (c >= 'a' && c <= 'z')
            name[i] = char(c - 32);
        else if (c >= 'A' && c <= 'Z')
            name[i] = char(c + 32);
    }
    return name;
}

// Column names for the table: the three expected ones, other words, SQLite's row id aliases, an
// empty name, names with spaces or a quote, and non-ASCII bytes.
const char *const kFieldNames[] = {"names", "Key",   "Link",    "Database",   "extra",
                                   "rowid", "oid",   "_rowid_", "x",          "",
                                   " Key",  "Link ", "na\"mes", "k\xc3\xa9y", "\xff\xfe"};

// Each entry starts with a space because it is appended straight after the quoted name. The empty
// entry leaves the column without a type.
const char *const kColumnTypes[] = {" TEXT",
                                    "",
                                    " INTEGER",
                                    " BLOB",
                                    " REAL",
                                    " ANY",
                                    " TEXT NOT NULL",
                                    " TEXT UNIQUE",
                                    " TEXT COLLATE NOCASE",
                                    " TEXT COLLATE RTRIM",
                                    " TEXT PRIMARY KEY",
                                    " INTEGER PRIMARY KEY",
                                    " TEXT DEFAULT 'tarot'",
                                    " TEXT DEFAULT x'ff00'",
                                    " TEXT CHECK (length(names) < 40)",
                                    " TEXT REFERENCES data(Key)"};

// A STRICT table refuses columns with no type or an unknown type, so some combinations make the
// CREATE fail, which is only reported.
const char *const kTableSuffixes[] = {"", " WITHOUT ROWID", " STRICT", " STRICT, WITHOUT ROWID"};

const char *const kTableNames[] = {"data",   "DATA",      "Data",      "\"data\"",     "[Data]",
                                   "`data`", "main.data", "\"data \"", "\"dat\"\"a\"", "temp.data"};

// The table `data` in shapes other than an ordinary table of text fields.
const char *const kOtherDataTables[] = {
    "CREATE TABLE words(names TEXT, Key TEXT, Link TEXT); CREATE VIEW data AS SELECT * FROM words",
    ("CREATE VIEW data AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
     "SELECT 'tarot' AS names, x AS Key, x AS Link FROM c"),
    "CREATE VIRTUAL TABLE data USING fts4(names, Key, Link)",
    "CREATE VIRTUAL TABLE data USING fts5(names, Key, Link)",
    "CREATE VIRTUAL TABLE data USING rtree(id, a, b)",
    "CREATE TABLE data(names TEXT, Key TEXT, Link TEXT AS (Key || '/' || names) VIRTUAL)",
    "CREATE TABLE data(names TEXT, Key TEXT, Link TEXT AS (Key || '/' || names) STORED)",
    "CREATE TABLE data AS SELECT 'tarot' AS names, 'The Star' AS Key, 'https://example.test/star' AS Link",
    "CREATE TABLE words(names TEXT, Key TEXT, Link TEXT)",
    "CREATE TABLE data(names TEXT, Key TEXT, Link TEXT, PRIMARY KEY(Key)) WITHOUT ROWID",
};

const char *const kSettings[] = {
    "PRAGMA auto_vacuum = FULL",     "PRAGMA auto_vacuum = INCREMENTAL", "PRAGMA journal_mode = WAL",
    "PRAGMA journal_mode = PERSIST", "PRAGMA journal_mode = TRUNCATE",   "PRAGMA journal_mode = OFF",
    "PRAGMA secure_delete = OFF",    "PRAGMA user_version = -1",         "PRAGMA application_id = 1",
};

// The file's format and the cipher's settings, only before the first table: the engine ignores a
// later format, and a later cipher page size makes it read past its own buffers while writing.
const char *const kFormats[] = {
    "PRAGMA page_size = 1024",
    "PRAGMA page_size = 65536",
    "PRAGMA encoding = 'UTF-16le'",
    "PRAGMA encoding = 'UTF-16be'",
    "PRAGMA cipher_page_size = 1024",
    "PRAGMA cipher_page_size = 8192",
    "PRAGMA cipher_use_hmac = OFF",
    "PRAGMA cipher_plaintext_header_size = 32",
    "PRAGMA cipher_hmac_algorithm = HMAC_SHA512",
};

// Text values to be stored through textLiteral: case and space variants of dictionary names,
// path-like and device-like names, control characters, non-ASCII and invalid UTF-8 byte sequences,
// and sample keys and links.
const char *const kWords[] = {"tarot",
                              "Tarot",
                              "TAROT",
                              " tarot",
                              "tarot ",
                              "runes",
                              "Runes",
                              "All",
                              "all",
                              "../x",
                              "..",
                              ".",
                              "./tarot",
                              "a/b",
                              "a\\b",
                              "c:",
                              "divination",
                              "Clone",
                              "CON",
                              "lpt1",
                              "tarot\n",
                              "\t",
                              "\x1b[31m",
                              ("\xe2\x80\xae"
                               "evil"),
                              "\xe2\x80\xa8",
                              "\xc7\x85ungla",
                              "\xc3\x9f",
                              "\xc4\xb0",
                              "\xef\xac\x80",
                              "\xf0\x9f\x98\x80",
                              "tar*ot",
                              "<x>",
                              "\"q\"",
                              "The Fool",
                              "The Magician",
                              "https://example.test/tarot/The Fool",
                              "https://example.test/tarot/The Magician",
                              "'",
                              "\xed\xa0\x80",
                              "\xc0\xaf",
                              "\xff\xfe"};

// SQL expressions over bulkRows' counter n. For example, at n = 20, 'd' || (n % 7) gives 'd6' and
// the printf entry gives 20 x's.
const char *const kBulkValues[] = {"'tarot'",
                                   "'d' || (n % 7)",
                                   "'k' || n",
                                   "'https://example.test/' || (n % 13)",
                                   "NULL",
                                   "''",
                                   "printf('%.*c', n % 1000, 'x')",
                                   "n",
                                   "x'ff' || n",
                                   "'Tarot'"};

// %1 is replaced by the operation's count so that index names differ within one recipe; %2 is
// replaced by a field.
const char *const kIndexes[] = {
    "CREATE INDEX i%1 ON data(%2)",
    "CREATE UNIQUE INDEX i%1 ON data(%2)",
    "CREATE INDEX i%1 ON data(lower(%2))",
    "CREATE INDEX i%1 ON data(%2) WHERE %2 IS NOT NULL",
    "CREATE INDEX i%1 ON data(%2 COLLATE nocase DESC)",
};

// %1 is replaced as in kIndexes. Entries that name `data` or `words` fail when that table does not
// exist at that point.
const char *const kExtras[] = {
    "CREATE VIEW v%1 AS SELECT * FROM data",
    "CREATE TRIGGER t%1 AFTER INSERT ON data BEGIN SELECT 1; END",
    "CREATE TRIGGER t%1 BEFORE INSERT ON data BEGIN SELECT RAISE(IGNORE); END",
    "CREATE TABLE w%1(x)",
    "CREATE TABLE w%1(a TEXT PRIMARY KEY, b) WITHOUT ROWID",
    "CREATE VIRTUAL TABLE f%1 USING fts5(x)",
    "CREATE VIRTUAL TABLE r%1 USING rtree(id, a, b)",
    "ALTER TABLE data RENAME TO words",
    "ALTER TABLE words RENAME TO data",
    "DROP TABLE data",
    "ANALYZE",
    "INSERT INTO sqlite_stat1 VALUES ('data', 'i0', '1 1 junk')",
    "VACUUM",
    "PRAGMA incremental_vacuum",
    "REINDEX",
    "PRAGMA journal_mode = WAL",
    "PRAGMA journal_mode = DELETE",
};

// Schema texts that the engine would never write itself go in through writable_schema.
const char *const kSchemaTexts[] = {
    "CREATE TABLE data(names TEXT, Key TEXT, Link TEXT)",
    "CREATE TABLE data(names TEXT, Key TEXT DEFAULT 'tarot', Link TEXT DEFAULT x'ff', extra DEFAULT (1))",
    "CREATE TABLE data(names, Key, Link, x AS (Key || Link))",
    "CREATE TABLE data(names TEXT PRIMARY KEY, Key, Link) WITHOUT ROWID",
    "CREATE TABLE data(names TEXT CHECK (names <> ''), Key TEXT COLLATE nocase, Link TEXT UNIQUE)",
    "CREATE VIEW data AS SELECT 1 AS names, 2 AS Key, 3 AS Link",
    "CREATE VIRTUAL TABLE data USING fts4(names, Key, Link)",
    "CREATE INDEX i ON data(Key)",
    "CREATE INDEX i ON data(lower(Key)) WHERE Link IS NOT NULL",
    "CREATE TRIGGER t AFTER INSERT ON data BEGIN SELECT 1; END",
    "CREATE TABLE x AS SELECT 1",
    "create table \"data\"(\"names\" text, \"Key\" text, \"Link\" text)",
    "CREATE TABLE data(names, Key, Link, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q)",
};

// Fragments that schemaText inserts at random offsets into schema text.
const char *const kSchemaTokens[] = {"(",
                                     ")",
                                     ",",
                                     " ",
                                     "'",
                                     "\"",
                                     "`",
                                     "[",
                                     ";",
                                     "--",
                                     "/*",
                                     " DEFAULT 'x' ",
                                     " DEFAULT (x'ff') ",
                                     " GENERATED ALWAYS AS (1) ",
                                     " AS (Key) ",
                                     " CHECK (0) ",
                                     " COLLATE nocase ",
                                     " COLLATE bogus ",
                                     " PRIMARY KEY ",
                                     " UNIQUE ",
                                     " NOT NULL ",
                                     " REFERENCES data ",
                                     " WITHOUT ROWID",
                                     " STRICT",
                                     " TEXT",
                                     " VIRTUAL ",
                                     " USING fts5",
                                     " data ",
                                     " Key ",
                                     ", names",
                                     "\xff"};

const char *const kSchemaTypes[] = {"table", "index", "view", "trigger", "junk", ""};
const char *const kSchemaNames[] = {"data", "x", "i", "t", "words", "sqlite_stat1", "sqlite_sequence"};
// Root pages for edited sqlite_master rows: 0, the schema's own page 1, a few small pages, a
// negative page, and the largest int.
const int kRootPages[] = {0, 1, 2, 3, 4, 100, -1, 2147483647};

QByteArray value(Input &in) {
    // Cases 11 to 13 fall to the default, so 'tarot' comes out 3 times in 14. Cases 2 and 3 share
    // the word list. A zero byte, as past the end, gives NULL.
    switch (in.pick(14)) {
    case 0:
        return "NULL";
    case 1:
        return "''";
    case 2:
    case 3:
        return textLiteral(QByteArray(choose(in, kWords), -1));
    case 4:
        return textLiteral(in.bytes(24));
    case 5:
        return hexLiteral(in.bytes(16));
    case 6:
        return choose(in, {"0", "1", "-1", "9223372036854775807", "-9223372036854775808"});
    case 7:
        return choose(in, {"0.5", "-0.0", "1e308", "-1e-308"});
    case 8:
        // Values built by the engine at run time, up to 70000 characters, without making the
        // recipe itself long.
        return "printf('%.*c', " + QByteArray::number(choose(in, {100, 1000, 5000, 70000})) + ", 'x')";
    case 9:
        return "'https://example.test/tarot/' || " + textLiteral(in.bytes(6));
    case 10: {
        // Names of new dictionaries.
        const char letter = choose(in, {'d', 'D'});
        // For example, 'D' with pick 3 gives 'D3'.
        return "'" + QByteArray(1, letter) + QByteArray::number(in.pick(10)) + "'";
    }
    default:
        return "'tarot'";
    }
}

// A count of 0 gives an empty list. insertRow may pass a count that differs from the table's
// width.
QByteArray valueList(Input &in, int count) {
    QByteArrayList values;
    for (int i = 0; i < count; ++i)
        values << value(in);
    return values.join(", ");
}

// Starts from a filler table or a listed schema text and applies 0 to 4 random mutations.
QByteArray schemaText(Input &in) {
    QByteArray sql;
    if (in.pick(4) == 0) {
        // Defaults are read for every row that is shorter than the table.
        const QByteArray filler(choose(in, {10, 1000, 60000}), 'x');
        sql = "CREATE TABLE data(names, Key DEFAULT '" + filler + "', Link DEFAULT '" + filler + "')";
    } else {
        sql = choose(in, kSchemaTexts);
    }
    for (int n = in.pick(5); n > 0; --n) {
        // The modulo lets an insertion land at the very end. For example, a size of 50 with word
        // 256 gives 256 % 51 = 1.
        const int at = in.word() % (sql.size() + 1);
        switch (in.pick(4)) {
        case 0:
        case 1:
            sql.insert(at, choose(in, kSchemaTokens));
            break;
        case 2:
            // QByteArray::remove truncates at the end when fewer bytes follow.
            sql.remove(at, in.pick(8) + 1);
            break;
        default:
            // At the end offset there is no byte to overwrite, so nothing changes.
            if (at < sql.size())
                sql[at] = char(in.byte());
        }
    }
    return sql;
}

// Edits the schema table directly. Case 0 inserts a row, cases 1 and 2 replace its SQL, case 3 its
// root page, and case 4 its type. An UPDATE on a name that no row has changes nothing.
QByteArray writableSchema(Input &in) {
    QByteArray edit;
    const QByteArray name = textLiteral(choose(in, kSchemaNames));
    switch (in.pick(5)) {
    case 0: {
        const QByteArray type = textLiteral(choose(in, kSchemaTypes));
        const QByteArray table = textLiteral(choose(in, kSchemaNames));
        const QByteArray root = QByteArray::number(choose(in, kRootPages));
        edit = "INSERT INTO sqlite_master VALUES (" + type + ", " + name + ", " + table + ", " + root + ", " +
               textLiteral(schemaText(in)) + ")";
        break;
    }
    case 1:
    case 2:
        edit = "UPDATE sqlite_master SET sql = " + textLiteral(schemaText(in)) + " WHERE name = " + name;
        break;
    case 3:
        edit = "UPDATE sqlite_master SET rootpage = " + QByteArray::number(choose(in, kRootPages)) +
               " WHERE name = " + name;
        break;
    default:
        edit = "UPDATE sqlite_master SET type = " + textLiteral(choose(in, kSchemaTypes)) +
               " WHERE name = " + name;
    }
    // All three parts go into one exec string, so writable_schema is switched back off right after
    // the edit, unless the edit fails and stops the string first.
    return "PRAGMA writable_schema = ON; " + edit + "; PRAGMA writable_schema = OFF";
}

// The main table; returns its field names (empty when `data` is not an ordinary table).
QByteArrayList dataTable(Input &in, QVector<QByteArray> &statements) {
    // The shape byte chooses the layout. 224 to 255 takes kOtherDataTables[shape % 10]; below 96
    // the three expected fields in mixed case; 96 to 223 gives 1 + shape % 5 picked fields with
    // picked types. For example, 230 gives the view over words and 101 gives 2 fields. A zero byte
    // gives the plain data(names, Key, Link) table.
    const int shape = in.byte();
    if (shape >= 224) {
        statements.append(kOtherDataTables[shape % std::size(kOtherDataTables)]);
        // No fields are returned, so later statements fall back to Key and three values.
        return {};
    }
    QByteArrayList fields;
    QByteArrayList columns;
    if (shape < 96) {
        fields = {"names", "Key", "Link"};
        for (QByteArray &field : fields)
            field = mixCase(field, in.byte());
        for (const QByteArray &field : fields)
            columns << quoteIdentifier(field) + " TEXT";
    } else {
        for (int n = 1 + shape % 5; n > 0; --n) {
            const char *name = choose(in, kFieldNames);
            fields << mixCase(name, in.byte());
            columns << quoteIdentifier(fields.back()) + choose(in, kColumnTypes);
        }
    }
    // Below 64 the name is plain `data` with no suffix. Otherwise the picked name may create
    // another table, while the returned fields still describe it.
    const QByteArray table = shape < 64 ? QByteArray("data") : QByteArray(choose(in, kTableNames));
    const QByteArray suffix = shape < 64 ? QByteArray() : QByteArray(choose(in, kTableSuffixes));
    statements.append("CREATE TABLE " + table + " (" + columns.join(", ") + ")" + suffix);
    return fields;
}

// With no known fields the bare name Key is used.
QByteArray fieldOf(Input &in, const QByteArrayList &fields) {
    if (fields.isEmpty())
        return "Key";
    return quoteIdentifier(fields.at(in.pick(int(fields.size()))));
}

// Three INSERTs to one INSERT OR REPLACE, in four shapes: named fields, any 0 to 6 values, an
// explicit rowid, or one value per field.
QByteArray insertRow(Input &in, const QByteArrayList &fields) {
    const QByteArray verb = choose(in, {"INSERT", "INSERT", "INSERT", "INSERT OR REPLACE"});
    switch (in.pick(4)) {
    case 0: {
        QByteArrayList named;
        for (int n = 1 + in.pick(3); n > 0; --n)
            named << fieldOf(in, fields);
        return verb + " INTO data(" + named.join(", ") + ") VALUES (" + valueList(in, int(named.size())) +
               ")";
    }
    case 1:
        // The value count ignores the table's width on purpose.
        return verb + " INTO data VALUES (" + valueList(in, in.pick(7)) + ")";
    case 2: {
        // Row ids decide the order rows are read in.
        const QByteArray field = fieldOf(in, fields);
        const QByteArray rowid = choose(in, {"-1", "0", "9223372036854775807", "-9223372036854775808", "5"});
        return verb + " INTO data(rowid, " + field + ") VALUES (" + rowid + ", " + value(in) + ")";
    }
    default:
        // One value per field, or 3 when the fields are unknown.
        return verb + " INTO data VALUES (" + valueList(in, fields.isEmpty() ? 3 : int(fields.size())) + ")";
    }
}

// The recursive query counts n from 1 up to the picked limit, so a limit of 10 inserts 10 rows,
// each with one value per field.
QByteArray bulkRows(Input &in, const QByteArrayList &fields) {
    QByteArrayList values;
    for (int n = fields.isEmpty() ? 3 : int(fields.size()); n > 0; --n)
        values << choose(in, kBulkValues);
    return "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
           QByteArray::number(choose(in, {2, 10, 100, 500})) + ") INSERT INTO data SELECT " +
           values.join(", ") + " FROM c";
}

// The amount joins two words into 32 bits. For example, words 0x0001 and 0x0002 give 0x00020001 =
// 131073. Each kind then narrows it.
FileEdit damage(Input &in) {
    FileEdit edit;
    edit.kind = FileEdit::Kind(in.pick(4));
    const int low = in.word();
    edit.amount = low | qint64(in.word()) << 16;
    switch (edit.kind) {
    case FileEdit::Overwrite:
        edit.bytes = in.bytes(8);
        // An overwrite never writes zero bytes.
        if (edit.bytes.isEmpty())
            edit.bytes = "\x01";
        break;
    case FileEdit::CutPages:
        // Cuts 1 to 4 pages.
        edit.amount = 1 + edit.amount % 4;
        break;
    case FileEdit::CutBytes:
        edit.amount %= 100000;
        break;
    case FileEdit::AppendPage:
        edit.bytes = QByteArray(1, char(in.byte()));
        break;
    }
    return edit;
}

// The result of editPage is only logged, as "no such page" when it reports false.
void editPages(const QString &path, const QVector<PageEdit> &edits, bool log) {
    for (const PageEdit &edit : edits) {
        const bool edited = fixtures::editPage(path, edit.page, edit.offset, edit.bytes);
        if (log)
            fprintf(stderr, "%s: page %d at %d = %s\n", edited ? "ok" : "no such page", edit.page,
                    edit.offset, edit.bytes.toHex().constData());
    }
}

// When the file cannot be opened, it is left as it is.
void applyDamage(const QString &path, const FileEdit &edit, bool log) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const qint64 size = file.size();
    switch (edit.kind) {
    case FileEdit::Overwrite: {
        // The modulo keeps the start inside the file, though the write may run past the end and
        // grow it. For example, size 8192 and amount 131073 give offset 1.
        const qint64 at = size == 0 ? 0 : edit.amount % size;
        if (log)
            fprintf(stderr, "damage: %s at %lld\n", edit.bytes.toHex().constData(), qlonglong(at));
        file.seek(at);
        file.write(edit.bytes);
        return;
    }
    case FileEdit::CutPages:
    case FileEdit::CutBytes: {
        // For example, 3 pages cut 12288 bytes; the size never goes below 0.
        const qint64 cut = edit.kind == FileEdit::CutPages ? edit.amount * kPageSize : edit.amount;
        const qint64 newSize = std::max<qint64>(0, size - cut);
        if (log)
            fprintf(stderr, "damage: cut from %lld to %lld bytes\n", qlonglong(size), qlonglong(newSize));
        file.resize(newSize);
        return;
    }
    case FileEdit::AppendPage:
        if (log)
            fprintf(stderr, "damage: a page of %s appended\n", edit.bytes.toHex().constData());
        file.seek(size);
        // Always kPageSize bytes of the fill byte, whatever page size the recipe set.
        file.write(QByteArray(kPageSize, edit.bytes.at(0)));
        return;
    }
}

} // namespace

Recipe DecodeRecipe(const uint8_t *data, size_t size) {
    Input in(data, size);
    Recipe recipe;
    // Six in ten inputs are only an update file; 6 and 7 give Dictionary, 8 Catalogue and 9
    // Template.
    const int role = in.pick(10);
    recipe.role = role < 6   ? Role::UpdateOnly
                  : role < 8 ? Role::Dictionary
                  : role < 9 ? Role::Catalogue
                             : Role::Template;

    // The file's format and settings come before the first table.
    for (int n = in.pick(8) < 6 ? 0 : 1 + in.pick(2); n > 0; --n) {
        // Six in eight inputs add none; the rest add 1 or 2. The index runs over both lists
        // combined, so for example 10 selects kFormats[1].
        const int pragma = in.pick(int(std::size(kSettings) + std::size(kFormats)));
        recipe.statements.append(
            pragma < int(std::size(kSettings)) ? kSettings[pragma] : kFormats[pragma - std::size(kSettings)]);
    }

    // The returned fields steer every later statement that names a field.
    QByteArrayList fields = dataTable(in, recipe.statements);
    // A zero operation byte ends the list, so an input that runs out stops here as well.
    for (int count = 0; count < 24 && !in.atEnd(); ++count) {
        const int op = in.byte();
        if (op == 0)
            break;
        QByteArray sql;
        // Byte values whose remainder is 9 to 15 insert rows, so inserts are the most common
        // operation. A byte of 16 reaches case 0, since only 0 itself stopped the loop.
        switch (op % 16) {
        case 0:
            sql = bulkRows(in, fields);
            break;
        case 1: {
            const QByteArray field = fieldOf(in, fields);
            const QByteArray newValue = value(in);
            // A divisor of 1 updates every row.
            sql = "UPDATE data SET " + field + " = " + newValue + " WHERE rowid % " +
                  QByteArray::number(1 + in.pick(4)) + " = 0";
            break;
        }
        case 2:
            sql = "DELETE FROM data WHERE rowid % " + QByteArray::number(1 + in.pick(4)) + " = 0";
            break;
        case 3: {
            sql = choose(in, kIndexes);
            // %1 is replaced before %2.
            sql.replace("%1", QByteArray::number(count)).replace("%2", fieldOf(in, fields));
            break;
        }
        case 4:
            sql = QByteArray(choose(in, kExtras)).replace("%1", QByteArray::number(count));
            break;
        case 5: {
            const char *name = choose(in, kFieldNames);
            const QByteArray field = quoteIdentifier(mixCase(name, in.byte()));
            // Adds a text column with a default, adds a generated column, renames a field, or
            // drops one. Each may fail on this table, which is only reported.
            switch (in.pick(4)) {
            case 0:
                sql = "ALTER TABLE data ADD COLUMN " + field + " TEXT DEFAULT " + value(in);
                break;
            case 1:
                sql = "ALTER TABLE data ADD COLUMN " + field + " AS (" + fieldOf(in, fields) + " || 'x')";
                break;
            case 2:
                sql = "ALTER TABLE data RENAME COLUMN " + fieldOf(in, fields) + " TO " + field;
                break;
            default:
                sql = "ALTER TABLE data DROP COLUMN " + fieldOf(in, fields);
            }
            break;
        }
        case 6:
            sql = writableSchema(in);
            break;
        case 7: {
            PageEdit edit;
            // Pages 1 to 16 at offsets 0 to 4095. The continue records the edit without adding any
            // SQL.
            edit.page = 1 + in.pick(16);
            edit.offset = in.word() % kPageSize;
            edit.bytes = in.bytes(8);
            recipe.pages.append(edit);
            continue;
        }
        case 8:
            sql = choose(in, kSettings);
            break;
        default:
            sql = insertRow(in, fields);
        }
        recipe.statements.append(sql);
    }
    // Damage happens in one input in four, with 1 to 3 edits.
    for (int n = in.pick(4) == 3 ? 1 + in.pick(3) : 0; n > 0; --n)
        recipe.damage.append(damage(in));
    return recipe;
}

void WriteRecipe(const Recipe &recipe, const QString &path, bool log) {
    sqlite3 *db = nullptr;
    // The database is closed on both paths; sqlite3_close accepts a null handle and a handle from
    // a failed open.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) == SQLITE_OK) {
        // Runs before every recipe statement, and its result is not checked.
        sqlite3_exec(db, store::KeyStatements().constData(), nullptr, nullptr, nullptr);
        // No statement may keep the writer busy for long; the program's reading is what is timed.
        long ticks = 0;
        // Called every 1000 virtual machine steps; after 20000 calls the nonzero return interrupts
        // the statement. The capture-free lambda converts to the required function pointer.
        sqlite3_progress_handler(
            db, 1000, [](void *count) { return int(++*static_cast<long *>(count) > 20000); }, &ticks);
        for (const QByteArray &sql : recipe.statements) {
            // Each statement gets its own budget.
            ticks = 0;
            char *message = nullptr;
            // sqlite3_exec stops at the first error within one string, but the loop goes on to the
            // next statement.
            const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message);
            if (log)
                fprintf(stderr, "%s: %s\n",
                        rc == SQLITE_OK ? "ok"
                        : message       ? message
                                        : "failed",
                        sql.left(300).constData());
            // Also runs when no message was set, since sqlite3_free does nothing on null.
            sqlite3_free(message);
        }
    }
    // Closed before the raw edits so that they work on the file on disk after the engine has let
    // go of it.
    sqlite3_close(db);
    editPages(path, recipe.pages, log);
    // Damage comes after the page edits, so its offsets and cuts apply to the already edited file.
    for (const FileEdit &edit : recipe.damage)
        applyDamage(path, edit, log);
}

} // namespace fuzz
