// SPDX-License-Identifier: GPL-3.0-or-later
#include "csv.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace history::csv {

namespace {

// Decides whether Record must quote a field: an empty field is written bare, one with white space
// at either end is quoted so those spaces are kept as written, and so is one holding a comma, a
// quote, LF or CR.
bool NeedsQuotes(const QString &field) {
    if (field.isEmpty())
        return false;
    if (field.front().isSpace() || field.back().isSpace())
        return true;
    for (const QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            return true;
    }
    return false;
}

QString Tr(const char *text) {
    return QCoreApplication::translate("history::csv", text);
}

} // namespace

// Joins the fields with commas, quoting where NeedsQuotes says and doubling each inner quote; for
// the fields a, b"c and x with a leading space the line is a,"b""c"," x" followed by CRLF. An
// empty list gives just CRLF.
QByteArray Record(const QStringList &fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        const QString &field = fields.at(i);
        if (NeedsQuotes(field)) {
            QString quoted = field;
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            line += QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            line += field;
        }
    }
    return line.toUtf8() + "\r\n";
}

Table Read(const QByteArray &bytes) {
    Table table;
    // The stateless decoder takes the whole buffer at once, and hasError reports an invalid
    // sequence anywhere in it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // Name the first line that holds a byte sequence that is not UTF-8.
        const QList<QByteArray> lines = bytes.split('\n');
        int line = 1;
        for (const QByteArray &bytesOfLine : lines) {
            QStringDecoder probe(QStringDecoder::Utf8);
            const QString decoded = probe.decode(bytesOfLine);
            if (probe.hasError())
                break;
            ++line;
        }
        table.error = Tr("The file is not UTF-8 text.");
        table.errorLine = line;
        return table;
    }
    // Only one byte-order mark, at the very start of the text, is dropped.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // Every failure clears what was already parsed, so a Table with an error never carries partial
    // records.
    const auto fail = [&table](const QString &reason, int line) {
        table.records.clear();
        table.lines.clear();
        table.error = reason;
        table.errorLine = line;
    };

    int line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // A blank line between records is skipped.
        if (text.at(i) == QLatin1Char('\n') ||
            (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))) {
            // LF and CRLF at the start of a record are both blank lines; a lone CR there is not,
            // and starts a field.
            i += text.at(i) == QLatin1Char('\r') ? 2 : 1;
            ++line;
            continue;
        }
        // Kept apart from line, which also advances past line breaks inside quoted fields, so
        // Table::lines and the unclosed-quote error name the line the record starts on.
        const int recordLine = line;
        QStringList record;
        bool endOfRecord = false;
        while (!endOfRecord) {
            QString field;
            if (i < n && text.at(i) == QLatin1Char('"')) {
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar c = text.at(i);
                    if (c == QLatin1Char('"')) {
                        // Two quotes in a row inside a quoted field stand for one quote in its
                        // value.
                        if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                            field += c;
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (c == QLatin1Char('\n'))
                        ++line;
                    field += c;
                    ++i;
                }
                if (!closed) {
                    fail(Tr("A quoted field is never closed."), recordLine);
                    return table;
                }
                // After the closing quote only a comma, LF, CR or the end of the text may follow;
                // a CR not followed by LF is refused further down.
                if (i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\n') &&
                    text.at(i) != QLatin1Char('\r')) {
                    fail(Tr("Text follows a closing quote."), line);
                    return table;
                }
            } else {
                while (
                    i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\n') &&
                    !(text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))) {
                    if (text.at(i) == QLatin1Char('"')) {
                        fail(Tr("A quote stands inside a field that does not start with one."), line);
                        return table;
                    }
                    field += text.at(i);
                    ++i;
                }
                // A lone CR at the very end of the file ends the record like CRLF.
                if (i + 1 == n && text.at(i) == QLatin1Char('\r'))
                    ++i;
            }
            // The field is appended even when empty, so a line ending in a comma, such as a, gives
            // two fields: a and an empty one.
            record.append(field);
            if (i >= n) {
                endOfRecord = true;
            } else if (text.at(i) == QLatin1Char(',')) {
                ++i;
            } else if (text.at(i) == QLatin1Char('\n')) {
                ++i;
                ++line;
                endOfRecord = true;
            } else if (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
                i += 2;
                ++line;
                endOfRecord = true;
            } else {
                fail(Tr("A carriage return stands alone inside a field."), line);
                return table;
            }
        }
        table.records.append(record);
        table.lines.append(recordLine);
    }
    return table;
}

} // namespace history::csv
