#pragma once

// Dictionary files: encrypted SQLite (SQLCipher) databases, each with one table `data`, read
// through a client-side record set that holds the whole result of "select * from data".
// Dictionary files in the Jet (Access ".mdb") format of the first releases are recognised by
// their content and read the same way, through a separate reader process (jet/reader.h); they
// are never written: jetconvert.h turns a folder of them into the program's own files.

#include <QString>
#include <QStringView>
#include <QVector>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

struct sqlite3;

namespace jet {
struct Table;
}

namespace store {

// The one SQL text the program runs against a dictionary file.
inline constexpr char kSelectAll[] = "select * from data";

// A failure to open, read or write a dictionary file. what() reads "<file>: <reason>".
class StoreError : public std::runtime_error {
public:
    StoreError(const QString &file, const QString &reason);
    const QString &file() const { return m_file; }
    const QString &reason() const { return m_reason; }
    QString message() const { return m_file + QStringLiteral(": ") + m_reason; }

private:
    QString m_file;
    QString m_reason;
};

class Recordset;
struct FileStamp;

// How a file is opened. Readers never write: a read-only file is never written, and an
// immutable one is also taken as it stands, so that nothing is created, truncated or deleted
// beside it (no journal, no shared-memory file). Only the merge writes, to the files it changes.
enum class Access {
    ReadOnly,
    Immutable,
    ReadWrite,
};

// An open dictionary file. Move-only; the file is closed when the connection goes away.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return m_db != nullptr || isJet(); }
    const QString &path() const { return m_path; }
    // True for a Jet file: its rows were read when it was opened (or are read by the first
    // OpenRecords after OpenDictionaryLazily), and it cannot be written.
    bool isJet() const { return m_jet != nullptr || m_jetUnread; }

    // Writes made between begin and commit reach the file together; without them every
    // Recordset::Update is its own transaction.
    void beginTransaction();
    void commit();
    void rollback();

    sqlite3 *handle() const { return m_db.get(); }

private:
    friend Connection OpenDictionary(const QString &path, Access access);
    friend Connection OpenDictionaryLazily(const QString &path);
    friend FileStamp Stamp(const Connection &connection);
    // OpenDictionary, and OpenDictionaryLazily when `jetRowsLater`.
    static Connection open(const QString &path, Access access, bool jetRowsLater);
    friend Connection CreateDictionary(const QString &path, const QStringList &fields);
    friend Recordset OpenRecords(Connection &connection, const QString &sql, const QStringList &fields);
    // Shared with the record sets opened on it, which keep the file open after the connection
    // is moved or released.
    std::shared_ptr<sqlite3> m_db;
    // The rows of a Jet file, read whole when it was opened or, for a lazy open, by the first
    // OpenRecords.
    std::shared_ptr<const jet::Table> m_jet;
    bool m_jetUnread = false;
    QString m_path;
};

// Opens a dictionary, catalogue, template or update file. Throws StoreError at once for a file
// that is absent, not a plain file, unreadable, not a dictionary file (plain SQLite, random
// bytes, another password), damaged, or whose schema is not a dictionary's: an ordinary table
// `data` (further fields allowed) and nothing that runs code or changes what a read returns
// (no view, trigger, virtual table or computed field), nor what a write must compute: no index on
// an expression, no partial index, and no collation but BINARY, NOCASE and RTRIM on an index or a
// field of `data`. Every connection runs with SQLite's
// defences for files from outside (defensive mode, untrusted schema, cell-size checks, limits on
// the size of a value and of a row). Never changes the file unless opened ReadWrite.
// A Jet file (told by its content, whatever its name) is read whole here, by the reader process,
// with the shared password; it fails like the program's own files when it is damaged, has no
// table `data` or another password, and when the reader crashes or runs out of time. It is never
// opened ReadWrite: that is refused with the reason that the folder must be converted first.
Connection OpenDictionary(const QString &path, Access access = Access::ReadOnly);

// OpenDictionary(path, Access::ReadOnly), except that a Jet file is only recognised here: its header
// and rows are read by the first OpenRecords on the connection, which then fails as OpenDictionary
// would have. A reader that may not need the rows, because it kept them from an earlier read of
// the same file (see Stamp), does not start the reader process for nothing.
Connection OpenDictionaryLazily(const QString &path);

// One file as the system describes it (stat); all zero for a file that is not there.
struct FileState {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    quint32 mode = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    // The status change time: set by the system on every write, rename, chmod or time change,
    // and never set back by a program.
    qint64 changed = 0;

    bool operator==(const FileState &other) const;
    bool operator!=(const FileState &other) const { return !(*this == other); }
};

// What tells one version of a dictionary file from another without reading its rows: the file's
// identity and times, those of the engine's journal and write-ahead log beside it, and its first
// page as stored. The engine counts every commit in the first page, and SQLCipher writes each page
// with a fresh random IV, so the stored first page of one of the program's files changes with
// every commit (the counter itself is encrypted, and PRAGMA data_version only counts what one
// connection saw). Another file, even a copy of the same rows, has another salt and so another
// first page. A Jet file's first page is its header. A write that keeps the size, the first page
// and, within one tick of the file system's clock, the times goes unseen: see KeyCache.
struct FileStamp {
    FileState file;
    FileState journal; // <file>-journal
    FileState wal;     // <file>-wal
    QByteArray firstPage;
    // False when the file could not be examined; such a stamp equals no other.
    bool valid = false;

    // The latest status change of the file, its journal and its log, in nanoseconds since the epoch.
    qint64 lastChange() const;
    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The stamp of the file an open connection reads, taken now. For the program's own files the
// first page is read through the connection's own file handle, so it belongs to the file whose
// rows the connection reads, even when the name was given to another file since it was opened.
FileStamp Stamp(const Connection &connection);

// Runs SQLite's quick integrity check over the whole file; throws StoreError when it fails.
// The merge checks an update file so before it writes anything. A Jet file passes: the reader
// read every row of it when it was opened.
void QuickCheck(Connection &connection);

// Creates a new, empty dictionary file with a table `data` of the given text fields. The file
// must not exist yet. Used by the dictionary tool and by tests; the program itself makes new
// dictionaries by copying the template.
Connection CreateDictionary(const QString &path, const QStringList &fields);

// One field value of the current row. A database null reads as an empty text with isNull set.
struct Value {
    QStringView text;
    bool isNull = true;
    bool isEmpty() const { return text.isEmpty(); }
    QString toString() const { return text.toString(); }
};

// Every row of `data`, loaded when the record set opens (so RecordCount is exact at once), in
// record-set order (insertion order). Field names are matched without regard to case.
class Recordset {
public:
    Recordset() = default;
    ~Recordset();
    Recordset(Recordset &&) noexcept = default;
    Recordset &operator=(Recordset &&) noexcept = default;
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    int RecordCount() const { return int(m_rowCount); }
    void MoveFirst() { m_current = 0; }
    void MoveNext() { ++m_current; }
    bool atEnd() const { return m_current >= m_rowCount; }

    const QStringList &fieldNames() const { return m_fields; }
    // Index of a field, without regard to case; -1 when the table has no such field.
    int fieldIndex(QStringView name) const;
    // Value of a field of the current row; throws StoreError for an unknown field.
    Value value(QStringView name) const { return value(requireField(name)); }
    Value value(int fieldIndex) const { return valueAt(m_current, fieldIndex); }
    Value valueAt(qsizetype row, int fieldIndex) const;
    // Text of a field of the current row; a null reads as an empty text.
    QString field(QStringView name) const { return value(name).toString(); }
    int requireField(QStringView name) const;

    // Starts a new row; every field is null until set.
    void AddNew();
    void setField(QStringView name, const QString &value);
    // Appends the new row to the file (and to this record set). Throws StoreError when the row
    // cannot be stored; the record set is then unchanged.
    void Update();

    // Bytes held for the rows: text and offsets.
    qsizetype memoryUsed() const;

    // Hands the loaded rows over, as laid out below, to a reader that keeps them: every cell's
    // text one after the other, and each cell's end (negative for a null). The record set is
    // empty afterwards.
    void takeCells(QString &text, std::vector<qint32> &ends);

private:
    friend Recordset OpenRecords(Connection &connection, const QString &sql, const QStringList &fields);
    // A read-only record set over the rows a Jet file was read into: all of them shared, or the
    // asked-for fields copied out.
    static Recordset fromJet(const QString &path, const jet::Table &table, const QStringList &fields);
    void appendRow(const QVector<QString> &values, const QVector<bool> &nulls);

    std::shared_ptr<sqlite3> m_db;
    QString m_path;
    bool m_jet = false;
    QStringList m_fields;
    // All text of all rows, one after the other; cell i spans m_ends[i-1]..m_ends[i]. A negative
    // end marks a null cell (its span is empty).
    QString m_text;
    std::vector<qint32> m_ends;
    qsizetype m_rowCount = 0;
    qsizetype m_current = 0;

    bool m_adding = false;
    QVector<QString> m_newValues;
    QVector<bool> m_newNulls;
};

// Runs `sql` (only "select * from data" is supported) on an open connection. With `fields`, the
// record set loads only those of the table's fields (matched without regard to case) and
// leaves the others unread: a reader that needs Key alone skips the text of every other field.
// A row appended through such a record set stores null in the fields it did not load.
Recordset OpenRecords(Connection &connection, const QString &sql = QString::fromLatin1(kSelectAll),
                      const QStringList &fields = {});

// ---- The merge's writes -------------------------------------------------------------------

// How long a write of the merge waits for readers that have the file open before it gives up
// with "database is locked".
inline constexpr int kWriterBusyMilliseconds = 5000;

// Opens a file of a program folder for the merge to write (OpenDictionary with Access::ReadWrite)
// without following a symbolic link: throws StoreError when the path is a symbolic link or not a
// plain file, and when the file the engine opened is not the plain file found at the path just
// before and after (it was swapped meanwhile). Writes wait up to kWriterBusyMilliseconds for
// readers of the file.
Connection OpenForWriting(const QString &path);

// True when the path names a symbolic link (whatever it points to, or nothing).
bool IsSymbolicLink(const QString &path);

// Why `rows` more rows cannot be appended to the table `data` after its last one, or an empty
// text when they can. New rows take the row ids after the largest one (and, for a table declared
// AUTOINCREMENT, after the largest ever used); a table that has reached the last row id takes no
// more, or takes them at random ids where they lose their order. Such a file is damaged for
// appending. Throws StoreError when the file cannot be read.
QString AppendRoomProblem(Connection &connection, qint64 rows);

// Why `name` cannot name a dictionary, or an empty text when it can. A dictionary's name becomes
// its file name in the program folder, so it holds no path separator, "..", drive mark or
// control character, nor a character that file systems reject; it neither starts nor ends with
// a space or a dot, is no system device name, and is none of "divination", "clone" (the
// catalogue's and the template's own files) and "All" (the dictionary list's entry for every
// dictionary), in any letter case. Nor does it hold a character that shows nothing or changes how
// the text around it shows, by which one name could pass for another: format characters (zero-width
// spaces and joiners, direction marks, overrides and isolates, the byte order mark, soft hyphens),
// other characters that are ignored when shown (fillers, variation selectors, tag characters),
// line and paragraph separators, private-use, unassigned and non-characters, and halves of
// surrogate pairs.
QString DictionaryNameProblem(QStringView name);

// The file name of a dictionary: its name in lower case with ".dll".
QString DictionaryFileName(QStringView name);

// Path helpers. The program folder holds the catalogue, one file per dictionary and the template.
QString DictionaryPath(const QString &programDir, const QString &name);
QString CataloguePath(const QString &programDir);
QString TemplatePath(const QString &programDir);
// True for a plain file at the path: not a folder, not hidden. Dictionary existence checks use it.
bool IsPlainFile(const QString &path);
// True when the file's first bytes are those of a Jet database (Access 97 to 2003), whatever its
// name.
bool IsJetFile(const QString &path);

// A step sees the current row and returns false to end the scan early.
using ScanStep = std::function<bool(const Recordset &)>;

// Opens the file, loads its record set and visits the rows in record-set order.
// Returns false when the step ended the scan early. Throws StoreError when the file fails.
// With `fields`, only those fields are loaded (see OpenRecords).
bool ScanFile(const QString &path, const ScanStep &step, const QStringList &fields = {});
// ScanFile on DictionaryPath(programDir, name).
bool ScanDictionary(const QString &programDir, const QString &name, const ScanStep &step,
                    const QStringList &fields = {});

// The hex raw key the program opens files with.
QByteArray RawKeyHex();

// The statements that open a dictionary file after sqlite3_open, in this order: the raw key, the
// cipher's compatibility settings, the page size; one statement per line. The sqlcipher shell
// opens a file with the same statements.
QByteArray KeyStatements();

// The linked engine, e.g. "SQLCipher 4.6.1 community (SQLite 3.46.1)".
QString EngineVersion();

// Text quoted from a file, fit to stand inside a message line: control characters and line or
// paragraph separators are shown escaped (\r, \n, \t, \x{1b}), never as breaks.
QString Printable(QStringView text);

} // namespace store
