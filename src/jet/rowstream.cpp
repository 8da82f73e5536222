// SPDX-License-Identifier: GPL-3.0-or-later
#include "rowstream.h"

#include <QSet>
#include <QStringDecoder>
#include <QtEndian>

#include <limits>

namespace jet {

namespace {

constexpr char kMagic[] = "AJRS\x01";
constexpr qsizetype kMagicSize = 5;
// This length word marks a null cell in place of a text length, and no text bytes follow it.
constexpr quint32 kNull = 0xffffffffu;
// Jet tables have at most 255 fields, with names of at most 64 characters.
constexpr quint32 kMaxFields = 255;
constexpr quint32 kMaxNameBytes = 2 * 256;
// A memo holds at most a gigabyte in theory; a dictionary never comes near 32 million characters.
constexpr quint32 kMaxCellBytes = 64u << 20;
// Caps the UTF-8 reason in an 'X' record. The writer cuts the reason to 1000 UTF-16 units, which
// take at most 3000 UTF-8 bytes, so that fits under this cap.
constexpr quint32 kMaxRefusalBytes = 4096;
// The record set addresses its text with 32-bit offsets.
constexpr qint64 kMaxTextChars = std::numeric_limits<qint32>::max() - 1;

// Reads a little-endian 32-bit integer from bytes that need not be aligned. Callers check first
// that four bytes are there.
quint32 uint32At(const char *p) {
    return qFromLittleEndian<quint32>(p);
}

// Decodes size/2 little-endian UTF-16 units. The string grows once and is written in place. An odd
// trailing byte would be dropped, but every caller checks that the length is even.
void appendUtf16Le(QString &text, const char *bytes, qsizetype size) {
    const qsizetype chars = size / 2;
    const qsizetype at = text.size();
    text.resize(at + chars);
    char16_t *out = reinterpret_cast<char16_t *>(text.data()) + at;
    for (qsizetype i = 0; i < chars; ++i)
        out[i] = qFromLittleEndian<quint16>(bytes + 2 * i);
}

} // namespace

// Cells are stored row by row, so the index is row * field count + field: row 2, field 1 of a
// 3-field table is index 7. A cell starts where the previous cell ends, and index 0 starts at 0.
// Nothing checks the bounds, so row and field must be in range.
QStringView Table::cell(qsizetype row, int field, bool *isNull) const {
    const qsizetype index = row * fields.size() + field;
    const qint32 end = ends[size_t(index)];
    if (isNull)
        *isNull = end < 0;
    // A negative end means a null cell. It has no span, so an empty view is returned.
    if (end < 0)
        return {};
    qint32 begin = index == 0 ? 0 : ends[size_t(index - 1)];
    // When the previous cell is null, its text position comes back as -end - 1: an end of -6 gives
    // 5.
    if (begin < 0)
        begin = -begin - 1;
    return QStringView(text).mid(begin, end - begin);
}

// ---- Writer ------------------------------------------------------------------------------

RowStreamWriter::RowStreamWriter(std::function<bool(const char *, qsizetype)> sink)
    : m_sink(std::move(sink)) {
    // The buffer is reserved up to the flush threshold and starts with the magic, so the first
    // flush sends the magic ahead of any record.
    m_buffer.reserve(1 << 16);
    m_buffer.append(kMagic, kMagicSize);
}

void RowStreamWriter::putUint32(quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    m_buffer.append(bytes, 4);
}

void RowStreamWriter::putText(const QString &text) {
    // The length is in bytes, two per UTF-16 unit: "abc" writes 6, then six bytes.
    putUint32(quint32(text.size() * 2));
    const qsizetype at = m_buffer.size();
    m_buffer.resize(at + text.size() * 2);
    char *out = m_buffer.data() + at;
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), out + 2 * i);
}

bool RowStreamWriter::maybeFlush() {
    // Bytes reach the sink only once the buffer holds 64 KiB, so small records are sent together.
    // Below that it reports success without calling the sink.
    return m_buffer.size() < (1 << 16) || flush();
}

bool RowStreamWriter::flush() {
    if (m_buffer.isEmpty())
        return true;
    const bool ok = m_sink(m_buffer.constData(), m_buffer.size());
    // The buffer is cleared even when the sink refused the bytes. Those bytes are gone, and only
    // the false result reports it.
    m_buffer.clear();
    return ok;
}

bool RowStreamWriter::fields(const QStringList &names) {
    m_buffer.append('F');
    putUint32(quint32(names.size()));
    for (const QString &name : names)
        putText(name);
    return maybeFlush();
}

bool RowStreamWriter::row(const QStringList &cells, const std::vector<bool> &nulls) {
    m_buffer.append('R');
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // `nulls` needs an entry for every cell, since at() throws past its end. A null cell
        // writes only the null word.
        if (nulls.at(size_t(i)))
            putUint32(kNull);
        else
            putText(cells.at(i));
    }
    return maybeFlush();
}

bool RowStreamWriter::end(qint64 rows) {
    m_buffer.append('E');
    char bytes[8];
    qToLittleEndian(quint64(rows), bytes);
    m_buffer.append(bytes, 8);
    return flush();
}

bool RowStreamWriter::failure(const QString &reason) {
    m_buffer.append('X');
    // Cutting to 1000 units keeps the record within the parser's refusal limit.
    const QByteArray utf8 = reason.left(1000).toUtf8();
    putUint32(quint32(utf8.size()));
    m_buffer.append(utf8);
    return flush();
}

// ---- Parser ------------------------------------------------------------------------------

RowStreamParser::RowStreamParser(qint64 maxLoad)
    : m_maxLoad(maxLoad) {}

bool RowStreamParser::fail(const QString &reason) {
    // Broken is final. The pending bytes are dropped, and every later feed returns false.
    m_state = State::Broken;
    m_error = reason;
    m_pending.clear();
    m_offset = 0;
    return false;
}

int RowStreamParser::broken(const QString &reason) {
    fail(reason);
    return -1;
}

bool RowStreamParser::feed(QByteArrayView bytes) {
    if (m_state == State::Broken)
        return false;
    if (bytes.isEmpty())
        return true;
    // Empty input is still accepted after the end. Any real byte after it breaks the stream.
    if (m_state == State::Done)
        return fail(QStringLiteral("bytes after the end of the stream"));
    m_pending.append(bytes.data(), bytes.size());
    while (m_state != State::Done) {
        // A record split across chunks returns 0 with m_offset unchanged, so the next feed parses
        // it again from its tag.
        const int parsed = parseOne();
        if (parsed < 0)
            return false;
        if (parsed == 0)
            break;
    }
    if (m_state == State::Done && m_offset < m_pending.size())
        return fail(QStringLiteral("bytes after the end of the stream"));
    // Drop what was read once it is worth the copy.
    if (m_offset > (1 << 20) || m_offset == m_pending.size()) {
        // Compacting only after 1 MiB has been read, or once everything has been read, avoids
        // copying the rest after every small record.
        m_pending.remove(0, m_offset);
        m_offset = 0;
    }
    return true;
}

int RowStreamParser::parseOne() {
    // Nothing in m_table or m_offset changes until the record is whole, so returning 0 at any
    // point is safe to repeat.
    const char *data = m_pending.constData() + m_offset;
    const qsizetype available = m_pending.size() - m_offset;

    if (m_state == State::Magic) {
        // A short prefix of the magic waits for more bytes, and a wrong one breaks at once: "AJ"
        // waits, while "AX" breaks.
        if (available < kMagicSize)
            return QByteArrayView(data, available) == QByteArrayView(kMagic, available)
                       ? 0
                       : broken(QStringLiteral("the stream does not start as a table stream"));
        if (QByteArrayView(data, kMagicSize) != QByteArrayView(kMagic, kMagicSize))
            return broken(QStringLiteral("the stream does not start as a table stream"));
        m_offset += kMagicSize;
        m_state = State::Fields;
        return 1;
    }
    if (available < 1)
        return 0;
    const char tag = data[0];
    qsizetype at = 1;
    // Checks how many bytes are left after `at` in the bytes received so far.
    auto need = [&](qsizetype bytes) { return available - at >= bytes; };

    // A refusal is taken in any state after the magic, even in the middle of the rows. It throws
    // away the table read so far.
    if (tag == 'X') {
        if (!need(4))
            return 0;
        const quint32 size = uint32At(data + at);
        // The size is checked before its bytes are waited for, so a huge declared length is never
        // buffered.
        if (size > kMaxRefusalBytes)
            return broken(QStringLiteral("the reader's message is too long"));
        at += 4;
        if (!need(size))
            return 0;
        // Stateless decoding with an error check turns invalid UTF-8 into a broken stream instead
        // of replacement characters.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        m_refusal = decoder.decode(QByteArrayView(data + at, size));
        if (decoder.hasError())
            return broken(QStringLiteral("the reader's message is not UTF-8 text"));
        m_refused = true;
        m_table = Table();
        m_offset += at + size;
        m_state = State::Done;
        return 1;
    }

    if (m_state == State::Fields) {
        if (tag != 'F')
            return broken(QStringLiteral("the stream does not name the fields first"));
        if (!need(4))
            return 0;
        const quint32 count = uint32At(data + at);
        at += 4;
        if (count == 0 || count > kMaxFields)
            return broken(QStringLiteral("the table has %1 fields").arg(count));
        QStringList names;
        QSet<QString> seen;
        for (quint32 i = 0; i < count; ++i) {
            if (!need(4))
                return 0;
            const quint32 size = uint32At(data + at);
            at += 4;
            // A name needs a nonzero even byte count that fits the name limit.
            if (size == 0 || size > kMaxNameBytes || size % 2 != 0)
                return broken(QStringLiteral("a field name has an impossible length"));
            if (!need(size))
                return 0;
            QString name;
            appendUtf16Le(name, data + at, size);
            at += size;
            // Names are compared after toLower, so "Key" and "key" count as the same name.
            if (seen.contains(name.toLower()))
                return broken(QStringLiteral("the field \"%1\" is named twice").arg(name));
            seen.insert(name.toLower());
            names << name;
        }
        m_table.fields = names;
        m_offset += at;
        m_state = State::Rows;
        return 1;
    }

    // Rows, then the end.
    if (tag == 'E') {
        if (!need(8))
            return 0;
        const quint64 rows = qFromLittleEndian<quint64>(data + at);
        // The count must equal the rows actually parsed.
        if (rows != quint64(m_table.rows))
            return broken(
                QStringLiteral("the stream ends after %1 rows but counts %2").arg(m_table.rows).arg(rows));
        m_offset += at + 8;
        m_state = State::Done;
        return 1;
    }
    if (tag != 'R')
        return broken(QStringLiteral("unknown record in the stream"));

    // The whole row must be there before any of it is taken.
    const qsizetype fields = m_table.fields.size();
    // Counts the text characters so far, the cell ends stored so far, and this row's own cells,
    // all against maxLoad.
    const qint64 loaded = m_table.text.size() + qint64(m_table.ends.size()) + fields;
    const QString tooMuch = QStringLiteral("the reader sent more rows and text than the file can hold");
    // The first pass only checks the row, with its own cursor. The second pass, from `at`, copies
    // it.
    qsizetype scan = at;
    qint64 chars = 0;
    for (qsizetype f = 0; f < fields; ++f) {
        if (available - scan < 4)
            return 0;
        const quint32 size = uint32At(data + scan);
        scan += 4;
        if (size == kNull)
            continue;
        if (size > kMaxCellBytes || size % 2 != 0)
            return broken(QStringLiteral("a value has an impossible length"));
        chars += size / 2;
        // Told before the value's bytes are waited for, so that they are never held.
        if (loaded + chars > m_maxLoad)
            return broken(tooMuch);
        if (available - scan < qsizetype(size))
            return 0;
        scan += size;
    }
    // The check inside the loop runs only for cells with text, so this one catches a row whose
    // cells are all null.
    if (loaded + chars > m_maxLoad)
        return broken(tooMuch);
    // Keeps every end, and every null end of the form -size - 1, within qint32.
    if (m_table.text.size() + chars > kMaxTextChars)
        return broken(QStringLiteral("the table holds more text than the program can load"));
    for (qsizetype f = 0; f < fields; ++f) {
        const quint32 size = uint32At(data + at);
        at += 4;
        if (size == kNull) {
            // Text size 5 stores -6, which cell() turns back into 5.
            m_table.ends.push_back(-qint32(m_table.text.size()) - 1);
            continue;
        }
        appendUtf16Le(m_table.text, data + at, size);
        at += size;
        m_table.ends.push_back(qint32(m_table.text.size()));
    }
    ++m_table.rows;
    m_offset += at;
    return 1;
}

} // namespace jet
