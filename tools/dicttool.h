// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The commands of augurdex-dict, the tool that makes dictionary, catalogue and update files from
// text, prints them back as text and merges update files. main.cpp only hands the command line to run().

#include "merge/folderlock.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <stdexcept>

class QTextStream;

namespace dicttool {

// Bad input or a failed write. message() reads "<file>:<line>: <reason>", or "<file>: <reason>"
// when no line is concerned.
class ToolError : public std::runtime_error {
public:
    ToolError(const QString &file, int line, const QString &reason);
    const QString &file() const { return m_file; }
    int line() const { return m_line; }
    const QString &reason() const { return m_reason; }
    QString message() const;

private:
    QString m_file;
    int m_line = 0;
    QString m_reason;
};

// Text fields escape a backslash, tab, line feed, carriage return and NUL as \\, \t, \n, \r and \0;
// every other character stands as it is.
QString escapeField(QStringView value);
// The reverse of escapeField; throws ToolError naming file and line for an unknown escape or a
// backslash that ends the field.
QString unescapeField(QStringView text, const QString &file, int line);

// One dictionary text file: its display name and its entries (Key, Link) in file order.
struct DictionaryText {
    QString name;
    QString sourceFile;
    QVector<QPair<QString, QString>> entries;
};

// Reads "<Display Name>.txt": lines "Key<TAB>Link", '#' comments and blank lines ignored; a first
// line "# name: X" gives the display name instead of the file name.
DictionaryText readDictionaryText(const QString &path);

// A tab-separated file of rows whose first line names the fields.
struct RowsTable {
    QStringList fields;
    QVector<QStringList> rows;
};

// Reads a rows file whose header holds at least names, Key and Link (any letter case, any
// order, further fields allowed). Blank lines are skipped.
RowsTable readRowsFile(const QString &path);

// The dictionaries of a source folder in catalogue order: as listed in its order.txt, the
// unlisted ones after them alphabetically; without order.txt all alphabetically.
QVector<DictionaryText> readSourceFolder(const QString &sourceDir);

// One line of a definition's text and where it stands.
struct DefinitionLine {
    int number = 0;
    QString text;
};

// One entry of a definitions file: "@ Key", then its paragraphs (blank lines part them).
struct Definition {
    QString key;
    int line = 0;
    QVector<QVector<DefinitionLine>> paragraphs;
};

// A definitions file "<Name>.txt": the texts of the entries of the dictionary made from the
// source file of the same name.
struct DefinitionsText {
    QString sourceFile;
    QVector<Definition> entries;
};

// Reads a definitions file: '#' comment lines; "@ Key" starts an entry, the lines up to the next
// one are its plain text. Text before the first entry, an entry without text, a key given twice,
// a control character and a malformed cross-reference ("[[Key]]" or "[[Key|words shown]]") are
// errors naming the line.
DefinitionsText readDefinitionsText(const QString &path);

// The part of a page's file name made from `text`: ASCII letters and digits in lower case, accents
// dropped, every other run of characters one hyphen; "entry" when nothing is left.
QString PageSlug(const QString &text);

// Writes the catalogue, one file per dictionary and the empty template into programDir (made
// when absent). Every input is read and checked before anything is written; each file is
// written beside its target under a temporary name and renamed over it at the end.
//
// With `definitionsDir`, also writes one page per defined key into programDir/pages/entries
// (replaced whole), "entries/<dictionary>/<key>.html", and that address becomes the row's Link;
// the row's own Link becomes the page's "Read more". Every definitions file must match a
// dictionary's source file by name, every key must be the dictionary's and every cross-reference
// must name a key of some dictionary (its own first, then the others in catalogue order).
void buildProgramFolder(const QString &sourceDir, const QString &programDir,
                        const QString &definitionsDir = QString());

// The least number of words of an entry page's text.
inline constexpr int kMinDefinitionWords = 40;

// Checks every row of the program folder's dictionaries whose Link is a page address: the page
// resolves inside programDir/pages, its title names the key, its text has at least
// kMinDefinitionWords words and each of its links leads to a page that exists or to the web. With
// `everyKey`, a row whose Link is no page address is an error too. Prints one line per error on
// `err` and a summary on `out`; returns 0 when nothing was wrong, else 1.
int checkPages(const QString &programDir, bool everyKey, QTextStream &out, QTextStream &err);

// Writes the rows of a rows file into a dictionary-format file (table data with the header's
// fields, every value stored as text).
void packRows(const QString &rowsFile, const QString &outFile);

// Converts the Jet (Access .mdb) dictionary files of a program folder of the first releases into
// the program's own files in programDir (see store::ConvertJetFolder) and says what it did.
void convertFolder(const QString &sourceDir, const QString &programDir, QTextStream &out);

// Prints a dictionary, catalogue, template or update file as tab-separated text: a header line of
// its field names, then its rows in record-set order; a null prints as an empty field. Jet files
// print too.
void dumpFile(const QString &file, QTextStream &out);

// The exit status of merge when some rows of the update file were refused.
inline constexpr int kRowsRefused = 3;

// Merges an update file into the dictionaries of programDir as the program's File, Update does
// (update::MergeUpdateFile) and prints its report to `out`. Returns 0 when no row was refused,
// kRowsRefused when some were, and 1, with the reason on `err`, when the update file or the folder
// cannot be read, or when another merge held the folder for all of `lockWait` (said on `err` when
// the wait begins).
int mergeUpdate(const QString &updateFile, const QString &programDir, QTextStream &out, QTextStream &err,
                std::chrono::milliseconds lockWait = update::kLockWait);

// The tool's name and version, then the database engine's, a line each.
QString versionText();

// Runs one command line (without the program name). Returns the exit status: 0 on success, 1 when
// the command failed, 2 for a usage error, kRowsRefused when merge refused rows.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace dicttool
