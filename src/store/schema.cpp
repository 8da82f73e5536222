// SPDX-License-Identifier: GPL-3.0-or-later
// The schema of a dictionary file as the engine built it: an ordinary table `data`, and nothing that
// runs code, changes what a read returns or what a write must compute.
#include "engine.h"

#include "names.h"

#include <QByteArray>
#include <QVector>

#include <sqlite3.h>

#include <memory>

namespace store::engine {

namespace {

// The collating sequences built into the engine; the program adds none. A file may name any
// other, and the engine would fail on it only when a write or a comparison first needs it.
bool isKnownCollation(const QString &name) {
    for (const char *known : {"BINARY", "NOCASE", "RTRIM"}) {
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

// The fields of `data` and the indexes of every table, as the engine describes them (not as the
// schema's text spells them). An index is brought up to date on every row written, and the merge
// compares fields: an index on an expression or with a WHERE clause runs that expression for every
// row (a short one can make megabytes of index entry per row), and a collation the engine does not
// have fails the first write or comparison that needs it.
//
// `whole` false: the schema has no index, no virtual table and no collation in its text (see
// CheckSchema), so only the computed fields are looked for; that keeps the check of an ordinary
// dictionary, which every command makes on every file in scope, to the one look it always took.
void checkFieldsAndIndexes(sqlite3 *db, const QString &path, bool whole) {
    auto failure = [&](int rc) { return StoreError(path, FailureReason(rc, LastMessage(db))); };
    auto prepare = [&](const char *sql) {
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        Statement statement(stmt, sqlite3_finalize);
        if (rc != SQLITE_OK)
            throw failure(rc);
        return statement;
    };
    auto bindName = [](sqlite3_stmt *stmt, const QByteArray &name) {
        sqlite3_reset(stmt);
        sqlite3_bind_text64(stmt, 1, name.constData(), sqlite3_uint64(name.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    };
    int rc = SQLITE_OK;

    // The tables as the engine built them from the schema's text, which a virtual table hides
    // from a plain look at that text ("create /**/ virtual table ...").
    QVector<QByteArray> tables;
    if (!whole) {
        const Statement fields = prepare("select 1 from pragma_table_xinfo('data') where hidden <> 0");
        rc = sqlite3_step(fields.get());
        if (rc == SQLITE_ROW)
            throw StoreError(
                path,
                QStringLiteral("the table \"data\" has computed fields, which a dictionary file never has"));
        if (rc != SQLITE_DONE)
            throw failure(rc);
        return;
    }
    const Statement tableList = prepare("select name, type from pragma_table_list where schema = 'main'");
    while ((rc = sqlite3_step(tableList.get())) == SQLITE_ROW) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(tableList.get(), 0));
        if (!name)
            continue;
        tables.append(QByteArray(name, sqlite3_column_bytes(tableList.get(), 0)));
        // Shadow tables belong to virtual ones.
        const QString type = ColumnText(tableList.get(), 1);
        if (type != QLatin1String("table")) {
            const QString kind = type == QLatin1String("view") ? type : QStringLiteral("virtual table");
            throw StoreError(path,
                             QStringLiteral("the file holds a %1 (\"%2\"), which a dictionary file never has")
                                 .arg(kind, Printable(DecodeUtf8(name))));
        }
    }
    if (rc != SQLITE_DONE)
        throw failure(rc);

    // Computed fields run expressions on every read.
    const Statement fields = prepare("select name, hidden from pragma_table_xinfo('data')");
    while ((rc = sqlite3_step(fields.get())) == SQLITE_ROW) {
        if (sqlite3_column_int(fields.get(), 1) != 0) {
            throw StoreError(
                path,
                QStringLiteral("the table \"data\" has computed fields, which a dictionary file never has"));
        }
        const auto *field = reinterpret_cast<const char *>(sqlite3_column_text(fields.get(), 0));
        const char *collation = nullptr;
        if (!field)
            continue;
        const int found = sqlite3_table_column_metadata(db, "main", "data", field, nullptr, &collation,
                                                        nullptr, nullptr, nullptr);
        if (found != SQLITE_OK)
            throw failure(found);
        if (collation && !isKnownCollation(DecodeUtf8(collation))) {
            throw StoreError(path, QStringLiteral("the field \"%1\" of the table \"data\" uses the collation "
                                                  "\"%2\", which the program does not know")
                                       .arg(Printable(DecodeUtf8(field)), Printable(DecodeUtf8(collation))));
        }
    }
    if (rc != SQLITE_DONE)
        throw failure(rc);

    const Statement indexes = prepare("select name, partial from pragma_index_list(?1)");
    // Only the key columns: the rest of an index entry is the row id. An expression's cid is -2.
    const Statement columns = prepare("select cid, coll from pragma_index_xinfo(?1) where key");
    for (const QByteArray &table : tables) {
        bindName(indexes.get(), table);
        while ((rc = sqlite3_step(indexes.get())) == SQLITE_ROW) {
            const auto *nameText = reinterpret_cast<const char *>(sqlite3_column_text(indexes.get(), 0));
            const QByteArray name(nameText, nameText ? sqlite3_column_bytes(indexes.get(), 0) : 0);
            const QString shown = Printable(DecodeUtf8(name.constData(), name.size()));
            if (sqlite3_column_int(indexes.get(), 1) != 0) {
                throw StoreError(path, QStringLiteral("the index \"%1\" is partial (it has a WHERE clause), "
                                                      "which a dictionary file never has")
                                           .arg(shown));
            }
            bindName(columns.get(), name);
            while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
                if (sqlite3_column_int(columns.get(), 0) == -2) {
                    throw StoreError(path, QStringLiteral("the index \"%1\" is on an expression, which a "
                                                          "dictionary file never has")
                                               .arg(shown));
                }
                const auto *collation = reinterpret_cast<const char *>(sqlite3_column_text(columns.get(), 1));
                const QString collationName =
                    DecodeUtf8(collation, collation ? sqlite3_column_bytes(columns.get(), 1) : 0);
                if (collation && !isKnownCollation(collationName)) {
                    throw StoreError(path, QStringLiteral("the index \"%1\" uses the collation \"%2\", which "
                                                          "the program does not know")
                                               .arg(shown, Printable(collationName)));
                }
            }
            if (rc != SQLITE_DONE)
                throw failure(rc);
        }
        if (rc != SQLITE_DONE)
            throw failure(rc);
    }
}

} // namespace

// The schema of a dictionary file: an ordinary table `data` and nothing that runs code or
// changes what a read returns. This is the first read of the file, so a wrong key, plain SQLite,
// random bytes or a damaged first page fail here too.
void CheckSchema(sqlite3 *db, const QString &path) {
    auto failure = [&](int rc) { return StoreError(path, FailureReason(rc, LastMessage(db))); };
    sqlite3_stmt *stmt = nullptr;
    int rc =
        sqlite3_prepare_v2(db, "select type, name, sql, rootpage from sqlite_schema", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw failure(rc);
    Statement statement(stmt, sqlite3_finalize);
    bool hasData = false;
    // Whether the engine's own description of the fields and indexes must be read: an index (one
    // made for a UNIQUE constraint too), a table without pages of its own (a virtual table, however
    // its text is spelt), or a collation named anywhere in a table's text. A collation can only be
    // named with the keyword, which no comment or quoting can split, so a text without it names
    // none.
    bool whole = false;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const QString type = ColumnText(stmt, 0);
        const QString name = ColumnText(stmt, 1);
        if (type == QLatin1String("view") || type == QLatin1String("trigger")) {
            throw StoreError(path,
                             QStringLiteral("the file holds a %1 (\"%2\"), which a dictionary file never has")
                                 .arg(type, Printable(name)));
        }
        if (type != QLatin1String("table")) {
            whole = true;
            continue;
        }
        const QString sql = ColumnText(stmt, 2).simplified();
        if (sqlite3_column_int64(stmt, 3) == 0 || sql.contains(QLatin1String("collate"), Qt::CaseInsensitive))
            whole = true;
        if (sql.startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive)) {
            throw StoreError(
                path,
                QStringLiteral("the file holds a virtual table (\"%1\"), which a dictionary file never has")
                    .arg(Printable(name)));
        }
        if (name.compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            hasData = true;
    }
    if (rc != SQLITE_DONE)
        throw failure(rc);
    if (!hasData)
        throw StoreError(path, QStringLiteral("the file has no table \"data\""));
    statement.reset();

    checkFieldsAndIndexes(db, path, whole);

    // Rows are read in insertion order, which is row-id order.
    rc = sqlite3_prepare_v2(db, "select rowid from data", -1, &stmt, nullptr);
    // Read before the previous statement is finalised, which clears it.
    const QString message = LastMessage(db);
    statement.reset(stmt);
    if (rc != SQLITE_OK)
        throw StoreError(path,
                         QStringLiteral("the table \"data\" is not an ordinary table (%1)").arg(message));
}

} // namespace store::engine
