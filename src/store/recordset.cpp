// SPDX-License-Identifier: GPL-3.0-or-later
// The record set: every row of a file's table loaded into one text buffer, read by position, and
// rows appended through it. Scans over a whole file.
#include "recordset.h"

#include "engine.h"
#include "jetfile.h"
#include "names.h"
#include "textbuilder.h"

#include "jet/jetformat.h"
#include "jet/table.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace store {

// Only the one select-all query text is accepted, compared after trimming and ignoring case.
// `fields` narrows the loaded columns; empty means all. A Jet file is read whole on its first
// record set, and the table is kept on the connection for later ones.
Recordset OpenRecords(Connection &connection, const QString &sql, const QStringList &fields) {
    if (!connection.isOpen())
        throw StoreError(QString(), QStringLiteral("no open dictionary file"));
    if (sql.trimmed().compare(QLatin1String(kSelectAll), Qt::CaseInsensitive) != 0)
        throw StoreError(connection.path(), QStringLiteral("unsupported query: %1").arg(sql));
    if (connection.m_jetUnread) {
        connection.m_jet =
            jetfile::ReadWhole(connection.path(), jet::FileFormat(connection.path()), Access::ReadOnly);
        // Cleared only after a successful read. If ReadWhole throws, the next call tries again.
        connection.m_jetUnread = false;
    }
    if (connection.isJet())
        return Recordset::fromJet(connection.path(), *connection.m_jet, fields);

    sqlite3 *db = connection.handle();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "select * from data order by rowid", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError(connection.path(), engine::FailureReason(rc, engine::LastMessage(db)));

    Recordset records;
    // The record set takes the connection's database handle, which Update writes through. A Jet
    // record set has none, so Update refuses it.
    records.m_db = connection.m_db;
    records.m_path = connection.path();
    // The table's columns that the record set loads, in table order.
    std::vector<int> loaded;
    const int tableColumns = sqlite3_column_count(stmt);
    for (int c = 0; c < tableColumns; ++c) {
        const QString name = engine::DecodeUtf8(sqlite3_column_name(stmt, c));
        // Names are matched ignoring case. A requested field the table lacks is simply not loaded,
        // with no error here.
        if (!fields.isEmpty() && !fields.contains(name, Qt::CaseInsensitive))
            continue;
        loaded.push_back(c);
        records.m_fields << name;
    }
    // m_ends holds one entry per loaded cell, row by row. An entry of 0 or more is the cell's end
    // offset in the text. A null is stored as -end-1, where end is the offset the text had
    // reached. Cells "ab", null, "c" give ends 2, -3, 3 over the text "abc".
    const int columns = int(loaded.size());

    // The text is read as stored (UTF-8) and widened here: SQLite's own UTF-16 conversion
    // allocates for every cell. The file's size bounds the bytes of its text.
    const qint64 fileSize = QFileInfo(connection.path()).size();
    TextBuilder text(records.m_text, fileSize);
    // Every cell a row stores takes a byte of the file and reads as at most a few, but the engine
    // fills in the fields a row lacks (nulls, or the table's defaults): a crafted file of kilobytes
    // would load gigabytes. A load far beyond what the file can hold stops.
    const qint64 budget = 4 * fileSize + (qint64(1) << 20);
    qint64 spent = 0;
    auto fail = [&](const QString &reason) {
        sqlite3_finalize(stmt);
        throw StoreError(connection.path(), reason);
    };
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // One lookup of the cell instead of one per call; the value is only read here.
            sqlite3_value *value = sqlite3_column_value(stmt, loaded[c]);
            const auto *cell = reinterpret_cast<const char *>(sqlite3_value_text(value));
            const int bytes = cell ? sqlite3_value_bytes(value) : 0;
            spent += 1 + bytes;
            if (spent > budget)
                fail(QStringLiteral("the file is damaged (its table reads as far more than the file holds)"));
            // Only a real SQL NULL becomes a null cell; an empty text is stored as a cell of
            // length zero.
            if (!cell && sqlite3_value_type(value) == SQLITE_NULL) {
                records.m_ends.push_back(-qint32(text.size()) - 1);
                continue;
            }
            // Offsets must stay within qint32, since a null's marker -end-1 has to fit there as
            // well.
            if (text.size() + bytes > std::numeric_limits<qint32>::max() - 1)
                fail(QStringLiteral("the table is too large to load"));
            text.appendUtf8(cell, bytes);
            records.m_ends.push_back(qint32(text.size()));
        }
        ++records.m_rowCount;
    }
    sqlite3_finalize(stmt);
    text.finish();
    // SQLITE_DONE means every row was read; any other code stops the load with the engine's
    // reason.
    if (rc != SQLITE_DONE)
        throw StoreError(connection.path(), engine::FailureReason(rc, engine::LastMessage(db)));
    // Returns the spare capacity of the vector, which memoryUsed would otherwise count.
    records.m_ends.shrink_to_fit();
    return records;
}

// Without a field list, the Jet table's buffers are taken over as they are, in the same layout.
// With one, the chosen cells are packed again in table order, which need not be the order of
// `fields`.
Recordset Recordset::fromJet(const QString &path, const jet::Table &table, const QStringList &fields) {
    Recordset records;
    records.m_path = path;
    records.m_jet = true;
    records.m_rowCount = table.rows;
    if (fields.isEmpty()) {
        records.m_fields = table.fields;
        records.m_text = table.text;
        records.m_ends = table.ends;
        return records;
    }
    std::vector<int> loaded;
    for (int c = 0; c < table.fields.size(); ++c) {
        if (fields.contains(table.fields.at(c), Qt::CaseInsensitive)) {
            loaded.push_back(c);
            records.m_fields << table.fields.at(c);
        }
    }
    records.m_ends.reserve(size_t(table.rows) * loaded.size());
    for (qsizetype row = 0; row < table.rows; ++row) {
        for (const int c : loaded) {
            bool isNull = false;
            const QStringView text = table.cell(row, c, &isNull);
            records.m_text.append(text);
            // Nulls use the same -end-1 marker as OpenRecords, so valueAt reads both kinds alike.
            records.m_ends.push_back(isNull ? -qint32(records.m_text.size()) - 1
                                            : qint32(records.m_text.size()));
        }
    }
    return records;
}

Recordset::~Recordset() {
    KeepSpareBuffer(m_text);
}

// An exact match wins first, so with both "Name" and "name" present, each spelling finds its own
// field. The result is -1 when the field is absent.
int Recordset::fieldIndex(QStringView name) const {
    // Callers nearly always spell the field as the table does; that test is much cheaper.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (QStringView(m_fields.at(i)) == name)
            return i;
    }
    for (int i = 0; i < m_fields.size(); ++i) {
        if (QStringView(m_fields.at(i)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Recordset::requireField(QStringView name) const {
    const int index = fieldIndex(name);
    if (index < 0) {
        throw StoreError(m_path, QStringLiteral("the table \"data\" has no field \"%1\"").arg(name));
    }
    return index;
}

// Any out-of-range row or field reports "no current row". The returned view points into m_text, so
// appendRow growing that text can leave it invalid.
Value Recordset::valueAt(qsizetype row, int fieldIndex) const {
    if (row < 0 || row >= m_rowCount || fieldIndex < 0 || fieldIndex >= m_fields.size()) {
        throw StoreError(m_path, QStringLiteral("no current row"));
    }
    const qsizetype cell = row * m_fields.size() + fieldIndex;
    const qint32 end = m_ends[size_t(cell)];
    if (end < 0)
        return Value{QStringView(), true};
    // The cell begins where the previous one ended, decoded when that one was null. With ends 2,
    // -3, 3, cell 2 begins at 2 and is "c".
    qint32 begin = cell == 0 ? 0 : m_ends[size_t(cell - 1)];
    if (begin < 0)
        begin = -begin - 1;
    return Value{QStringView(m_text).mid(begin, end - begin), false};
}

// Every field starts null. A second AddNew before Update drops the earlier values.
void Recordset::AddNew() {
    if (m_jet)
        throw StoreError(m_path, jetfile::ReadOnlyReason());
    m_adding = true;
    m_newValues = QVector<QString>(m_fields.size());
    m_newNulls = QVector<bool>(m_fields.size(), true);
}

void Recordset::setField(QStringView name, const QString &value) {
    if (!m_adding)
        throw StoreError(m_path, QStringLiteral("no new row started"));
    const int index = requireField(name);
    m_newValues[index] = value;
    m_newNulls[index] = false;
}

// Only the loaded fields are inserted, so columns the record set did not load take the table's
// defaults. A statement is prepared for each row.
void Recordset::Update() {
    const QString &path = m_path;
    if (!m_adding || !m_db)
        throw StoreError(path, QStringLiteral("no new row started"));

    QStringList columns;
    QStringList marks;
    for (const QString &field : std::as_const(m_fields)) {
        columns << engine::QuoteName(field);
        marks << QStringLiteral("?");
    }
    const QByteArray sql = QStringLiteral("insert into data (%1) values (%2)")
                               .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                               .toUtf8();
    sqlite3 *db = m_db.get();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        for (int c = 0; c < m_fields.size(); ++c) {
            if (m_newNulls.at(c))
                sqlite3_bind_null(stmt, c + 1);
            else
                engine::BindText(stmt, c + 1, m_newValues.at(c));
        }
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        QString reason;
        // Masking keeps the primary result code, so an extended code such as
        // SQLITE_READONLY_DBMOVED still reads as read-only.
        switch (rc & 0xff) {
        case SQLITE_READONLY:
            reason = QStringLiteral("the file is read-only");
            break;
        case SQLITE_FULL:
            reason = QStringLiteral("the disk is full");
            break;
        default:
            reason = engine::FailureReason(rc, engine::LastMessage(db));
        }
        throw StoreError(path, QStringLiteral("the row cannot be stored: %1").arg(reason));
    }
    // The row joins the in-memory cells only after the insert succeeded. After a throw, m_adding
    // is still set and the cells are unchanged.
    appendRow(m_newValues, m_newNulls);
    m_adding = false;
}

void Recordset::appendRow(const QVector<QString> &values, const QVector<bool> &nulls) {
    // Continues from the last cell's end, decoded when that cell was null.
    qint32 end = m_ends.empty() ? 0 : m_ends.back();
    if (end < 0)
        end = -end - 1;
    for (int c = 0; c < values.size(); ++c) {
        if (nulls.at(c)) {
            m_ends.push_back(-end - 1);
        } else {
            m_text.append(values.at(c));
            end += qint32(values.at(c).size());
            m_ends.push_back(end);
        }
    }
    ++m_rowCount;
}

// Moves the cells out and leaves zero rows at position 0. The field names stay.
void Recordset::takeCells(QString &text, std::vector<qint32> &ends) {
    text = std::exchange(m_text, QString());
    ends = std::exchange(m_ends, std::vector<qint32>());
    m_rowCount = 0;
    m_current = 0;
}

qsizetype Recordset::memoryUsed() const {
    return m_text.capacity() * qsizetype(sizeof(QChar)) + qsizetype(m_ends.capacity() * sizeof(qint32));
}

// An empty file returns true without calling step. The first step that returns false stops the
// scan, and ScanFile then returns false.
bool ScanFile(const QString &path, const ScanStep &step, const QStringList &fields) {
    Connection connection = OpenDictionary(path);
    Recordset records = OpenRecords(connection, QString::fromLatin1(kSelectAll), fields);
    const int count = records.RecordCount();
    if (count == 0)
        return true;
    records.MoveFirst();
    for (int i = 0; i < count; ++i) {
        if (!step(records))
            return false;
        records.MoveNext();
    }
    return true;
}

bool ScanDictionary(const QString &programDir, const QString &name, const ScanStep &step,
                    const QStringList &fields) {
    // The name maps to its file through DictionaryPath, so its letter case does not matter.
    return ScanFile(DictionaryPath(programDir, name), step, fields);
}

} // namespace store
