// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the parser of the table stream (jet/rowstream.h) on any bytes, as a crashed or hostile
// reader process could send them. The same bytes are fed whole, one byte at a time and in ragged
// pieces: each way must end in the same state with the same table or the same error. A finished
// table must be consistent and survive being written and parsed again. A crash, a sanitizer
// report, an exception or a broken promise is a finding.

#include "common.h"
#include "jet/rowstream.h"

#include <QSet>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

struct Outcome {
    bool accepted = true; // every feed returned true
    bool finished = false;
    bool refused = false;
    QString error;
    QString refusal;
    jet::Table table;
};

// Feeds the bytes to a parser with the given limit, in pieces of the sizes `piece` gives, stopping
// at the first refusal.
template <typename Piece> Outcome parse(QByteArrayView bytes, qint64 maxLoad, Piece piece) {
    jet::RowStreamParser parser(maxLoad);
    Outcome outcome;
    for (qsizetype at = 0, n = 0; at < bytes.size(); ++n) {
        const qsizetype size = std::min(piece(n), bytes.size() - at);
        if (!parser.feed(bytes.sliced(at, size))) {
            outcome.accepted = false;
            break;
        }
        at += size;
    }
    if (!outcome.accepted) {
        if (parser.error().isEmpty())
            fuzz::Finding("a refused stream without a reason");
        if (parser.finished())
            fuzz::Finding("a refused stream counts as finished");
        if (parser.feed("AJRS\x01"))
            fuzz::Finding("a broken stream takes more bytes");
    } else if (!parser.error().isEmpty()) {
        fuzz::Finding("an accepted stream has an error:", parser.error());
    }
    outcome.finished = parser.finished();
    outcome.refused = parser.refused();
    outcome.error = parser.error();
    outcome.refusal = parser.refusal();
    outcome.table = parser.takeTable();
    return outcome;
}

bool sameTable(const jet::Table &a, const jet::Table &b) {
    return a.fields == b.fields && a.text == b.text && a.ends == b.ends && a.rows == b.rows;
}

bool same(const Outcome &a, const Outcome &b) {
    return a.accepted == b.accepted && a.finished == b.finished && a.refused == b.refused &&
           a.error == b.error && a.refusal == b.refusal && (!a.finished || sameTable(a.table, b.table));
}

// A finished table: cells laid out as Table::cell reads them, fields named once.
void checkTable(const jet::Table &table) {
    const qsizetype fields = table.fields.size();
    if (fields < 1 || fields > 255)
        fuzz::Finding("a table with this many fields:", QString::number(fields));
    QSet<QString> seen;
    for (const QString &name : table.fields) {
        if (name.isEmpty() || seen.contains(name.toLower()))
            fuzz::Finding("a field name empty or given twice:", name);
        seen.insert(name.toLower());
    }
    if (table.rows < 0 || qsizetype(table.ends.size()) != table.rows * fields)
        fuzz::Finding("the cells do not fill the rows");
    qint64 previous = 0;
    for (const qint32 end : table.ends) {
        const qint64 at = end < 0 ? -qint64(end) - 1 : end;
        if (at < previous || at > table.text.size())
            fuzz::Finding("a cell ends before the previous one or after the text");
        previous = at;
    }
    if (previous != table.text.size())
        fuzz::Finding("text after the last cell");
    for (qsizetype row = 0; row < table.rows; ++row) {
        for (int field = 0; field < fields; ++field) {
            bool isNull = false;
            const QStringView text = table.cell(row, field, &isNull);
            if (isNull && !text.isEmpty())
                fuzz::Finding("a null cell with text");
        }
    }
}

// The table written as the reader writes it, and parsed again.
void checkRoundTrip(const jet::Table &table) {
    QByteArray bytes;
    jet::RowStreamWriter writer([&bytes](const char *data, qsizetype size) {
        bytes.append(data, size);
        return true;
    });
    writer.fields(table.fields);
    QStringList cells;
    std::vector<bool> nulls;
    for (qsizetype row = 0; row < table.rows; ++row) {
        cells.clear();
        nulls.clear();
        for (int field = 0; field < table.fields.size(); ++field) {
            bool isNull = false;
            cells << table.cell(row, field, &isNull).toString();
            nulls.push_back(isNull);
        }
        writer.row(cells, nulls);
    }
    writer.end(table.rows);
    const Outcome again =
        parse(bytes, std::numeric_limits<qint64>::max(), [&](qsizetype) { return bytes.size(); });
    if (!again.finished || again.refused || !sameTable(again.table, table))
        fuzz::Finding("the table reads otherwise once written again:", again.error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    // Half the inputs under a limit on the table's load that a stream of mostly text exceeds.
    const qint64 maxLoad = size % 2 ? qint64(size / 4) : std::numeric_limits<qint64>::max();
    const Outcome whole = parse(bytes, maxLoad, [&](qsizetype) { return bytes.size(); });
    const Outcome single = parse(bytes, maxLoad, [](qsizetype) { return qsizetype(1); });
    // Pieces of 1 to 97 bytes, sized by the input's own bytes.
    const Outcome ragged =
        parse(bytes, maxLoad, [&](qsizetype n) { return qsizetype(1 + data[size_t(n) % size] % 97); });
    if (!same(whole, single) || !same(whole, ragged))
        fuzz::Finding("the stream reads otherwise in pieces:", whole.error + QStringLiteral(" / ") +
                                                                   single.error + QStringLiteral(" / ") +
                                                                   ragged.error);
    if (whole.finished && !whole.refused) {
        if (whole.table.text.size() + qint64(whole.table.ends.size()) > maxLoad)
            fuzz::Finding("a table loaded beyond its limit");
        checkTable(whole.table);
        checkRoundTrip(whole.table);
    }
    if (whole.refused && whole.finished && (whole.table.rows != 0 || !whole.table.fields.isEmpty()))
        fuzz::Finding("a refusal with a table");
    return 0;
}
