// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rows of a dictionary file's table `data`, loaded whole into memory: the record set that
// every reader and the merge work with, and scans over a whole file.

#include "connection.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;

namespace jet {
struct Table;
}

namespace store {

// The one SQL text the program runs against a dictionary file.
inline constexpr char kSelectAll[] = "select * from data";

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

// A step sees the current row and returns false to end the scan early.
using ScanStep = std::function<bool(const Recordset &)>;

// Opens the file, loads its record set and visits the rows in record-set order.
// Returns false when the step ended the scan early. Throws StoreError when the file fails.
// With `fields`, only those fields are loaded (see OpenRecords).
bool ScanFile(const QString &path, const ScanStep &step, const QStringList &fields = {});
// ScanFile on DictionaryPath(programDir, name).
bool ScanDictionary(const QString &programDir, const QString &name, const ScanStep &step,
                    const QStringList &fields = {});

} // namespace store
