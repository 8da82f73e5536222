// SPDX-License-Identifier: GPL-3.0-or-later
#include "historyfile.h"

#include "csv.h"
#include "log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

namespace history {

Q_LOGGING_CATEGORY(lcHistory, "augurdex.history")

namespace {

// Marks the file as the program's history ("AgdH"), so that another database put in its place is
// recognised as not one.
constexpr int kApplicationId = 0x41676448;
// Stored in user_version of a new file and compared on every open; a file with any other value is
// refused, and open() then moves it aside as damaged.
constexpr int kLayoutVersion = 1;

// A favourites file is a short list; anything much larger is not one.
constexpr qsizetype kMaxImportBytes = 16 << 20;
constexpr int kMaxImportRows = 100000;
constexpr qsizetype kMaxFieldChars = 1 << 20;

// openFile compares this exact SQL text with what sqlite_schema stores for each table, so any
// change to the string, even of spacing, makes existing files unrecognised. UNIQUE on folded keeps
// one history row per term whatever its letter case.
const char *const kHistoryTable =
    "CREATE TABLE history (id INTEGER PRIMARY KEY, term TEXT NOT NULL, folded TEXT NOT NULL "
    "UNIQUE, dictionary TEXT NOT NULL, link TEXT NOT NULL, shown INTEGER NOT NULL)";
// The same exact-text rule as kHistoryTable holds; a favourite is identified by its folded term
// together with its dictionary, and the dictionary is compared as written.
const char *const kFavouritesTable =
    "CREATE TABLE favourites (id INTEGER PRIMARY KEY, term TEXT NOT NULL, folded TEXT NOT NULL, "
    "dictionary TEXT NOT NULL, link TEXT NOT NULL, note TEXT NOT NULL, added INTEGER NOT NULL, "
    "UNIQUE (folded, dictionary))";

QString Tr(const char *text) {
    return QCoreApplication::translate("history::HistoryFile", text);
}

// Case folding makes terms that differ only in letter case share one key, so "Apple" and "APPLE"
// are one history row.
QString Fold(const QString &term) {
    return term.toCaseFolded();
}

// An invalid time stands for now, so entries and favourites made without a time get the moment
// they are written.
qint64 Stamp(const QDateTime &time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

QDateTime FromStamp(qint64 milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// One prepared statement, finalised on every way out.
class Statement {
public:
    // A null db leaves m_stmt null without preparing; a failed prepare is logged and also leaves
    // it null, so ok() is false and step() returns SQLITE_MISUSE.
    Statement(sqlite3 *db, const char *sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            qCDebug(lcHistory) << "cannot prepare" << sql << sqlite3_errmsg(db);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    Statement &bind(int index, const QString &text) {
        const QByteArray bytes = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the UTF-8 buffer
        // is local and is freed when bind returns.
        sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int index, qint64 number) {
        sqlite3_bind_int64(m_stmt, index, number);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or the failure.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
    bool run() { return step() == SQLITE_DONE; }
    QString text(int column) const {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        // The byte count is taken after sqlite3_column_text, so it is the length of that UTF-8
        // text; a NULL column gives an empty string.
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    qint64 number(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

bool Execute(sqlite3 *db, const char *sql) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    qCDebug(lcHistory) << "failed:" << sql << (message ? message : "");
    sqlite3_free(message);
    return false;
}

// Runs the changes of one step of the user's as one transaction: all of them or none.
template <typename Work> bool InTransaction(sqlite3 *db, Work work) {
    // BEGIN IMMEDIATE takes the write lock at the start, waiting up to the busy timeout set in
    // openFile while another connection holds it; a null db or a failed BEGIN returns false with
    // nothing run.
    if (!db || !Execute(db, "BEGIN IMMEDIATE"))
        return false;
    if (work() && Execute(db, "COMMIT"))
        return true;
    Execute(db, "ROLLBACK");
    return false;
}

// Adds one favourite; the caller holds the transaction.
bool InsertFavourite(sqlite3 *db, const Favourite &favourite) {
    // The UNIQUE (folded, dictionary) constraint makes this insert fail for a favourite that is
    // already stored, which fails the caller's whole transaction.
    Statement add(db, "INSERT INTO favourites (term, folded, dictionary, link, note, added) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    add.bind(1, favourite.term)
        .bind(2, Fold(favourite.term))
        .bind(3, favourite.dictionary)
        .bind(4, favourite.link)
        .bind(5, favourite.note)
        .bind(6, Stamp(favourite.added));
    return add.run();
}

bool Holds(const QString &field, const QString &text) {
    return field.contains(text, Qt::CaseInsensitive);
}

} // namespace

// The text is trimmed; an empty result keeps every entry, otherwise an entry stays when its term
// or its dictionary holds the text in any letter case.
QList<Entry> Filter(const QList<Entry> &entries, const QString &text) {
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return entries;
    QList<Entry> kept;
    for (const Entry &entry : entries) {
        if (Holds(entry.term, wanted) || Holds(entry.dictionary, wanted))
            kept.append(entry);
    }
    return kept;
}

QList<Favourite> Filter(const QList<Favourite> &favourites, const QString &text) {
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return favourites;
    QList<Favourite> kept;
    for (const Favourite &favourite : favourites) {
        if (Holds(favourite.term, wanted) || Holds(favourite.dictionary, wanted) ||
            Holds(favourite.note, wanted))
            kept.append(favourite);
    }
    return kept;
}

HistoryFile::HistoryFile(const QString &path, int maxEntries)
    : m_path(path)
    , m_maxEntries(qBound(1, maxEntries, kMaxEntries)) {
    open();
}

HistoryFile::~HistoryFile() {
    close();
}

void HistoryFile::close() {
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool HistoryFile::openFile(QString *reason) {
    const QByteArray name = QFile::encodeName(m_path);
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(
        name.constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
    // The handle is stored before the result is checked because SQLite may hand back a connection
    // even when opening fails, and close() must release it.
    m_db = db;
    if (opened != SQLITE_OK) {
        *reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
        close();
        return false;
    }
    // Defensive mode is turned on and schema-defined functions, triggers and views are turned off,
    // which narrows what a file's own schema can make this connection run.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // A second copy of the program may read while this one writes.
    sqlite3_busy_timeout(db, 2000);

    // The first read: a file that is not a database at all fails here. The statements end before
    // anything is written.
    QSet<QString> tables;
    bool known = false;
    int rows = 0;
    {
        // quick_check returns the single row ok for a sound file; anything else, including a file
        // that is not a database, ends here with SQLite's message as the reason.
        Statement check(db, "PRAGMA quick_check");
        if (!check.ok() || check.step() != SQLITE_ROW || check.text(0) != QLatin1String("ok")) {
            *reason = QString::fromUtf8(sqlite3_errmsg(db));
            close();
            return false;
        }
        Statement schema(db, "SELECT type, name, sql FROM sqlite_schema");
        known = schema.ok();
        // Each schema row must be one of the two tables with exactly the expected SQL, or an
        // automatic index made for a UNIQUE constraint, whose NULL SQL reads as empty; any other
        // row makes the file unknown.
        for (int step = schema.step(); known && step == SQLITE_ROW; step = schema.step()) {
            ++rows;
            const QString type = schema.text(0);
            const QString sql = schema.text(2);
            if (type == QLatin1String("table") &&
                (sql == QLatin1String(kHistoryTable) || sql == QLatin1String(kFavouritesTable)))
                tables.insert(schema.text(1));
            else if (!(type == QLatin1String("index") && sql.isEmpty() &&
                       schema.text(1).startsWith(QLatin1String("sqlite_autoindex_"))))
                known = false;
        }
    }
    // The id, version and journal mode are set outside the transaction, since SQLite cannot switch
    // journal mode inside one; the two tables are then made together, so a failure leaves neither.
    if (rows == 0) {
        // A new (or empty) file: lay it out. With a write-ahead log, a change costs no wait for
        // the disk while the user reads, a second copy can read meanwhile, and a program killed
        // mid-change loses that change and nothing else.
        const bool made =
            Execute(db, "PRAGMA journal_mode = WAL") &&
            Execute(
                db,
                QByteArray("PRAGMA application_id = " + QByteArray::number(kApplicationId)).constData()) &&
            Execute(db,
                    QByteArray("PRAGMA user_version = " + QByteArray::number(kLayoutVersion)).constData()) &&
            Execute(db, "PRAGMA synchronous = NORMAL") &&
            InTransaction(db, [db] { return Execute(db, kHistoryTable) && Execute(db, kFavouritesTable); });
        if (!made) {
            *reason = QString::fromUtf8(sqlite3_errmsg(db));
            close();
        }
        return made;
    }
    // Both tables must be present with the expected SQL, and the id and version must match what a
    // new file gets.
    bool ours = known && tables.size() == 2;
    {
        Statement id(db, "PRAGMA application_id");
        Statement version(db, "PRAGMA user_version");
        ours = ours && id.step() == SQLITE_ROW && id.number(0) == kApplicationId &&
               version.step() == SQLITE_ROW && version.number(0) == kLayoutVersion;
    }
    if (!ours) {
        *reason = Tr("it is not a history file of this version");
        close();
        return false;
    }
    // synchronous is a per-connection setting that is not stored in the file, so it is set on
    // every open, not only when the layout is made.
    return Execute(db, "PRAGMA synchronous = NORMAL");
}

void HistoryFile::open() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString reason;
    if (openFile(&reason))
        return;
    qCDebug(lcHistory) << "history file refused:" << m_path << reason;
    if (!QFileInfo::exists(m_path)) {
        m_problem = Tr("The history cannot be kept: %1 cannot be made (%2).").arg(m_path, reason);
        return;
    }
    // Keep what was there for whoever wants to look at it, and start again.
    const QString aside = m_path + QLatin1String(".bak");
    // An older .bak is removed so the rename can succeed, and the journal, WAL and shared-memory
    // sidecar files go too, so the new file does not start with the old file's logs beside it.
    QFile::remove(aside);
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(suffix));
    if (!QFile::rename(m_path, aside)) {
        m_problem = Tr("The history file %1 is damaged and cannot be moved aside; the history is "
                       "not kept in this session.")
                        .arg(m_path);
        return;
    }
    QString again;
    // A second failure on the fresh path reports its own reason; m_problem is set in every case
    // except a first open that succeeds.
    if (openFile(&again)) {
        m_problem = Tr("The history file was damaged (%1). It was kept as %2 and a new history was "
                       "started.")
                        .arg(reason, aside);
    } else {
        m_problem = Tr("The history cannot be kept: %1 cannot be made (%2).").arg(m_path, again);
    }
}

// Removes any row with the same folded term, adds the entry as the newest row, then trims, all in
// one transaction.
bool HistoryFile::record(const Entry &entry) {
    sqlite3 *db = m_db;
    return InTransaction(db, [&] {
        Statement drop(db, "DELETE FROM history WHERE folded = ?1");
        drop.bind(1, Fold(entry.term));
        Statement add(db, "INSERT INTO history (term, folded, dictionary, link, shown) "
                          "VALUES (?1, ?2, ?3, ?4, ?5)");
        add.bind(1, entry.term)
            .bind(2, Fold(entry.term))
            .bind(3, entry.dictionary)
            .bind(4, entry.link)
            .bind(5, Stamp(entry.shown));
        // Keeps the newest m_maxEntries rows: with a limit of 3 and ids 1 to 5, OFFSET 3 gives id
        // 2, so ids 1 and 2 go. With fewer rows the subquery is NULL and nothing is deleted.
        Statement trim(db, "DELETE FROM history WHERE id <= (SELECT id FROM history ORDER BY id "
                           "DESC LIMIT 1 OFFSET ?1)");
        trim.bind(1, qint64(m_maxEntries));
        return drop.run() && add.run() && trim.run();
    });
}

QList<Entry> HistoryFile::entries() const {
    QList<Entry> result;
    Statement rows(m_db, "SELECT term, dictionary, link, shown FROM history ORDER BY id DESC");
    while (rows.ok() && rows.step() == SQLITE_ROW)
        result.append({rows.text(0), rows.text(1), rows.text(2), FromStamp(rows.number(3))});
    return result;
}

// VACUUM cannot run inside a transaction, so it follows the commit; the TRUNCATE checkpoint then
// copies the WAL into the file and empties the WAL, which could still hold the deleted pages.
bool HistoryFile::clearHistory() {
    // The space goes back too, so that no trace of the terms stays in free pages.
    return InTransaction(m_db, [this] { return Execute(m_db, "DELETE FROM history"); }) &&
           Execute(m_db, "VACUUM") && Execute(m_db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

bool HistoryFile::addFavourite(const Favourite &favourite) {
    // A favourite that is already stored and a failed write both return false.
    if (isFavourite(favourite.term, favourite.dictionary))
        return false;
    return InTransaction(m_db, [&] { return InsertFavourite(m_db, favourite); });
}

bool HistoryFile::removeFavourite(const QString &term, const QString &dictionary) {
    sqlite3 *db = m_db;
    return InTransaction(db, [&] {
        Statement drop(db, "DELETE FROM favourites WHERE folded = ?1 AND dictionary = ?2");
        drop.bind(1, Fold(term)).bind(2, dictionary);
        // Removing nothing counts as a failure: true needs a row that was there.
        return drop.run() && sqlite3_changes(db) > 0;
    });
}

bool HistoryFile::isFavourite(const QString &term, const QString &dictionary) const {
    Statement find(m_db, "SELECT 1 FROM favourites WHERE folded = ?1 AND dictionary = ?2");
    if (!find.ok())
        return false;
    find.bind(1, Fold(term)).bind(2, dictionary);
    return find.step() == SQLITE_ROW;
}

// Returns false when no favourite has that folded term and dictionary, as sqlite3_changes is then
// 0; the term is matched by folding, the dictionary exactly.
bool HistoryFile::setNote(const QString &term, const QString &dictionary, const QString &note) {
    sqlite3 *db = m_db;
    return InTransaction(db, [&] {
        Statement change(db, "UPDATE favourites SET note = ?3 WHERE folded = ?1 AND dictionary = ?2");
        change.bind(1, Fold(term)).bind(2, dictionary).bind(3, note);
        return change.run() && sqlite3_changes(db) > 0;
    });
}

// Newest added first; the id breaks ties between favourites added in the same millisecond, putting
// the later insert first.
QList<Favourite> HistoryFile::favourites() const {
    QList<Favourite> result;
    Statement rows(m_db, "SELECT term, dictionary, link, note, added FROM favourites "
                         "ORDER BY added DESC, id DESC");
    while (rows.ok() && rows.step() == SQLITE_ROW)
        result.append({rows.text(0), rows.text(1), rows.text(2), rows.text(3), FromStamp(rows.number(4))});
    return result;
}

// The header names the columns importFavourites looks for, so an export reads back in; each added
// time is written in UTC in ISO form.
QByteArray HistoryFile::exportFavourites() const {
    QByteArray bytes = csv::Record({QStringLiteral("term"), QStringLiteral("dictionary"),
                                    QStringLiteral("link"), QStringLiteral("note"), QStringLiteral("added")});
    for (const Favourite &favourite : favourites())
        bytes += csv::Record({favourite.term, favourite.dictionary, favourite.link, favourite.note,
                              favourite.added.toUTC().toString(Qt::ISODate)});
    return bytes;
}

ImportResult HistoryFile::importFavourites(const QByteArray &bytes) {
    ImportResult result;
    const auto refuse = [&result](int line, const QString &reason) {
        result.error = Tr("Line %1: %2").arg(line).arg(reason);
        return result;
    };
    if (bytes.size() > kMaxImportBytes)
        return refuse(1, Tr("the file is larger than a favourites list can be (16 MiB)."));
    const csv::Table table = csv::Read(bytes);
    if (!table.error.isEmpty())
        return refuse(table.errorLine, table.error);
    if (table.records.isEmpty())
        return refuse(1, Tr("the file is empty; it must start with the line "
                            "\"term,dictionary,link,note,added\"."));
    // The first record is the header, so size - 1 counts the rows; the refusal names the line of
    // the first row over the limit, which is the record at index kMaxImportRows + 1.
    if (table.records.size() - 1 > kMaxImportRows)
        return refuse(table.lines.at(kMaxImportRows + 1),
                      Tr("a favourites list holds at most %1 rows.").arg(kMaxImportRows));

    // The columns by name, in any order; term, dictionary and link must be there.
    const QStringList header = table.records.first();
    // Header names match after trimming and in any letter case; with a repeated name the first
    // column wins, and -1 means absent.
    const auto column = [&header](const char *name) {
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (header.at(i).trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    };
    const int term = column("term"), dictionary = column("dictionary"), link = column("link"),
              note = column("note"), added = column("added");
    if (term < 0 || dictionary < 0 || link < 0)
        return refuse(table.lines.first(),
                      Tr("the first line must name the columns term, dictionary and link "
                         "(and may name note and added)."));

    QList<Favourite> incoming;
    QSet<QPair<QString, QString>> seen;
    for (qsizetype row = 1; row < table.records.size(); ++row) {
        const QStringList &fields = table.records.at(row);
        const int line = table.lines.at(row);
        // Every row must have exactly as many fields as the header, even for columns that are not
        // used.
        if (fields.size() != header.size())
            return refuse(
                line, Tr("%1 fields where the first line names %2.").arg(fields.size()).arg(header.size()));
        for (const QString &field : fields) {
            if (field.size() > kMaxFieldChars)
                return refuse(line, Tr("a field is longer than a favourite can hold."));
        }
        Favourite favourite;
        favourite.term = fields.at(term).trimmed();
        favourite.dictionary = fields.at(dictionary).trimmed();
        favourite.link = fields.at(link).trimmed();
        // The note is kept as written, not trimmed like the three fields that identify the
        // favourite.
        favourite.note = note >= 0 ? fields.at(note) : QString();
        if (favourite.term.isEmpty() || favourite.dictionary.isEmpty() || favourite.link.isEmpty())
            return refuse(line, Tr("the term, the dictionary and the link must not be empty."));
        // Without an added value the field keeps its default; when that is an invalid time, Stamp
        // writes the moment of the import.
        if (added >= 0 && !fields.at(added).trimmed().isEmpty()) {
            favourite.added = QDateTime::fromString(fields.at(added).trimmed(), Qt::ISODate);
            if (!favourite.added.isValid())
                return refuse(line, Tr("\"%1\" is not a date and time such as "
                                       "2026-12-13T09:30:00Z.")
                                        .arg(fields.at(added).trimmed()));
        }
        // A row that repeats an earlier row of the file or a favourite already stored is counted
        // in alreadyThere and skipped, not refused; identity is the folded term with the
        // dictionary as written.
        const QPair<QString, QString> identity{Fold(favourite.term), favourite.dictionary};
        if (seen.contains(identity) || isFavourite(favourite.term, favourite.dictionary)) {
            ++result.alreadyThere;
            continue;
        }
        seen.insert(identity);
        incoming.append(favourite);
    }

    // Every row was checked before this point, so a bad line leaves the favourites untouched; the
    // inserts then go in as one transaction, all or none.
    sqlite3 *db = m_db;
    const bool written = InTransaction(db, [&] {
        for (const Favourite &favourite : incoming) {
            if (!InsertFavourite(db, favourite))
                return false;
        }
        return true;
    });
    if (!written) {
        // Nothing was written, so no row is reported as already there either.
        result.alreadyThere = 0;
        result.error = Tr("The favourites could not be written to %1.").arg(m_path);
        return result;
    }
    result.added = int(incoming.size());
    return result;
}

} // namespace history
