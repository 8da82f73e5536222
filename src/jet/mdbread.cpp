// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdbread.h"

#include "budget.h"
#include "logging.h"
#include "rowstream.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <mdbtools.h>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <vector>

namespace jet {

namespace {

// Flags in the high bits of a row's slot on a data page.
constexpr quint16 kMovedHere = 0x8000; // deleted, or the stored row of a slot on another page
// The row lives elsewhere: the slot's offset points at a 4-byte pointer on this page (one byte of
// row number, three bytes of page number) instead of at the row itself.
constexpr quint16 kMovedAway = 0x4000; // the row lives on another page; the slot points there
// The low 13 bits of a slot give a byte offset within the page, to the row or to a moved row's
// pointer; masking also strips the two flags above.
constexpr quint16 kOffsetMask = 0x1fff;
// Flags of a memo's length word.
constexpr quint32 kMemoInline = 0x80000000u;
// The whole memo is one row of a long-value page. With neither this flag nor kMemoInline set, the
// memo is a chain of rows, each starting with the pointer to the next.
constexpr quint32 kMemoOneRow = 0x40000000u;
// The low 30 bits of the length word give the memo's length in bytes.
constexpr quint32 kMemoLengthMask = 0x3fffffffu;
// The memo header: the length word, then the pointer to its first long-value row at byte 4; inline
// bytes start right after the header.
constexpr int kMemoHeader = 12;
// No dictionary value comes near; the program refuses larger ones anyway.
constexpr quint32 kMaxMemoBytes = 64u << 20;

// Carries a plain reason from any step out to ReadWithLibmdb. That function catches it, logs it
// with the path and hands the reason back. It is not a std::exception, so only that catch sees it.
class Failure {
public:
    explicit Failure(QString reason)
        : m_reason(std::move(reason)) {}
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

// Jet 3 text: bytes of the database's code page, decoded with iconv. A byte that does not decode
// becomes U+FFFD (but see below for code page 1252).
class CodePageDecoder {
public:
    // Converting to UTF-16LE lets each two output bytes be appended as one QChar. A failed
    // iconv_open leaves iconv_t(-1), which ok() reports, and TableReader refuses a Jet 3 file
    // then. Jet3Charset turns a number into the name, so 1252 gives "CP1252" and matches here.
    explicit CodePageDecoder(const QByteArray &charset)
        : m_cd(iconv_open("UTF-16LE", charset.constData()))
        , m_undefinedAsLatin1(charset.compare("CP1252", Qt::CaseInsensitive) == 0 ||
                              charset.compare("WINDOWS-1252", Qt::CaseInsensitive) == 0) {}
    // Only a descriptor that really opened is closed. Copying is deleted, so no two objects ever
    // close the same one.
    ~CodePageDecoder() {
        if (ok())
            iconv_close(m_cd);
    }
    CodePageDecoder(const CodePageDecoder &) = delete;
    CodePageDecoder &operator=(const CodePageDecoder &) = delete;
    bool ok() const { return m_cd != iconv_t(-1); }

    // Converts in rounds into a buffer of four bytes per input byte plus slack. iconv advances
    // `in` and `inLeft` past what it consumed. On E2BIG the loop simply goes around with a fresh
    // buffer. Example outside 1252: bytes 41 xx 42, where xx does not decode, give "A", U+FFFD,
    // "B".
    QString decode(const uchar *bytes, size_t size) {
        QString out;
        // Resets the shift state, so nothing left from the previous value carries over.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> buffer(size * 4 + 8);
        char *in = reinterpret_cast<char *>(const_cast<uchar *>(bytes));
        size_t inLeft = size;
        while (inLeft > 0) {
            char *outPtr = buffer.data();
            size_t outLeft = buffer.size();
            const size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            // Appended even when iconv stops on an error, because the bytes before the bad one
            // were already converted. (bytes written)/2 is the count of UTF-16 units.
            out.append(reinterpret_cast<const QChar *>(buffer.data()),
                       qsizetype((buffer.size() - outLeft) / 2));
            // Covers an invalid sequence and an incomplete one at the end. Either way exactly one
            // byte is replaced and skipped, so the loop always progresses.
            if (rc == size_t(-1) && errno != E2BIG) {
                // The five bytes that code page 1252 leaves undefined read as the control
                // characters of the same number, as Windows reads them.
                out.append(m_undefinedAsLatin1 ? QChar(uchar(*in)) : QChar(QChar::ReplacementCharacter));
                ++in;
                --inLeft;
                // After the skip, the state is reset so the decoder restarts cleanly at the next
                // byte.
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t m_cd;
    bool m_undefinedAsLatin1;
};

// Gives two lowercase hex digits per byte; binary columns are sent this way.
QString hex(const uchar *bytes, size_t size) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size)).toHex());
}

// The fewest bytes a fixed-width value needs before libmdb converts it. It is 0 for other types,
// which value() never checks with it.
size_t fixedSize(int type) {
    switch (type) {
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
        return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return 8;
    default:
        return 0;
    }
}

// A replication ID as Access shows it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, the first three
// groups stored little-endian.
QString guid(const uchar *b) {
    // Reads 16 bytes, which value() checks first. Example: bytes 01 02 03 04 05 06 07 08 09 … give
    // {04030201-0605-0807-09…}.
    return QString::asprintf("{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                             b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                             b[14], b[15]);
}

// Takes ownership of a string that libmdb allocated, converts it from UTF-8 and frees it; a null
// pointer gives a null QString.
QString takeString(char *text) {
    QString value = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return value;
}

// Walks the table's data pages itself. nextPage picks each page from the usage map, and load()
// reads it into libmdb's shared pg_buf. slotCount, slot and ownerOfLoaded then read that buffer,
// and so do mdb_find_row, mdb_crack_row and the value conversions. The right page must therefore
// be loaded before each of them. m_cells and m_nulls are reused for every row.
class TableReader {
public:
    TableReader(MdbHandle *mdb, MdbTableDef *table, const QByteArray &charset, qint64 pages,
                qint64 storedBytes)
        : m_mdb(mdb)
        , m_table(table)
        , m_jet4(!IS_JET3(mdb))
        , m_pageSize(int(mdb->fmt->pg_size))
        , m_rowCountOffset(mdb->fmt->row_count_offset)
        , m_pages(pages)
        , m_storedBytes(storedBytes)
        , m_pageVisits(BudgetFor(storedBytes, m_pageSize).pageVisits)
        , m_decoder(charset) {
        // Jet 4 text never uses the decoder, so only Jet 3 needs a known code page.
        if (!m_jet4 && !m_decoder.ok())
            throw Failure(QStringLiteral("the code page %1 is not known").arg(QString::fromLatin1(charset)));
    }

    // Column order, the same order decodeRow fills the cells in.
    QStringList fieldNames() const {
        QStringList names;
        for (unsigned i = 0; i < m_table->num_cols; ++i) {
            const auto *column = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, i));
            names << QString::fromUtf8(column->name);
        }
        return names;
    }

    qint64 readAll(RowStreamWriter &out) {
        qint64 rows = 0;
        guint32 page = 0;
        // Each data page records its owning table's definition page at byte 4. Pages of other
        // tables, met when every page is scanned, are skipped.
        const guint32 owner = guint32(m_table->entry->table_pg);
        for (;;) {
            page = nextPage(page);
            if (page == 0)
                break;
            load(page);
            if (m_mdb->pg_buf[0] != MDB_PAGE_DATA || ownerOfLoaded() != owner)
                continue;
            const int count = slotCount();
            // The slots are copied first. Following a moved row loads another page into the shared
            // buffer and overwrites this page's slot table.
            std::vector<quint16> offsets(static_cast<size_t>(count));
            for (int r = 0; r < count; ++r)
                offsets[size_t(r)] = slot(r);
            for (int r = 0; r < count; ++r) {
                const quint16 raw = offsets[size_t(r)];
                // A deleted slot, or a row that is reached through another page's pointer;
                // skipping it reads each moved row exactly once.
                if (raw & kMovedHere)
                    continue;
                // A previous moved row may have loaded its target page; load() costs nothing when
                // this page is still there.
                load(page);
                if (raw & kMovedAway) {
                    // Example: pointer bytes 02 10 00 00 name row 2 of page 16.
                    const int at = raw & kOffsetMask;
                    if (at + 4 > m_pageSize)
                        throw damaged(page, r, QStringLiteral("its pointer lies outside the page"));
                    const int targetRow = m_mdb->pg_buf[at];
                    const guint32 targetPage = m_mdb->pg_buf[at + 1] | guint32(m_mdb->pg_buf[at + 2]) << 8 |
                                               guint32(m_mdb->pg_buf[at + 3]) << 16;
                    // Page 0 is the file's header, so it is refused like a page past the end.
                    if (targetPage == 0 || targetPage >= m_pages)
                        throw damaged(page, r, QStringLiteral("it points to a page outside the file"));
                    load(targetPage);
                    if (m_mdb->pg_buf[0] != MDB_PAGE_DATA || ownerOfLoaded() != owner)
                        throw damaged(page, r, QStringLiteral("it points to a page of another table"));
                    // The target must be an existing slot that holds the row itself, so a pointer
                    // is never followed to another pointer.
                    if (targetRow >= slotCount() || (slot(targetRow) & kMovedAway))
                        throw damaged(page, r, QStringLiteral("it points to no stored row"));
                    if (!out.row(decodeRow(targetPage, targetRow), m_nulls))
                        throw Failure(QStringLiteral("the rows cannot be handed over"));
                } else if (!out.row(decodeRow(page, r), m_nulls)) {
                    throw Failure(QStringLiteral("the rows cannot be handed over"));
                }
                ++rows;
            }
        }
        return rows;
    }

private:
    Failure damaged(guint32 page, int row, const QString &what) const {
        return Failure(
            QStringLiteral("the file is damaged: row %1 of page %2: %3").arg(row).arg(page).arg(what));
    }

    // The table's next data page after `page` in page order, from its page usage map; 0 at the end.
    guint32 nextPage(guint32 page) {
        // A map may name every page of a file stretched with holes to gigabytes: millions of
        // empty pages, each read for nothing. No genuine table names more pages than the file
        // really holds.
        if (++m_visited > m_pageVisits)
            throw Failure(QStringLiteral("the file is damaged: the table's page map names more pages than "
                                         "the %1 KiB it takes on disk can hold")
                              .arg(m_storedBytes >> 10));
        // mdb_find_next returns the next listed page after `page`, 0 when there is none, or a
        // negative value for an unknown map. A listed page must lie after the current one and
        // inside the file, so the walk only moves forward and ends. Example: after page 7, a
        // listing of page 5 is refused.
        if (!m_scanAll) {
            const gint32 next = mdb_map_find_next(m_mdb, m_table->usage_map, guint(m_table->map_sz), page);
            if (next >= 0) {
                if (next != 0 && (guint32(next) <= page || next >= m_pages))
                    throw Failure(
                        QStringLiteral("the file is damaged: the table's page map lists page %1").arg(next));
                return guint32(next);
            }
            // A map of a kind libmdb does not know: every page is looked at.
            m_scanAll = true;
        }
        // The sequential scan: starting from 0, it gives pages 1, 2, … up to m_pages − 1, then 0.
        return page + 1 < m_pages ? page + 1 : 0;
    }

    // m_loaded starts at no real page, so the first call always reads. It changes only after a
    // full read, so a failed read is never taken for a loaded page.
    void load(guint32 page) {
        if (page == m_loaded)
            return;
        if (mdb_read_pg(m_mdb, page) != m_pageSize)
            throw Failure(QStringLiteral("the file is damaged: page %1 cannot be read").arg(page));
        m_loaded = page;
    }

    guint32 ownerOfLoaded() const { return qFromLittleEndian<quint32>(m_mdb->pg_buf + 4); }

    // The count sits at m_rowCountOffset, with 2-byte slots after it, and the whole slot table
    // must fit. Example, with offset 12 on a 4096-byte page: 2041 slots end at 4096 and pass,
    // while 2042 would need 4098 bytes and are refused.
    int slotCount() const {
        const int count = qFromLittleEndian<quint16>(m_mdb->pg_buf + m_rowCountOffset);
        if (m_rowCountOffset + 2 + 2 * count > m_pageSize)
            throw Failure(
                QStringLiteral("the file is damaged: page %1 counts %2 rows").arg(m_loaded).arg(count));
        return count;
    }

    // No bounds check here; callers keep `row` below slotCount() of the loaded page.
    quint16 slot(int row) const {
        return qFromLittleEndian<quint16>(m_mdb->pg_buf + m_rowCountOffset + 2 + 2 * row);
    }

    // The row's values, with the null cells marked in m_nulls.
    const QStringList &decodeRow(guint32 page, int row) {
        // Needs `page` to be the loaded page, since libmdb finds and cracks the row in pg_buf. The
        // returned cells are overwritten by the next call, so the caller hands them on first.
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(m_mdb, row, &start, &size) != 0 || size == 0)
            throw damaged(page, row, QStringLiteral("its place on the page is impossible"));
        // The start may carry the slot's flag bits.
        start &= kOffsetMask;
        std::vector<MdbField> fields(m_table->num_cols);
        if (mdb_crack_row(m_table, start, size, fields.data()) < 0)
            throw damaged(page, row, QStringLiteral("it cannot be decoded"));
        const size_t end = size_t(start) + size;
        QStringList &cells = m_cells;
        cells.clear();
        m_nulls.assign(m_table->num_cols, false);
        for (unsigned i = 0; i < m_table->num_cols; ++i) {
            const MdbField &field = fields[i];
            const auto *column = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, i));
            // A yes/no value is never sent as null: a clear null-mask bit reads as "0".
            if (column->col_type == MDB_BOOL) {
                // A yes/no value lives in the row's null mask.
                cells << (field.is_null ? QStringLiteral("0") : QStringLiteral("1"));
                continue;
            }
            if (field.is_null) {
                cells << QString();
                m_nulls[i] = true;
                continue;
            }
            // Every value must lie within the row's own bytes before anything reads it from
            // pg_buf.
            if (field.siz < 0 || field.start < start || size_t(field.start) + size_t(field.siz) > end)
                throw damaged(page, row, QStringLiteral("a value lies outside the row"));
            const uchar *bytes = m_mdb->pg_buf + field.start;
            cells << value(column, field, bytes, page, row);
        }
        return cells;
    }

    // Unknown types and OLE values become an empty string, not a null.
    QString value(const MdbColumn *column, const MdbField &field, const uchar *bytes, guint32 page, int row) {
        const size_t size = size_t(field.siz);
        switch (column->col_type) {
        case MDB_TEXT:
            return text(bytes, size);
        case MDB_MEMO: {
            const QByteArray memo = memoBytes(bytes, size, page, row);
            return text(reinterpret_cast<const uchar *>(memo.constData()), size_t(memo.size()));
        }
        case MDB_BINARY:
            return hex(bytes, size);
        case MDB_REPID:
            if (size < 16)
                throw damaged(page, row, QStringLiteral("a replication ID is cut short"));
            return guid(bytes);
        case MDB_OLE:
            // Pictures and documents: nothing a dictionary reads.
            return QString();
        case MDB_NUMERIC:
            if (size < 17)
                throw damaged(page, row, QStringLiteral("a number is cut short"));
            // libmdb reads the number from pg_buf at the field's start, which is still the row's
            // page here.
            return takeString(mdb_numeric_to_string(m_mdb, field.start, column->col_scale, column->col_prec));
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_DATETIME: {
            if (size < fixedSize(column->col_type))
                throw damaged(page, row, QStringLiteral("a value is cut short"));
            return takeString(
                mdb_col_to_string(m_mdb, m_mdb->pg_buf, field.start, column->col_type, field.siz));
        }
        default:
            return QString();
        }
    }

    // Jet 4 text is UTF-16, or "compressed": after FF FE, a zero byte switches between one byte
    // per character (Latin-1) and two. Jet 3 text is in the database's code page.
    QString text(const uchar *bytes, size_t size) {
        if (!m_jet4)
            return m_decoder.decode(bytes, size);
        QString out;
        // Example: FF FE 41 42 00 34 12 gives "AB", then, in two-byte mode, U+1234. A lone last
        // byte in two-byte mode is dropped.
        if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe) {
            out.reserve(qsizetype(size));
            bool oneByte = true;
            for (size_t i = 2; i < size;) {
                if (bytes[i] == 0) {
                    oneByte = !oneByte;
                    ++i;
                } else if (oneByte) {
                    out += QChar(bytes[i]);
                    ++i;
                } else if (i + 1 < size) {
                    out += QChar(char16_t(bytes[i] | bytes[i + 1] << 8));
                    i += 2;
                } else {
                    break;
                }
            }
            return out;
        }
        // Plain UTF-16LE: an odd last byte is ignored.
        out.resize(qsizetype(size / 2));
        for (size_t i = 0; i + 1 < size; i += 2)
            out[qsizetype(i / 2)] = QChar(char16_t(bytes[i] | bytes[i + 1] << 8));
        return out;
    }

    // The bytes of a memo: kept in the row, in one row of a long-value page, or in a chain of them.
    QByteArray memoBytes(const uchar *header, size_t size, guint32 page, int row) {
        if (size < size_t(kMemoHeader))
            throw damaged(page, row, QStringLiteral("a memo is cut short"));
        const quint32 word = qFromLittleEndian<quint32>(header);
        const quint32 length = word & kMemoLengthMask;
        qint32 next = qFromLittleEndian<qint32>(header + 4);
        // The length is checked before anything is read, so a large length never reaches an
        // allocation.
        if (length > kMaxMemoBytes)
            throw damaged(page, row, QStringLiteral("a memo is longer than a dictionary value may be"));
        // Example: with length 5 in a 20-byte field, 5 bytes are taken; with length 30, only the 8
        // bytes the field holds.
        if (word & kMemoInline)
            return QByteArray(reinterpret_cast<const char *>(header + kMemoHeader),
                              qsizetype(std::min<size_t>(size - kMemoHeader, length)));
        QByteArray bytes;
        const bool oneRow = word & kMemoOneRow;
        if (!oneRow && (word & ~kMemoLengthMask))
            throw damaged(page, row, QStringLiteral("a memo is stored in a way Jet does not use"));
        // Each step reads a different long-value row; more steps than pages means a loop.
        const qint64 maxSteps = std::min(m_pages, m_pageVisits);
        for (qint64 steps = 0; bytes.size() < qsizetype(length); ++steps) {
            if (steps > maxSteps)
                throw damaged(page, row, QStringLiteral("a memo's pages form a loop"));
            void *buffer = nullptr;
            int offset = 0;
            size_t bytesThere = 0;
            // mdb_find_pg_row turns the row pointer `next` into a buffer, offset and length; the
            // stored bytes must fit inside one page.
            if (mdb_find_pg_row(m_mdb, next, &buffer, &offset, &bytesThere) != 0 || offset < 0 ||
                size_t(offset) + bytesThere > size_t(m_pageSize))
                throw damaged(page, row, QStringLiteral("a memo points to no stored value"));
            const auto *stored = static_cast<const uchar *>(buffer) + offset;
            if (oneRow) {
                bytes.append(reinterpret_cast<const char *>(stored), qsizetype(bytesThere));
                break;
            }
            if (bytesThere < 4)
                throw damaged(page, row, QStringLiteral("a memo's page is cut short"));
            // In a chain, each row starts with the pointer to the next row, and 0 ends the chain.
            // The chain also ends as soon as the declared length is reached.
            next = qFromLittleEndian<qint32>(stored);
            bytes.append(reinterpret_cast<const char *>(stored + 4), qsizetype(bytesThere - 4));
            if (next == 0)
                break;
        }
        // Extra bytes past the declared length are cut off; a chain that ends early returns what
        // it holds.
        if (bytes.size() > qsizetype(length))
            bytes.truncate(qsizetype(length));
        return bytes;
    }

    MdbHandle *m_mdb;
    MdbTableDef *m_table;
    const bool m_jet4;
    const int m_pageSize;
    const int m_rowCountOffset;
    const qint64 m_pages;
    const qint64 m_storedBytes;
    const qint64 m_pageVisits;
    // Counts calls of nextPage against m_pageVisits, for the whole table.
    qint64 m_visited = 0;
    CodePageDecoder m_decoder;
    // The page now in pg_buf.
    guint32 m_loaded = 0xffffffffu;
    QStringList m_cells;
    std::vector<bool> m_nulls;
    // Set once the usage map turns out unknown; from then on every page is visited.
    bool m_scanAll = false;
};

// Deleters that let unique_ptr free libmdb's handle and table on every path, thrown Failures
// included.
struct HandleCloser {
    void operator()(MdbHandle *mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef *table) const { mdb_free_tabledef(table); }
};

} // namespace

bool ReadWithLibmdb(const QString &path, const QString &tableName, const QByteArray &jet3Charset,
                    RowStreamWriter &out, QString *problem) {
    try {
        // libmdb decodes Jet 3 names with this code page.
        qputenv("MDB_JET3_CHARSET", jet3Charset);
        std::unique_ptr<MdbHandle, HandleCloser> mdb(
            mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
        if (!mdb)
            throw Failure(QStringLiteral("the file cannot be opened as a Jet database"));
        // Integer division; a partial last page counts for nothing.
        const qint64 pages = QFileInfo(path).size() / mdb->fmt->pg_size;
        const qint64 stored = StoredBytes(path);
        if (!mdb_read_catalog(mdb.get(), MDB_TABLE))
            throw Failure(QStringLiteral("the file's list of tables cannot be read"));
        MdbCatalogEntry *entry = nullptr;
        // The first table, other than a system table, whose name matches ignoring letter case.
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto *candidate = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
            if (candidate->object_type == MDB_TABLE && !mdb_is_system_table(candidate) &&
                QString::fromUtf8(candidate->object_name).compare(tableName, Qt::CaseInsensitive) == 0) {
                entry = candidate;
                break;
            }
        }
        if (!entry)
            throw Failure(QStringLiteral("the file has no table \"%1\"").arg(tableName));
        // Declared after `mdb`, so the table is freed before the handle is closed.
        std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(entry));
        if (!table || !mdb_read_columns(table.get()) || table->num_cols == 0)
            throw Failure(QStringLiteral("the table \"%1\" cannot be read").arg(tableName));

        TableReader reader(mdb.get(), table.get(), jet3Charset, pages,
                           stored < 0 ? pages * mdb->fmt->pg_size : stored);
        if (!out.fields(reader.fieldNames()))
            throw Failure(QStringLiteral("the rows cannot be handed over"));
        const qint64 rows = reader.readAll(out);
        if (!out.end(rows))
            throw Failure(QStringLiteral("the rows cannot be handed over"));
        return true;
    } catch (const Failure &failure) {
        qCDebug(lcJet).noquote() << "the Jet file cannot be read:"
                                 << path + QStringLiteral(": ") + failure.reason();
        if (problem)
            *problem = failure.reason();
        return false;
    }
}

} // namespace jet
