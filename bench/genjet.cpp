// SPDX-License-Identifier: GPL-3.0-or-later
// augurdex-gen-jet: makes a large Jet 4 (Access .mdb) dictionary or update file for the
// benchmarks, from a copy of an empty Jet 4 template whose table `data` has the fields names,
// Key and Link. libmdb packs each row; this program lays the rows out on new data pages at the
// end of the file and lists those pages in the table's page map (libmdb's own row insertion
// cannot add pages).
//
//   augurdex-gen-jet TEMPLATE OUT_FILE ROWS [NAME]
//
// Rows are (NAME in lower case, "Key <n> of NAME", "https://example.test/<name>/<n>/xxx…").

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <mdbtools.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kPageSize = 4096;
constexpr int kRowCountOffset = 12;
// The table definition's fields: the number of rows and the pointer to the page map.
constexpr int kTableRowsOffset = 0x10;
constexpr int kPageMapOffset = 0x37;

// Jet 4 keeps text as UTF-16LE.
QByteArray jet4Text(const QString &text) {
    QByteArray bytes(text.size() * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

int fail(const char *message) {
    std::fprintf(stderr, "augurdex-gen-jet: %s\n", message);
    return 1;
}

// A data page of the table being filled from its end, as Jet stores rows.
class DataPage {
public:
    explicit DataPage(quint32 tablePage)
        : m_bytes(kPageSize, '\0') {
        m_bytes[0] = 0x01;
        m_bytes[1] = 0x01;
        qToLittleEndian<quint32>(tablePage, m_bytes.data() + 4);
        update();
    }
    bool fits(int size) const { return m_end - size >= kRowCountOffset + 2 + 2 * (m_rows + 1); }
    void add(const unsigned char *row, int size) {
        m_end -= size;
        std::memcpy(m_bytes.data() + m_end, row, size_t(size));
        qToLittleEndian<quint16>(quint16(m_end), m_bytes.data() + kRowCountOffset + 2 + 2 * m_rows);
        ++m_rows;
        update();
    }
    bool empty() const { return m_rows == 0; }
    const QByteArray &bytes() const { return m_bytes; }

private:
    void update() {
        qToLittleEndian<quint16>(quint16(m_rows), m_bytes.data() + kRowCountOffset);
        qToLittleEndian<quint16>(quint16(m_end - (kRowCountOffset + 2 + 2 * m_rows)), m_bytes.data() + 2);
    }
    QByteArray m_bytes;
    int m_rows = 0;
    int m_end = kPageSize;
};

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "Usage: augurdex-gen-jet TEMPLATE OUT_FILE ROWS [NAME]\n");
        return 2;
    }
    const int rows = QByteArray(argv[3]).toInt();
    const QString name = argc == 5 ? QString::fromUtf8(argv[4]) : QStringLiteral("bench");

    // The rows, packed by libmdb from the template's table definition.
    MdbHandle *mdb = mdb_open(argv[1], MDB_NOFLAGS);
    if (!mdb || IS_JET3(mdb) || !mdb_read_catalog(mdb, MDB_TABLE))
        return fail("the template is no Jet 4 database");
    char tableName[] = "data";
    MdbTableDef *table = mdb_read_table_by_name(mdb, tableName, MDB_TABLE);
    if (!table || !mdb_read_columns(table) || table->num_cols != 3)
        return fail("the template has no table data(names, Key, Link)");
    const quint32 tablePage = quint32(table->entry->table_pg);

    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly))
        return fail("the template cannot be read");
    QByteArray file = in.readAll();
    if (file.size() % kPageSize != 0)
        return fail("the template is not whole pages");
    const quint32 firstNewPage = quint32(file.size() / kPageSize);

    const QByteArray names = jet4Text(name.toLower());
    std::vector<DataPage> pages;
    pages.emplace_back(tablePage);
    unsigned char row[kPageSize];
    for (int n = 0; n < rows; ++n) {
        const QByteArray key = jet4Text(QStringLiteral("Key %1 of %2").arg(n).arg(name));
        const QByteArray link = jet4Text(
            QStringLiteral("https://example.test/%1/%2/").arg(name.toLower()).arg(n) + QString(30, u'x'));
        const QByteArray *values[] = {&names, &key, &link};
        MdbField fields[3] = {};
        for (int c = 0; c < 3; ++c) {
            fields[c].value = const_cast<char *>(values[c]->constData());
            fields[c].siz = int(values[c]->size());
            fields[c].colnum = c;
        }
        const int size = mdb_pack_row(table, row, 3, fields);
        if (!pages.back().fits(size))
            pages.emplace_back(tablePage);
        pages.back().add(row, size);
    }
    mdb_free_tabledef(table);
    mdb_close(mdb);

    // The table's page map becomes a reference to one bitmap page (type 0x05) that lists the new
    // data pages; it covers the first 32,736 pages of the file.
    const quint32 bitmapPage = firstNewPage + quint32(pages.size());
    if (bitmapPage >= (kPageSize - 4) * 8)
        return fail("too many rows for one page map");
    const char *tdef = file.constData() + qsizetype(tablePage) * kPageSize;
    const quint32 mapPointer = qFromLittleEndian<quint32>(tdef + kPageMapOffset);
    const quint32 mapPage = mapPointer >> 8;
    const int mapRow = int(mapPointer & 0xff);
    char *mapPageBytes = file.data() + qsizetype(mapPage) * kPageSize;
    const int mapStart = qFromLittleEndian<quint16>(mapPageBytes + kRowCountOffset + 2 + 2 * mapRow) & 0x1fff;
    mapPageBytes[mapStart] = 0x01;
    qToLittleEndian<quint32>(bitmapPage, mapPageBytes + mapStart + 1);
    qToLittleEndian<quint32>(quint32(rows),
                             file.data() + qsizetype(tablePage) * kPageSize + kTableRowsOffset);

    QByteArray bitmap(kPageSize, '\0');
    bitmap[0] = 0x05;
    bitmap[1] = 0x01;
    for (quint32 page = firstNewPage; page < bitmapPage; ++page)
        bitmap[4 + page / 8] = char(uchar(bitmap[4 + page / 8]) | 1 << (page % 8));
    for (const DataPage &page : pages)
        file.append(page.bytes());
    file.append(bitmap);

    QFile out(QFile::decodeName(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
        return fail("the output file cannot be written");
    return 0;
}
