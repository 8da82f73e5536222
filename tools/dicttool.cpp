// SPDX-License-Identifier: GPL-3.0-or-later
#include "dicttool.h"

#include "merge/merge.h"
#include "session/pageaddress.h"
#include "store/jetconvert.h"
#include "store/store.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace dicttool {

namespace {

// Skipped as a dictionary when the source folder is listed, and read separately for the catalogue
// order.
const QString kOrderFile = QStringLiteral("order.txt");

// One physical line of a text file, numbered from 1, so error messages point at the line an editor
// shows; comment and blank lines keep their numbers too.
struct TextLine {
    int number = 0;
    QString text;
};

// Reads a UTF-8 text file as numbered lines (LF or CRLF, an optional byte-order mark).
QVector<TextLine> readTextLines(const QString &path) {
    QFile file(path);
    // Checked before opening so that a missing path, or a folder, gets its own message rather than
    // an open error.
    if (!QFileInfo(path).isFile())
        throw ToolError(path, 0, QStringLiteral("the file does not exist"));
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError(path, 0, QStringLiteral("the file cannot be read: %1").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll() does not throw, so a read failure partway through only shows in error().
    if (file.error() != QFileDevice::NoError)
        throw ToolError(path, 0, QStringLiteral("the file cannot be read: %1").arg(file.errorString()));
    // Only a byte-order mark at the very start of the file is dropped.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    // Split on LF alone: "a\nb\n" gives "a", "b" and a trailing empty piece, and an empty file
    // gives one empty piece, which leaves no lines at all.
    const QList<QByteArray> rawLines = bytes.split('\n');
    QVector<TextLine> lines;
    lines.reserve(rawLines.size());
    for (int i = 0; i < rawLines.size(); ++i) {
        QByteArray raw = rawLines.at(i);
        // The piece after a final line feed is not a line.
        if (i == rawLines.size() - 1 && raw.isEmpty())
            break;
        // Drops the CR of a CRLF ending; a CR elsewhere in the line stays and reaches the caller
        // as text.
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Only the file's first bytes can be a byte-order mark (removed above): a U+FEFF that
        // starts a line is a character of its first field, kept like any other.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(raw);
        if (decoder.hasError())
            throw ToolError(path, i + 1, QStringLiteral("the line is not valid UTF-8 text"));
        // A NUL byte is valid UTF-8, but fields that need one must spell it \0, which
        // unescapeField turns back into the character.
        if (text.contains(QChar(0)))
            throw ToolError(path, i + 1,
                            QStringLiteral("the line holds a NUL character (write \\0 for one)"));
        lines.append(TextLine{i + 1, std::move(text)});
    }
    return lines;
}

// Leading spaces are ignored, so "   # note" is a comment too; callers that need '#' in the first
// column test for it themselves.
bool isCommentOrBlank(const QString &line) {
    const QString trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

// A display name becomes a file name in the program folder, so it must be a harmless one.
void checkDictionaryName(const QString &name, const QString &file, int line) {
    // DictionaryNameProblem returns a reason, or an empty string when the name is acceptable. A
    // line of 0 makes the message name only the file.
    if (const QString problem = store::DictionaryNameProblem(name); !problem.isEmpty()) {
        throw ToolError(
            file, line,
            QStringLiteral("\"%1\" cannot name a dictionary: %2").arg(store::Printable(name), problem));
    }
}

// A dictionary-format file being written under a temporary name beside its target. Removed
// unless committed.
class PendingFile {
public:
    // Every check that can fail is done here, so a build can refuse all its targets before it
    // writes any of them.
    explicit PendingFile(const QString &target)
        : m_target(target) {
        const QFileInfo info(target);
        const QString dir = info.absolutePath();
        if (!QFileInfo(dir).isDir())
            throw ToolError(target, 0, QStringLiteral("the folder %1 does not exist").arg(dir));
        // A folder or other non-file of the target's name could not be replaced by a rename.
        if (info.exists() && !info.isFile())
            throw ToolError(target, 0, QStringLiteral("cannot be replaced: it is not a file"));
        // A hidden name beside the target, such as ".tarot.dll.tmp-0a1b2c3d", with eight random
        // hex digits; it is drawn again while a file of that name exists.
        do {
            m_temp = dir + QStringLiteral("/.") + info.fileName() +
                     QStringLiteral(".tmp-%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                   QLatin1Char('0'));
        } while (QFileInfo::exists(m_temp));
    }
    // Runs on normal scope exit and while an exception unwinds alike, so a failed build or pack
    // leaves neither the temporary file nor the "-journal" file beside it.
    ~PendingFile() {
        if (!m_committed) {
            QFile::remove(m_temp);
            QFile::remove(m_temp + QStringLiteral("-journal"));
        }
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    const QString &target() const { return m_target; }

    // Each row needs at least fields.size() values, in the same order as fields. All rows go into
    // one transaction.
    void write(const QStringList &fields, const QVector<QStringList> &rows) {
        try {
            store::Connection connection = store::CreateDictionary(m_temp, fields);
            store::Recordset records = store::OpenRecords(connection);
            connection.beginTransaction();
            for (const QStringList &row : rows) {
                records.AddNew();
                for (int c = 0; c < fields.size(); ++c)
                    records.setField(fields.at(c), row.at(c));
                records.Update();
            }
            connection.commit();
        } catch (const store::StoreError &error) {
            throw ToolError(m_target, 0, QStringLiteral("cannot be written: %1").arg(error.reason()));
        }
    }

    // Called only after write() has succeeded. m_committed is set only once the rename has worked,
    // so a failed commit still removes the temporary file.
    void commit() {
        // rename() replaces the target in one step: readers see the old file or the new one.
        if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) !=
            0) {
            throw ToolError(
                m_target, 0,
                QStringLiteral("cannot be replaced: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        m_committed = true;
    }

private:
    QString m_target;
    QString m_temp;
    bool m_committed = false;
};

// The usage text. Its exit statuses are the values that run() and mergeUpdate() return.
QString generalHelp() {
    return QStringLiteral(
        "Usage: augurdex-dict COMMAND [ARGUMENTS]\n"
        "\n"
        "Makes Augurdex dictionary files from text, prints them back as text and merges update files.\n"
        "\n"
        "Commands:\n"
        "  build [--definitions DIR] SOURCE_DIR PROGRAM_DIR\n"
        "                                  make a program folder's catalogue, dictionaries, template\n"
        "                                  and the entry pages of the texts in DIR\n"
        "  check [--every-key] PROGRAM_DIR check the entry pages that a program folder's rows name\n"
        "  pack ROWS_FILE OUT_FILE         pack tab-separated rows into an update (or dictionary) file\n"
        "  merge [--wait SECONDS] UPDATE_FILE PROGRAM_DIR\n"
        "                                  merge an update file into a program folder's dictionaries\n"
        "  dump FILE                       print a dictionary, catalogue or update file as text\n"
        "  convert SOURCE_DIR PROGRAM_DIR  convert a program folder's Jet (.mdb) files to this format\n"
        "  key                             print the key for opening the files with the sqlcipher shell\n"
        "  help [COMMAND]                  show this help or a command's help\n"
        "  --version                       print the tool's version and its database engine's\n"
        "\n"
        "Text is UTF-8. Inside a field, \\t, \\n, \\r, \\0 and \\\\ stand for a tab, a line feed,\n"
        "a carriage return, a NUL character and a backslash; any other backslash is an error.\n"
        "Run 'augurdex-dict COMMAND --help' for a command's details and an example.\n"
        "Exit status: 0 on success, 1 when the command failed, 2 for a wrong command line;\n"
        "merge: 3 when some rows of the update file were refused.\n");
}

// Returns an empty string for any name it does not know, which run() uses to tell known commands
// from unknown ones. "help" and "--version" are absent, so "help help" is refused as unknown.
QString commandHelp(const QString &command) {
    if (command == QLatin1String("build")) {
        return QStringLiteral(
            "Usage: augurdex-dict build [--definitions DIR] SOURCE_DIR PROGRAM_DIR\n"
            "\n"
            "Makes the dictionary files of a program folder from a folder of text files:\n"
            "  divination.dll  the catalogue (fields names, Database), one row per dictionary\n"
            "  <name>.dll      one file per dictionary, the name in lower case (fields names, Key, Link)\n"
            "  clone.dll       the empty template (fields names, Key, Link)\n"
            "Existing files of those names are replaced; other files are left alone.\n"
            "\n"
            "SOURCE_DIR holds one UTF-8 file \"<Display Name>.txt\" per dictionary. Each line is\n"
            "  Key<TAB>Link\n"
            "Blank lines and lines starting with # are ignored. The display name is the file name\n"
            "without .txt, unless the first line reads\n"
            "  # name: Display Name\n"
            "The catalogue lists the dictionaries in the order of SOURCE_DIR/order.txt (one display\n"
            "name per line), those it does not list after them alphabetically; without order.txt\n"
            "all alphabetically.\n"
            "\n"
            "A Link may name a page of the program's pages folder instead of a web address: a\n"
            "relative address without a scheme, ending in .html, such as\n"
            "  entries/tarot/the-fool.html\n"
            "read against the pages folder wherever the program is installed. Such an address may\n"
            "not leave the folder: no \"..\" or \".\" part (encoded either), no absolute path, no\n"
            "backslash, query or control character, at most 1024 characters.\n"
            "\n"
            "With --definitions DIR, DIR holds the entries' own texts, one UTF-8 file per dictionary,\n"
            "named as its file in SOURCE_DIR:\n"
            "  # a comment\n"
            "  @ The Fool\n"
            "  The first card of the [[Major Arcana]], numbered zero ...\n"
            "  (a blank line starts a new paragraph)\n"
            "\"@ Key\" starts an entry, the key as written in the dictionary; the lines up to the next\n"
            "\"@ \" are plain text. [[Key]] or [[Key|words shown]] links to another entry: in the same\n"
            "dictionary first, then in the others in catalogue order. Each defined key gets the page\n"
            "PROGRAM_DIR/pages/entries/<dictionary>/<key>.html, which becomes its row's Link; the\n"
            "row's own web address becomes the page's \"Read more\" link. The entries folder is\n"
            "replaced whole. Keys without a text keep their Link.\n"
            "\n"
            "Every file is checked before anything is written; an error names the file and line.\n"
            "\n"
            "Example:\n"
            "  augurdex-dict build --definitions data/definitions data/dictionaries build/program\n");
    }
    if (command == QLatin1String("check")) {
        return QStringLiteral(
            "Usage: augurdex-dict check [--every-key] PROGRAM_DIR\n"
            "\n"
            "Checks every row of the program folder's dictionaries whose Link names a page of\n"
            "PROGRAM_DIR/pages: the page is there and inside the folder, its title is the key, its\n"
            "text has at least 40 words, and each of its links leads to a page that is there or to\n"
            "an http or https address. With --every-key, a row whose Link is a web address is an\n"
            "error too. Each error is a line on standard error; the exit status is 1 when there was\n"
            "one.\n"
            "\n"
            "Example:\n"
            "  augurdex-dict check --every-key build/program\n");
    }
    if (command == QLatin1String("pack")) {
        return QStringLiteral(
            "Usage: augurdex-dict pack ROWS_FILE OUT_FILE\n"
            "\n"
            "Packs a UTF-8, tab-separated file of rows into OUT_FILE (replaced when it exists).\n"
            "The first line names the fields and must include names, Key and Link; further fields\n"
            "are allowed and kept. Every line must have as many fields as the first one; blank\n"
            "lines are skipped. The names field holds the dictionary each row belongs to.\n"
            "Inside a field, \\t, \\n, \\r, \\0 and \\\\ stand for a tab, a line feed, a carriage\n"
            "return, a NUL character and a backslash. Any other backslash sequence, or a backslash\n"
            "that ends a field, is an error naming the line, and nothing is written.\n"
            "The output of 'augurdex-dict dump' is valid input and packs into an equal file.\n"
            "\n"
            "Example (an update file adding one tarot entry):\n"
            "  printf 'names\\tKey\\tLink\\ntarot\\tMinchiate\\thttps://example.org/m\\n' > rows.tsv\n"
            "  augurdex-dict pack rows.tsv update.dll\n");
    }
    if (command == QLatin1String("merge")) {
        return QStringLiteral(
            "Usage: augurdex-dict merge [--wait SECONDS] UPDATE_FILE PROGRAM_DIR\n"
            "\n"
            "Merges an update file into the dictionaries of a program folder, as Augurdex's\n"
            "File, Update does. Each row goes to the dictionary its names field names (letter case\n"
            "ignored) unless a row with the same Link is already there. A name the catalogue does\n"
            "not list makes a new dictionary from the template clone.dll and enters it in the\n"
            "catalogue (at most 50 per update); a file of that name already in the folder is listed\n"
            "and merged into, never replaced. Rows that cannot be merged (an empty field, a name\n"
            "that cannot be a file name or holds invisible characters, a name that differs from\n"
            "another only in its Unicode normalisation, a dictionary file that cannot be read or\n"
            "written, or is a symbolic link) are refused; the others are merged. The update file\n"
            "is only read. A running Augurdex lists new dictionaries after a restart.\n"
            "\n"
            "One merge at a time: while another merge (this tool or Augurdex's File, Update) is\n"
            "writing the folder, merge says so on standard error and waits up to SECONDS (10\n"
            "unless given; 0 does not wait), then gives up with status 1, changing nothing.\n"
            "It keeps the lock file .augurdex-merge.lock in the folder while it runs.\n"
            "\n"
            "Prints a report: the rows in the update file, the rows added, the rows already in\n"
            "their dictionaries, each refused row with its row number, dictionary name and reason,\n"
            "and the dictionaries created or entered in the catalogue. Control characters in names\n"
            "and reasons print as \\r, \\n, \\t or \\x{...}.\n"
            "\n"
            "Exit status: 0 when no row was refused, 3 when some were, 1 when the update file or\n"
            "the program folder cannot be read or another merge kept the folder, 2 for a wrong\n"
            "command line.\n"
            "\n"
            "Example:\n"
            "  augurdex-dict pack rows.tsv update.dll\n"
            "  augurdex-dict merge update.dll build/program\n");
    }
    if (command == QLatin1String("dump")) {
        return QStringLiteral(
            "Usage: augurdex-dict dump FILE\n"
            "\n"
            "Prints any dictionary, catalogue, template or update file as tab-separated UTF-8 text\n"
            "(the program's own files and Jet files of the first releases alike):\n"
            "a first line with its field names, then one line per row in the order the program\n"
            "reads them. A null value prints as an empty field; tabs, line feeds, carriage returns,\n"
            "NUL characters and backslashes inside values print as \\t, \\n, \\r, \\0 and \\\\,\n"
            "so that 'augurdex-dict pack' reads the output back into an equal file.\n"
            "\n"
            "Example:\n"
            "  augurdex-dict dump build/program/tarot.dll | head\n");
    }
    if (command == QLatin1String("convert")) {
        return QStringLiteral(
            "Usage: augurdex-dict convert SOURCE_DIR PROGRAM_DIR\n"
            "\n"
            "Converts the dictionary files of a program folder of the first releases, which are\n"
            "Jet (Microsoft Access .mdb) databases whatever their names say, into this program's\n"
            "own files: every Jet file \"*.dll\" in SOURCE_DIR (the catalogue divination.dll, the\n"
            "dictionaries and the template clone.dll) becomes a file of the same name, fields and\n"
            "rows in PROGRAM_DIR, made when absent. Other .dll files are not converted.\n"
            "\n"
            "Every converted file is read back and compared with its original, row by row, before\n"
            "any is put in place; the catalogue goes last. When anything fails, nothing changes.\n"
            "SOURCE_DIR is never changed, unless it is PROGRAM_DIR: then the originals are moved\n"
            "into its subfolder jet-originals.\n"
            "\n"
            "Jet 3 (Access 97) text is read in the code page its file names; set\n"
            "AUGURDEX_JET3_CODEPAGE (such as 936 or GBK) for files written elsewhere.\n"
            "\n"
            "Example:\n"
            "  augurdex-dict convert /media/old-install build/program\n");
    }
    if (command == QLatin1String("key")) {
        return QStringLiteral("Usage: augurdex-dict key\n"
                              "\n"
                              "Prints the statements that open a dictionary file in the sqlcipher shell.\n"
                              "\n"
                              "Example:\n"
                              "  sqlcipher build/program/tarot.dll\n"
                              "  sqlite> PRAGMA key = \"x'<the printed key>'\";\n"
                              "  sqlite> PRAGMA cipher_compatibility = 3;\n"
                              "  sqlite> PRAGMA cipher_page_size = 4096;\n"
                              "  sqlite> select * from data limit 5;\n");
    }
    return {};
}

// The merge's report, one fact a line. Names and reasons come from files that may hold any
// character, so they print through Printable and never start a line of their own.
QString mergeReport(const update::MergeResult &result, const QString &programDir) {
    QString text;
    QTextStream out(&text);
    out << "Update file: " << store::Printable(result.updateFile) << '\n';
    out << "Program folder: " << store::Printable(programDir) << '\n';
    out << "Rows in the update file: " << result.rows << '\n';
    out << "Rows added: " << result.added << '\n';
    out << "Rows already in their dictionaries: " << result.duplicates << '\n';
    out << "Rows refused: " << result.refused() << '\n';
    for (const update::Refusal &refusal : result.refusals) {
        out << "Refused row " << refusal.row << ", dictionary \"" << store::Printable(refusal.dictionary)
            << "\": " << store::Printable(refusal.reason) << '\n';
    }
    // The catalogue line appears only when the merge recorded an error opening it.
    if (!result.catalogueError.isEmpty())
        out << "Catalogue not opened: " << store::Printable(result.catalogueError) << '\n';
    for (const QString &name : result.dictionariesCreated)
        out << "Dictionary created: " << store::Printable(name) << '\n';
    for (const QString &name : result.dictionariesListed)
        out << "Dictionary listed: " << store::Printable(name) << '\n';
    out.flush();
    return text;
}

} // namespace

// Messages follow the "file:line: reason" form, for example ("tarot.txt", 3, "the key is empty")
// gives "tarot.txt:3: the key is empty". When line is 0 or less it becomes "file: reason", for
// faults of a whole file.
ToolError::ToolError(const QString &file, int line, const QString &reason)
    : std::runtime_error((line > 0 ? QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(reason)
                                   : QStringLiteral("%1: %2").arg(file, reason))
                             .toStdString())
    , m_file(file)
    , m_line(line)
    , m_reason(reason) {}

// The text is stored through toStdString() and read back with fromStdString(), which are both
// UTF-8 in Qt, so non-ASCII names survive the round trip.
QString ToolError::message() const {
    return QString::fromStdString(what());
}

// The inverse of unescapeField: a value holding a tab, then "b", then a backslash becomes "\tb\\"
// written out. Every result therefore splits on real tabs and lines into exactly its own fields.
QString escapeField(QStringView value) {
    QString out;
    out.reserve(value.size());
    // Other control characters pass through unchanged; only these five have an escape.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case 0:
            out += QLatin1String("\\0");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescapeField(QStringView text, const QString &file, int line) {
    // Fast path: a field without any backslash is returned as it stands.
    if (!text.contains(QLatin1Char('\\')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A lone backslash at the end of a field could only be half of an escape, so it is refused
        // rather than kept.
        if (i + 1 == text.size())
            throw ToolError(file, line,
                            QStringLiteral("a backslash ends the field (write \\\\ for a backslash)"));
        // The pre-increment consumes the escape's second character, so the loop resumes just after
        // it.
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case '\\':
            out += QLatin1Char('\\');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '0':
            out += QChar(0);
            break;
        default: {
            // The character after the backslash, whole even beyond the BMP, shown harmlessly.
            const qsizetype length = next.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            throw ToolError(file, line,
                            QStringLiteral("unknown escape \\%1 (write \\\\ for a backslash)")
                                .arg(store::Printable(text.mid(i, length))));
        }
        }
    }
    return out;
}

// Reads one "<Display Name>.txt" source file into its display name and entries, in file order.
// Keys and links are stored untrimmed and may repeat.
DictionaryText readDictionaryText(const QString &path) {
    DictionaryText dictionary;
    dictionary.sourceFile = path;
    QString name = QFileInfo(path).fileName();
    // The default name is the file name without ".txt", in any letter case.
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name.chop(4);
    int nameLine = 0;

    static const QRegularExpression header(QStringLiteral("^#\\s*name\\s*:(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QVector<TextLine> lines = readTextLines(path);
    for (const TextLine &line : lines) {
        // A "# name:" header counts only on the physical first line. Anywhere else it is an
        // ordinary comment.
        if (line.number == 1) {
            const QRegularExpressionMatch match = header.match(line.text);
            if (match.hasMatch()) {
                name = match.captured(1).trimmed();
                nameLine = 1;
                continue;
            }
        }
        if (isCommentOrBlank(line.text))
            continue;
        // Exactly one tab per line, so a key or link that holds a tab must write it as \t.
        const QList<QStringView> parts = QStringView(line.text).split(QLatin1Char('\t'));
        if (parts.size() != 2) {
            throw ToolError(
                path, line.number,
                QStringLiteral("expected Key<TAB>Link (2 fields), found %1 field(s)").arg(parts.size()));
        }
        QString key = unescapeField(parts.at(0), path, line.number);
        QString link = unescapeField(parts.at(1), path, line.number);
        // The emptiness checks look at trimmed text, but the key and link are stored exactly as
        // written, spaces included.
        if (key.trimmed().isEmpty())
            throw ToolError(path, line.number, QStringLiteral("the key is empty"));
        if (link.trimmed().isEmpty())
            throw ToolError(path, line.number, QStringLiteral("the link of \"%1\" is empty").arg(key));
        dictionary.entries.append({std::move(key), std::move(link)});
    }
    // Checked after every line has been read, so a line error is reported before a problem with
    // the name.
    checkDictionaryName(name, path, nameLine);
    dictionary.name = name;
    return dictionary;
}

// Reads a pack input: a header of field names, then rows of exactly as many tab-separated,
// unescaped fields. This gives each row the shape PendingFile::write needs.
RowsTable readRowsFile(const QString &path) {
    const QVector<TextLine> lines = readTextLines(path);
    const QString expected = QStringLiteral("the first line must name the fields, tab-separated, among them "
                                            "names, Key and Link");
    // The header is the physical first line. A blank or missing first line is an error, not
    // something skipped over.
    if (lines.isEmpty() || lines.first().text.trimmed().isEmpty())
        throw ToolError(path, 1, QStringLiteral("missing header: %1").arg(expected));

    RowsTable table;
    table.fields = lines.first().text.split(QLatin1Char('\t'));
    QSet<QString> seen;
    for (const QString &field : std::as_const(table.fields)) {
        if (field.trimmed().isEmpty())
            throw ToolError(path, 1, QStringLiteral("the header has an empty field name"));
        // Field names are not unescaped, so a backslash, or spaces around a name, are refused
        // rather than stored literally.
        if (field != field.trimmed() || field.contains(QLatin1Char('\\')))
            throw ToolError(path, 1, QStringLiteral("the field name \"%1\" is not a plain name").arg(field));
        // Names are compared in lower case, so "key" and "Key" in one header count as a clash; the
        // stored field keeps the spelling as written.
        if (seen.contains(field.toLower()))
            throw ToolError(path, 1, QStringLiteral("the field \"%1\" is named twice").arg(field));
        seen.insert(field.toLower());
    }
    QStringList missing;
    // The required fields are matched in any letter case, like the duplicates above.
    for (const char *required : {"names", "Key", "Link"}) {
        if (!seen.contains(QString::fromLatin1(required).toLower()))
            missing << QString::fromLatin1(required);
    }
    if (!missing.isEmpty()) {
        throw ToolError(path, 1,
                        QStringLiteral("missing header: no field %1; %2")
                            .arg(missing.join(QLatin1String(", ")), expected));
    }

    const int columns = int(table.fields.size());
    for (int i = 1; i < lines.size(); ++i) {
        const TextLine &line = lines.at(i);
        // Only truly empty lines are skipped. A line of spaces, or one starting with '#', is a row
        // and must have the full field count.
        if (line.text.isEmpty())
            continue;
        const QList<QStringView> parts = QStringView(line.text).split(QLatin1Char('\t'));
        if (parts.size() != columns) {
            throw ToolError(path, line.number,
                            QStringLiteral("expected %1 tab-separated fields as in the header, found %2")
                                .arg(columns)
                                .arg(parts.size()));
        }
        QStringList row;
        row.reserve(columns);
        for (const QStringView part : parts)
            row << unescapeField(part, path, line.number);
        table.rows.append(std::move(row));
    }
    return table;
}

QVector<DictionaryText> readSourceFolder(const QString &sourceDir) {
    const QDir dir(sourceDir);
    if (!QFileInfo(sourceDir).isDir())
        throw ToolError(sourceDir, 0, QStringLiteral("the folder does not exist"));

    QVector<DictionaryText> dictionaries;
    QHash<QString, QString> fileOfName; // lower-case name -> source file
    const QFileInfoList files =
        dir.entryInfoList(QStringList{QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        if (info.fileName().compare(kOrderFile, Qt::CaseInsensitive) == 0)
            continue;
        DictionaryText dictionary = readDictionaryText(info.filePath());
        const QString lower = dictionary.name.toLower();
        // Names are compared in lower case because the dictionary's file name comes from the
        // lower-case name, so "Tarot" and "TAROT" would write the same file.
        if (fileOfName.contains(lower)) {
            throw ToolError(
                info.filePath(), 0,
                QStringLiteral("the dictionary \"%1\" is also made by %2; both would be written to %3")
                    .arg(dictionary.name, fileOfName.value(lower), store::DictionaryFileName(lower)));
        }
        fileOfName.insert(lower, info.filePath());
        dictionaries.append(std::move(dictionary));
    }
    if (dictionaries.isEmpty())
        throw ToolError(sourceDir, 0, QStringLiteral("the folder holds no dictionary text files (*.txt)"));

    // A stable sort, so names the collator ranks as equal keep the file-name order from the
    // listing.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(dictionaries.begin(), dictionaries.end(),
                     [&](const DictionaryText &a, const DictionaryText &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });

    const QString orderPath = dir.filePath(kOrderFile);
    if (!QFileInfo::exists(orderPath))
        return dictionaries;

    QVector<DictionaryText> ordered;
    QSet<QString> listed;
    // For example, with dictionaries Runes, Tarot and Zodiac and an order.txt listing only
    // "tarot", the result is Tarot, Runes, Zodiac. Names match in any letter case; a name listed
    // twice, or one no dictionary has, is an error.
    for (const TextLine &line : readTextLines(orderPath)) {
        if (isCommentOrBlank(line.text))
            continue;
        const QString name = line.text.trimmed();
        const QString lower = name.toLower();
        if (listed.contains(lower))
            throw ToolError(orderPath, line.number, QStringLiteral("\"%1\" is listed twice").arg(name));
        const auto found = std::find_if(dictionaries.begin(), dictionaries.end(),
                                        [&](const DictionaryText &d) { return d.name.toLower() == lower; });
        if (found == dictionaries.end())
            throw ToolError(orderPath, line.number,
                            QStringLiteral("no dictionary is named \"%1\"").arg(name));
        listed.insert(lower);
        ordered.append(*found);
    }
    for (const DictionaryText &dictionary : std::as_const(dictionaries)) {
        if (!listed.contains(dictionary.name.toLower()))
            ordered.append(dictionary);
    }
    return ordered;
}

// Parses a definitions file into entries, each a key and its paragraphs, where a paragraph is a
// run of non-blank lines. Every entry must end up with text, and every [[...]] must be well
// formed.
DefinitionsText readDefinitionsText(const QString &path) {
    DefinitionsText text;
    text.sourceFile = path;
    QHash<QString, int> lineOfKey;
    bool paragraphOpen = false;
    for (const TextLine &line : readTextLines(path)) {
        // Here only a '#' in the very first column makes a comment. An indented '#' is text.
        if (line.text.startsWith(QLatin1Char('#')))
            continue;
        if (line.text.startsWith(QLatin1Char('@'))) {
            const QString key = line.text.mid(1).trimmed();
            // "@Key" without the space, or an "@ " with nothing after it, is refused.
            if (!line.text.startsWith(QLatin1String("@ ")) || key.isEmpty())
                throw ToolError(path, line.number, QStringLiteral("an entry starts with \"@ Key\""));
            // Before a new entry starts, the previous entry must have received text. The last
            // entry is checked after the loop.
            if (!text.entries.isEmpty() && text.entries.last().paragraphs.isEmpty()) {
                throw ToolError(path, text.entries.last().line,
                                QStringLiteral("\"%1\" has no text").arg(text.entries.last().key));
            }
            // lineOfKey holds 1-based line numbers, so the 0 that value() returns for an absent
            // key can only mean "not defined yet".
            if (const int first = lineOfKey.value(key); first > 0) {
                throw ToolError(
                    path, line.number,
                    QStringLiteral("\"%1\" is defined twice (first on line %2)").arg(key).arg(first));
            }
            lineOfKey.insert(key, line.number);
            text.entries.append(Definition{key, line.number, {}});
            paragraphOpen = false;
            continue;
        }
        const QString trimmed = line.text.trimmed();
        // A blank line closes the current paragraph; the next text line starts a new one.
        if (trimmed.isEmpty()) {
            paragraphOpen = false;
            continue;
        }
        if (text.entries.isEmpty())
            throw ToolError(path, line.number, QStringLiteral("text before the first entry (\"@ Key\")"));
        // Tabs are allowed; other control characters are not, and neither are U+2028 and U+2029,
        // which would break lines inside the page. A lone CR left by readTextLines also counts as
        // a control.
        for (const QChar c : trimmed) {
            if (c != QLatin1Char('\t') &&
                (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029)))
                throw ToolError(path, line.number, QStringLiteral("the line holds a control character"));
        }
        // A reference here is [[key]] or [[key|words]], with no bracket or pipe inside either
        // part. Capture 3 holds the shown words.
        static const QRegularExpression reference(
            QStringLiteral("\\[\\[([^\\[\\]|]*)(\\|([^\\[\\]|]*))?\\]\\]"));
        QString rest = trimmed;
        for (auto it = reference.globalMatch(trimmed); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.captured(1).trimmed().isEmpty() ||
                (match.hasCaptured(2) && match.captured(3).trimmed().isEmpty()))
                throw ToolError(path, line.number,
                                QStringLiteral("the cross-reference %1 names no key or shows no words")
                                    .arg(match.captured(0)));
        }
        // Any "[[" or "]]" still left after the valid references are removed was malformed. For
        // example "[[a|b|c]]" fails to match as a whole and leaves its "[[" behind.
        rest.replace(reference, QString());
        if (rest.contains(QLatin1String("[[")) || rest.contains(QLatin1String("]]")))
            throw ToolError(path, line.number,
                            QStringLiteral("a cross-reference is written [[Key]] or [[Key|words shown]]"));
        Definition &entry = text.entries.last();
        if (!paragraphOpen)
            entry.paragraphs.append(QVector<DefinitionLine>());
        // Lines are stored trimmed; planEntryPages joins each paragraph's lines with single
        // spaces.
        entry.paragraphs.last().append(DefinitionLine{line.number, trimmed});
        paragraphOpen = true;
    }
    if (!text.entries.isEmpty() && text.entries.last().paragraphs.isEmpty()) {
        throw ToolError(path, text.entries.last().line,
                        QStringLiteral("\"%1\" has no text").arg(text.entries.last().key));
    }
    return text;
}

// Maps text to an ASCII file-name part: compatibility decomposition, accents dropped, lower case,
// and any run of other characters as one hyphen. For example "Café Noir!" becomes "cafe-noir" and
// "The Fool" becomes "the-fool".
QString PageSlug(const QString &text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString slug;
    bool hyphen = false;
    for (const QChar c : decomposed) {
        if (c.isMark())
            continue;
        const char16_t u = c.toLower().unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            // A hyphen is written only between two kept characters, so characters at the start or
            // end never produce one.
            if (hyphen && !slug.isEmpty())
                slug += QLatin1Char('-');
            hyphen = false;
            slug += QChar(u);
        } else {
            hyphen = true;
        }
    }
    // Long keys make file names too long for some file systems.
    slug.truncate(80);
    // The cut at 80 may land just after a hyphen, so trailing hyphens are dropped afterwards.
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    // Text with no ASCII letter or digit left after decomposition, such as a key in a script
    // without Latin letters, becomes "entry".
    return slug.isEmpty() ? QStringLiteral("entry") : slug;
}

namespace {

// A name unique among `taken`, which it joins: `slug`, else `slug-2`, `slug-3`, ...
QString uniqueSlug(const QString &slug, QSet<QString> &taken) {
    // For example, with "entry" already taken, a second "entry" becomes "entry-2" and a third
    // "entry-3".
    QString candidate = slug;
    for (int n = 2; taken.contains(candidate); ++n)
        candidate = slug + QLatin1Char('-') + QString::number(n);
    taken.insert(candidate);
    return candidate;
}

bool isWebLink(const QString &link) {
    // Counts as a web link only when it parses strictly, has a host, and its scheme is http or
    // https. Relative page addresses and schemes such as mailto: do not.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// The first part of every page address and the folder name under pages. PendingPages cuts exactly
// this many characters off each address.
const QString kEntriesFolder = QStringLiteral("entries");

// The entry pages of a build, planned from the texts before anything is written.
struct EntryPages {
    // Per dictionary: key -> page address ("entries/<dictionary>/<key>.html").
    QVector<QHash<QString, QString>> addressOf;
    // Page address -> page text.
    QVector<QPair<QString, QString>> pages;
};

// Where a cross-reference leads: the dictionary's index in catalogue order and the key as that
// dictionary spells it; a dictionary of -1 means nothing was found.
struct KeyLocation {
    int dictionary = -1;
    QString key;
};

// Checks every definitions file and plans all pages before anything is written. Each defined key
// gets an address, and each page's HTML is built with its cross-references resolved to pages or
// web addresses.
EntryPages planEntryPages(const QVector<DictionaryText> &dictionaries, const QString &definitionsDir) {
    if (!QFileInfo(definitionsDir).isDir())
        throw ToolError(definitionsDir, 0, QStringLiteral("the definitions folder does not exist"));

    EntryPages plan;
    plan.addressOf.resize(dictionaries.size());
    // Each dictionary's keys as written, and by lower case, for the cross-references.
    QVector<QHash<QString, QString>> linkOf(dictionaries.size());
    QVector<QHash<QString, QString>> keyOfLower(dictionaries.size());
    QHash<QString, int> dictionaryOfFile;
    for (int d = 0; d < dictionaries.size(); ++d) {
        for (const auto &[key, link] : dictionaries.at(d).entries) {
            // With a key repeated in a source file, the first row's link is the one used, and for
            // each lower-case spelling the first key is kept.
            if (!linkOf[d].contains(key))
                linkOf[d].insert(key, link);
            if (!keyOfLower[d].contains(key.toLower()))
                keyOfLower[d].insert(key.toLower(), key);
        }
        // A definitions file belongs to the dictionary whose source file has the same name, letter
        // case aside.
        dictionaryOfFile.insert(QFileInfo(dictionaries.at(d).sourceFile).fileName().toLower(), d);
    }

    // Read every file and give every defined key its page.
    QVector<QPair<int, DefinitionsText>> texts;
    QSet<QString> dictionarySlugs;
    QVector<QString> dictionarySlug(dictionaries.size());
    // Dictionary slugs are handed out in catalogue order, so of two names that slug alike the
    // later one gets "-2".
    for (int d = 0; d < dictionaries.size(); ++d)
        dictionarySlug[d] = uniqueSlug(PageSlug(dictionaries.at(d).name), dictionarySlugs);
    const QFileInfoList files =
        QDir(definitionsDir).entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        const int d = dictionaryOfFile.value(info.fileName().toLower(), -1);
        if (d < 0) {
            throw ToolError(info.filePath(), 0,
                            QStringLiteral("no dictionary is made from a source file of this name"));
        }
        DefinitionsText text = readDefinitionsText(info.filePath());
        QSet<QString> keySlugs;
        for (const Definition &entry : std::as_const(text.entries)) {
            // Definitions name keys exactly as written in the dictionary, letter case included.
            if (!linkOf.at(d).contains(entry.key)) {
                throw ToolError(info.filePath(), entry.line,
                                QStringLiteral("\"%1\" is no key of the dictionary %2")
                                    .arg(store::Printable(entry.key), dictionaries.at(d).name));
            }
            // Catches two definitions files that differ only in letter case and so map to the same
            // dictionary; a duplicate within one file is already refused by readDefinitionsText.
            if (plan.addressOf.at(d).contains(entry.key)) {
                throw ToolError(
                    info.filePath(), entry.line,
                    QStringLiteral("\"%1\" is defined in another file too").arg(store::Printable(entry.key)));
            }
            // For example, dictionary "Tarot" and key "The Fool" give
            // "entries/tarot/the-fool.html". Key slugs are made unique within each file.
            plan.addressOf[d].insert(entry.key, QStringLiteral("%1/%2/%3.html")
                                                    .arg(kEntriesFolder, dictionarySlug.at(d),
                                                         uniqueSlug(PageSlug(entry.key), keySlugs)));
        }
        texts.append({d, std::move(text)});
    }

    // A cross-reference's key: in its own dictionary first, then in the others in catalogue
    // order; the key as written before one that differs only in letter case.
    auto find = [&](int from, const QString &key) -> KeyLocation {
        QVector<int> order{from};
        for (int d = 0; d < dictionaries.size(); ++d) {
            if (d != from)
                order << d;
        }
        for (const int d : order) {
            if (linkOf.at(d).contains(key))
                return {d, key};
        }
        for (const int d : order) {
            if (const QString found = keyOfLower.at(d).value(key.toLower()); !found.isEmpty())
                return {d, found};
        }
        return {};
    };

    // Same shape as in readDefinitionsText but with a non-capturing group, so here capture 2 holds
    // the shown words.
    static const QRegularExpression reference(
        QStringLiteral("\\[\\[([^\\[\\]|]*)(?:\\|([^\\[\\]|]*))?\\]\\]"));
    for (const auto &[d, text] : std::as_const(texts)) {
        const DictionaryText &dictionary = dictionaries.at(d);
        for (const Definition &entry : text.entries) {
            const QString address = plan.addressOf.at(d).value(entry.key);
            QString body;
            for (const QVector<DefinitionLine> &paragraph : entry.paragraphs) {
                QString html;
                for (const DefinitionLine &line : paragraph) {
                    if (!html.isEmpty())
                        html += QLatin1Char(' ');
                    qsizetype at = 0;
                    for (auto it = reference.globalMatch(line.text); it.hasNext();) {
                        const QRegularExpressionMatch match = it.next();
                        // Text between references is HTML-escaped piece by piece, so only the <a>
                        // tags built here reach the page as markup.
                        html += line.text.mid(at, match.capturedStart() - at).toHtmlEscaped();
                        at = match.capturedEnd();
                        const QString target = match.captured(1).trimmed();
                        const QString words =
                            match.hasCaptured(2) ? match.captured(2).trimmed() : match.captured(1).trimmed();
                        const KeyLocation found = find(d, target);
                        // References were checked for form while reading. Only here, with every
                        // dictionary known, can a key that no dictionary holds be reported.
                        if (found.dictionary < 0) {
                            throw ToolError(text.sourceFile, line.number,
                                            QStringLiteral("the cross-reference names \"%1\", which no "
                                                           "dictionary holds")
                                                .arg(store::Printable(target)));
                        }
                        QString href;
                        if (const QString page = plan.addressOf.at(found.dictionary).value(found.key);
                            !page.isEmpty()) {
                            // Pages live in entries/<dictionary>/. A page in the same dictionary
                            // is linked by its file name; another dictionary's page
                            // "entries/runes/fehu.html" is linked as "../runes/fehu.html".
                            href = found.dictionary == d
                                       ? page.section(QLatin1Char('/'), -1)
                                       : QStringLiteral("../") + page.section(QLatin1Char('/'), 1);
                        } else if (const QString link = linkOf.at(found.dictionary).value(found.key);
                                   isWebLink(link)) {
                            // Not written yet: its article on the web stands in.
                            href = link;
                        }
                        // A key that has neither a page nor a web link shows its words as plain,
                        // unlinked text.
                        if (href.isEmpty())
                            html += words.toHtmlEscaped();
                        else
                            html += QStringLiteral("<a href=\"%1\">%2</a>")
                                        .arg(href.toHtmlEscaped(), words.toHtmlEscaped());
                    }
                    html += line.text.mid(at).toHtmlEscaped();
                }
                body += QStringLiteral("<p>%1</p>\n").arg(html);
            }
            const QString link = linkOf.at(d).value(entry.key);
            QString more;
            if (isWebLink(link)) {
                more = QStringLiteral("<p class=\"more\"><a href=\"%1\">Read more on %2</a></p>\n")
                           .arg(link.toHtmlEscaped(), QUrl(link).host().toHtmlEscaped());
            }
            // The escaped key is both the title and the heading, which is what pageProblems
            // compares with the key.
            const QString key = entry.key.toHtmlEscaped();
            plan.pages.append(
                {address,
                 QStringLiteral("<!DOCTYPE html>\n"
                                "<html lang=\"en\">\n"
                                "<head>\n"
                                "<meta charset=\"utf-8\">\n"
                                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                "<meta name=\"color-scheme\" content=\"light dark\">\n"
                                "<title>%1</title>\n"
                                "<link rel=\"stylesheet\" href=\"../../entry.css\">\n"
                                "</head>\n"
                                "<body>\n"
                                "<main>\n"
                                "<p class=\"dictionary\">%2</p>\n"
                                "<h1>%1</h1>\n"
                                "<div class=\"definition\">\n%3</div>\n"
                                "%4"
                                "</main>\n"
                                "<footer><p>This text was written for Augurdex.</p></footer>\n"
                                "</body>\n"
                                "</html>\n")
                     .arg(key, dictionary.name.toHtmlEscaped(), body, more)});
        }
    }
    return plan;
}

// Writes the planned pages into a new folder beside programDir/pages/entries, then puts it in
// the old one's place: the old folder goes whole, so pages of keys no longer defined go with it.
class PendingPages {
public:
    // The whole new folder is written here, so any failure happens before the live entries folder
    // is touched; the destructor then removes what was written.
    PendingPages(const QString &programDir, const EntryPages &plan)
        : m_pagesDir(QDir(programDir).filePath(QStringLiteral("pages"))) {
        m_target = QDir(m_pagesDir).filePath(kEntriesFolder);
        const QFileInfo target(m_target);
        // A symbolic link is refused even when it points to a folder, and so is any non-folder of
        // that name.
        if ((target.exists() || target.isSymLink()) && (!target.isDir() || target.isSymLink()))
            throw ToolError(m_target, 0, QStringLiteral("cannot be replaced: it is not a folder"));
        if (!QDir().mkpath(m_pagesDir))
            throw ToolError(m_pagesDir, 0, QStringLiteral("the folder cannot be made"));
        m_new = temporaryName(QStringLiteral(".entries-new-"));
        for (const auto &[address, html] : plan.pages) {
            // For example, "entries/tarot/the-fool.html" becomes pages/<new>/tarot/the-fool.html,
            // because the address loses its first kEntriesFolder.size() characters.
            const QString path = QDir(m_pagesDir).filePath(m_new + address.mid(kEntriesFolder.size()));
            if (!QDir().mkpath(QFileInfo(path).absolutePath()))
                throw ToolError(path, 0, QStringLiteral("the folder cannot be made"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0 || !file.flush())
                throw ToolError(path, 0, QStringLiteral("cannot be written: %1").arg(file.errorString()));
        }
        // Makes the new folder even when there are no pages, so commit() always has a folder to
        // rename and the entries folder ends up empty.
        QDir().mkpath(QDir(m_pagesDir).filePath(m_new));
    }
    ~PendingPages() {
        // m_new is cleared by a successful commit, so only an unused or half-written folder is
        // removed here.
        if (!m_new.isEmpty())
            QDir(QDir(m_pagesDir).filePath(m_new)).removeRecursively();
    }
    PendingPages(const PendingPages &) = delete;
    PendingPages &operator=(const PendingPages &) = delete;

    // Moves the live folder aside, renames the new one into its place, then deletes the old one.
    // If the second rename fails, it tries to move the old folder back before throwing.
    void commit() {
        QDir pages(m_pagesDir);
        QString old;
        if (QFileInfo::exists(m_target)) {
            old = temporaryName(QStringLiteral(".entries-old-"));
            if (!pages.rename(kEntriesFolder, old))
                throw ToolError(m_target, 0, QStringLiteral("cannot be replaced"));
        }
        if (!pages.rename(m_new, kEntriesFolder)) {
            if (!old.isEmpty())
                pages.rename(old, kEntriesFolder);
            throw ToolError(m_target, 0, QStringLiteral("cannot be replaced"));
        }
        m_new.clear();
        if (!old.isEmpty())
            QDir(pages.filePath(old)).removeRecursively();
    }

private:
    // Eight random hex digits after the prefix, drawn again while pages already holds that name.
    QString temporaryName(const QString &prefix) const {
        QString name;
        do {
            name = prefix +
                   QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        } while (QFileInfo::exists(QDir(m_pagesDir).filePath(name)));
        return name;
    }

    QString m_pagesDir;
    QString m_target;
    QString m_new;
};

} // namespace

// Reads and checks every source and definitions file first. It then writes each target under a
// temporary name and only then puts the pages and the files in place, with the catalogue last.
void buildProgramFolder(const QString &sourceDir, const QString &programDir, const QString &definitionsDir) {
    const QVector<DictionaryText> dictionaries = readSourceFolder(sourceDir);
    std::optional<EntryPages> plan;
    if (!definitionsDir.isEmpty())
        plan = planEntryPages(dictionaries, definitionsDir);
    // The program folder is made only after every input has passed its checks.
    if (!QDir().mkpath(programDir))
        throw ToolError(programDir, 0, QStringLiteral("the folder cannot be made"));

    const QStringList entryFields{QStringLiteral("names"), QStringLiteral("Key"), QStringLiteral("Link")};
    // Every target is checked before anything is written.
    std::vector<std::unique_ptr<PendingFile>> files;
    // The order is fixed: files[0..n-1] are the dictionaries in catalogue order, files[n] is the
    // template, and files.back() is the catalogue. Each constructor checks its target, so a bad
    // target throws before any write.
    for (const DictionaryText &dictionary : dictionaries)
        files.push_back(std::make_unique<PendingFile>(store::DictionaryPath(programDir, dictionary.name)));
    files.push_back(std::make_unique<PendingFile>(store::TemplatePath(programDir)));
    files.push_back(std::make_unique<PendingFile>(store::CataloguePath(programDir)));

    for (int i = 0; i < dictionaries.size(); ++i) {
        const DictionaryText &dictionary = dictionaries.at(i);
        // The names field of every row holds the lower-case dictionary name.
        const QString lower = dictionary.name.toLower();
        QVector<QStringList> rows;
        rows.reserve(dictionary.entries.size());
        for (const auto &[key, link] : dictionary.entries) {
            // A key that has a definition gets its page address as its Link; other keys keep the
            // link from the source file.
            const QString page = plan ? plan->addressOf.at(i).value(key) : QString();
            rows.append({lower, key, page.isEmpty() ? link : page});
        }
        files.at(i)->write(entryFields, rows);
    }
    // The template has the same fields as a dictionary but no rows.
    files.at(dictionaries.size())->write(entryFields, {});
    QVector<QStringList> catalogueRows;
    for (const DictionaryText &dictionary : dictionaries)
        catalogueRows.append({dictionary.name, store::DictionaryFileName(dictionary.name)});
    files.back()->write({QStringLiteral("names"), QStringLiteral("Database")}, catalogueRows);

    // The pages go first, so that no row ever names a page that is not there yet; the catalogue
    // goes last: it lists only dictionaries whose files are in place.
    std::optional<PendingPages> pages;
    if (plan)
        pages.emplace(programDir, *plan);
    if (pages)
        pages->commit();
    for (const auto &file : files)
        file->commit();
}

namespace {

// What is wrong with the entry page at `file` (inside `pagesRoot`, canonical) for `key`; empty
// when nothing is.
QStringList pageProblems(const QString &file, const QString &pagesRoot, const QString &key) {
    QFile page(file);
    if (!page.open(QIODevice::ReadOnly))
        return {QStringLiteral("the page cannot be read: %1").arg(page.errorString())};
    const QString html = QString::fromUtf8(page.readAll());
    QStringList problems;
    static const QRegularExpression titleTag(QStringLiteral("<title>(.*?)</title>"),
                                             QRegularExpression::DotMatchesEverythingOption);
    // A missing title captures an empty string, so it fails this comparison for any non-empty key.
    if (titleTag.match(html).captured(1).trimmed() != key.toHtmlEscaped())
        problems << QStringLiteral("the page's title is not the key");
    static const QRegularExpression definition(QStringLiteral("<div class=\"definition\">(.*?)</div>"),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Only the first definition block is counted, up to its first "</div>". Tags become spaces so
    // that words on either side of a tag stay apart.
    const QString words = definition.match(html).captured(1).replace(tag, QStringLiteral(" "));
    const qsizetype count =
        words.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
    if (count < kMinDefinitionWords)
        problems
            << QStringLiteral("the text has %1 word(s), fewer than %2").arg(count).arg(kMinDefinitionWords);
    // Matches every href, including the stylesheet link of generated pages, so the style sheet
    // those pages name must exist under pages as well.
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    const QDir here = QFileInfo(file).dir();
    for (auto it = href.globalMatch(html); it.hasNext();) {
        QString target = it.next().captured(1);
        // Entities are decoded with &amp; last, so that "&amp;lt;" becomes "&lt;" and not "<".
        target.replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        // Web addresses are accepted as they are; they are not fetched.
        if (isWebLink(target))
            continue;
        // The fragment is dropped and the rest percent-decoded before the path is resolved against
        // the page's own folder.
        const QString path = QUrl::fromPercentEncoding(target.section(QLatin1Char('#'), 0, 0).toUtf8());
        const QString resolved = QFileInfo(here.filePath(path)).canonicalFilePath();
        // canonicalFilePath() is empty for a path that does not exist, and it resolves ".." and
        // symbolic links, so the prefix test sees where the link really ends up. A target with a
        // scheme, or only a fragment, counts as leading to no page.
        if (path.isEmpty() || QUrl(target).isRelative() == false || resolved.isEmpty() ||
            !resolved.startsWith(pagesRoot + QLatin1Char('/')) || !QFileInfo(resolved).isFile())
            problems << QStringLiteral("the link \"%1\" leads to no page").arg(store::Printable(target));
    }
    return problems;
}

// Field names match in any letter case; the first match wins, and -1 means the field is absent.
int fieldIndex(const QStringList &fields, const QString &name) {
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

// Walks every catalogue row's dictionary and every row in it. Problems go to err, one per line;
// the totals go to out; the return is 1 when any problem was found. Store failures are left to
// run() to report.
int checkPages(const QString &programDir, bool everyKey, QTextStream &out, QTextStream &err) {
    const QString pagesDir = QDir(programDir).filePath(QStringLiteral("pages"));
    const QString pagesRoot = QFileInfo(pagesDir).canonicalFilePath();
    int errors = 0;
    int pages = 0;
    int rows = 0;
    // Counts as well as prints, so the totals and the exit status agree with the lines written.
    auto fail = [&](const QString &where, const QString &problem) {
        err << where << ": " << problem << '\n';
        ++errors;
    };
    store::Connection catalogue = store::OpenDictionary(store::CataloguePath(programDir));
    store::Recordset names = store::OpenRecords(catalogue);
    const int databaseField = fieldIndex(names.fieldNames(), QStringLiteral("Database"));
    if (databaseField < 0)
        throw ToolError(store::CataloguePath(programDir), 0,
                        QStringLiteral("the catalogue has no field Database"));
    for (int n = 0; n < names.RecordCount(); ++n) {
        // The Database value is a file name relative to the program folder.
        const QString path = QDir(programDir).filePath(names.valueAt(n, databaseField).text.toString());
        store::Connection dictionary = store::OpenDictionary(path);
        store::Recordset records = store::OpenRecords(dictionary);
        const int keyField = fieldIndex(records.fieldNames(), QStringLiteral("Key"));
        const int linkField = fieldIndex(records.fieldNames(), QStringLiteral("Link"));
        if (keyField < 0 || linkField < 0)
            throw ToolError(path, 0, QStringLiteral("the dictionary has no field Key or Link"));
        for (int row = 0; row < records.RecordCount(); ++row) {
            ++rows;
            const QString key = records.valueAt(row, keyField).text.toString();
            const QString link = records.valueAt(row, linkField).text.toString();
            // Rows are numbered from 1 in messages.
            const QString where =
                QStringLiteral("%1: row %2, \"%3\"").arg(path).arg(row + 1).arg(store::Printable(key));
            // A row whose Link is not a page address is an error only with --every-key; otherwise
            // it is counted and skipped.
            if (!session::IsPageAddress(link)) {
                if (everyKey)
                    fail(where,
                         QStringLiteral("no page of its own; the Link is %1").arg(store::Printable(link)));
                continue;
            }
            ++pages;
            const session::PageResolution page = session::ResolvePageAddress(link, pagesDir);
            if (!page.problem.isEmpty()) {
                fail(where, page.problem);
                continue;
            }
            for (const QString &problem : pageProblems(QUrl(page.url).toLocalFile(), pagesRoot, key))
                fail(where + QStringLiteral(", ") + link, problem);
        }
    }
    out << QStringLiteral("Rows: %1, with a page of their own: %2, errors: %3\n")
               .arg(rows)
               .arg(pages)
               .arg(errors);
    out.flush();
    err.flush();
    return errors == 0 ? 0 : 1;
}

// Every row is read and checked before the output file is made, so any input error leaves OUT_FILE
// untouched.
void packRows(const QString &rowsFile, const QString &outFile) {
    const RowsTable table = readRowsFile(rowsFile);
    PendingFile pending(outFile);
    pending.write(table.fields, table.rows);
    pending.commit();
}

// The conversion itself is ConvertJetFolder's job; this only prints its counts, where the
// originals went, and which files were left alone.
void convertFolder(const QString &sourceDir, const QString &programDir, QTextStream &out) {
    const store::JetConversion result = store::ConvertJetFolder(sourceDir, programDir);
    out << QStringLiteral("Converted %1 file(s), %2 row(s), into %3: %4\n")
               .arg(result.converted.size())
               .arg(result.rows)
               .arg(programDir, result.converted.join(QStringLiteral(", ")));
    if (!result.originalsDir.isEmpty())
        out << QStringLiteral("The Jet originals are in %1\n").arg(result.originalsDir);
    if (!result.leftAlone.isEmpty()) {
        out << QStringLiteral("Not Jet files, left as they are: %1\n")
                   .arg(result.leftAlone.join(QStringLiteral(", ")));
    }
    out.flush();
}

void dumpFile(const QString &file, QTextStream &out) {
    // Files to dump come from anywhere: take them as they stand, writing nothing beside them.
    store::Connection connection = store::OpenDictionary(file, store::Access::Immutable);
    store::Recordset records = store::OpenRecords(connection);
    const int columns = int(records.fieldNames().size());
    QString line;
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            line += QLatin1Char('\t');
        // Field names and values go through escapeField, so every output line has exactly one tab
        // between fields whatever the values hold.
        line += escapeField(records.fieldNames().at(c));
    }
    out << line << '\n';
    for (int row = 0; row < records.RecordCount(); ++row) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                line += QLatin1Char('\t');
            line += escapeField(records.valueAt(row, c).text);
        }
        out << line << '\n';
    }
    out.flush();
}

// Returns 1 for an unusable folder or update file, a busy folder, or an unexpected store failure.
// Otherwise it prints the report and returns kRowsRefused when some rows were refused, and 0 when
// none were.
int mergeUpdate(const QString &updateFile, const QString &programDir, QTextStream &out, QTextStream &err,
                std::chrono::milliseconds lockWait) {
    auto fail = [&](const QString &message) {
        err << "augurdex-dict: " << store::Printable(message) << '\n';
        err.flush();
        return 1;
    };
    if (!QFileInfo(programDir).isDir())
        return fail(programDir + QStringLiteral(": the program folder does not exist"));
    update::MergeOptions options;
    options.lockWait = lockWait;
    bool told = false;
    // The merge may call this many times while it waits; told makes it print only once. For
    // example, a wait of 10000 ms prints as "10 s".
    options.whileWaiting = [&] {
        if (told)
            return;
        told = true;
        err << "augurdex-dict: another merge is writing " << store::Printable(programDir)
            << "; waiting up to " << QString::number(double(lockWait.count()) / 1000.0)
            << " s for it to finish\n";
        err.flush();
    };
    update::MergeResult result;
    try {
        result = update::MergeUpdateFile(programDir, updateFile, options);
    } catch (const store::StoreError &error) {
        // The merge reports a file's failures in its result; this is a failure nothing foresaw.
        return fail(error.message());
    }
    // Failed statuses print result.error alone; only Merged and NothingToUpdate go on to print the
    // report.
    switch (result.status) {
    case update::MergeStatus::UnreadableUpdateFile:
    case update::MergeStatus::FolderBusy:
    case update::MergeStatus::FolderNotLockable:
        return fail(result.error);
    case update::MergeStatus::Merged:
    case update::MergeStatus::NothingToUpdate:
        break;
    }
    out << mergeReport(result, programDir);
    out.flush();
    return result.refused() > 0 ? kRowsRefused : 0;
}

// AUGURDEX_VERSION is pasted next to a string literal, so it must be a string literal macro when
// this is compiled.
QString versionText() {
    return QStringLiteral("augurdex-dict (Augurdex) " AUGURDEX_VERSION "\n") + store::EngineVersion() +
           QLatin1Char('\n');
}

// Parses the command line and dispatches to one command. Exit status: 2 for a wrong command line,
// 1 when the command fails, otherwise the command's own status, with mergeUpdate and checkPages
// returning their own.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err) {
    auto usage = [&](const QString &problem, const QString &command) {
        err << "augurdex-dict: " << problem << '\n';
        err << (command.isEmpty()
                    ? QStringLiteral("Run 'augurdex-dict --help' for the commands.\n")
                    : QStringLiteral("Run 'augurdex-dict %1 --help' for its usage.\n").arg(command));
        err.flush();
        return 2;
    };

    if (arguments.isEmpty())
        return usage(QStringLiteral("no command given"), {});
    const QString command = arguments.first();
    QStringList rest = arguments.mid(1);

    if (command == QLatin1String("--version")) {
        if (!rest.isEmpty())
            return usage(QStringLiteral("--version takes no arguments"), {});
        out << versionText();
        out.flush();
        return 0;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        // "help COMMAND" prints that command's help; "help" with a name it does not know is a
        // usage error, returning 2.
        if (!rest.isEmpty() && !commandHelp(rest.first()).isEmpty())
            out << commandHelp(rest.first());
        else if (!rest.isEmpty())
            return usage(QStringLiteral("unknown command \"%1\"").arg(rest.first()), {});
        else
            out << generalHelp();
        out.flush();
        return 0;
    }
    if (commandHelp(command).isEmpty())
        return usage(QStringLiteral("unknown command \"%1\"").arg(command), {});
    // "--help" or "-h" anywhere among the arguments wins over every other check, so "merge x
    // --help" prints merge's help.
    if (rest.contains(QLatin1String("--help")) || rest.contains(QLatin1String("-h"))) {
        out << commandHelp(command);
        out.flush();
        return 0;
    }

    // merge's option, before its arguments.
    std::chrono::milliseconds lockWait = update::kLockWait;
    // "--wait" is recognised only directly after "merge". For example "--wait 2.5" gives 2500 ms,
    // and "--wait" with no number fails the test.
    if (command == QLatin1String("merge") && !rest.isEmpty() && rest.first() == QLatin1String("--wait")) {
        bool number = false;
        const double seconds = rest.size() > 1 ? rest.at(1).toDouble(&number) : 0;
        // !(seconds >= 0) also rejects a NaN, which a plain seconds < 0 would let through.
        if (!number || !(seconds >= 0) || seconds > 3600)
            return usage(QStringLiteral("--wait takes a number of seconds from 0 to 3600"), command);
        lockWait = std::chrono::milliseconds(qint64(seconds * 1000));
        rest = rest.mid(2);
    }

    // build's and check's options, before their arguments.
    QString definitionsDir;
    // Like --wait, --definitions and --every-key are taken only as the first argument after their
    // command. Anywhere else they count as ordinary arguments.
    if (command == QLatin1String("build") && !rest.isEmpty() &&
        rest.first() == QLatin1String("--definitions")) {
        if (rest.size() < 2 || rest.at(1).isEmpty())
            return usage(QStringLiteral("--definitions takes a folder"), command);
        definitionsDir = rest.at(1);
        rest = rest.mid(2);
    }
    bool everyKey = false;
    if (command == QLatin1String("check") && !rest.isEmpty() &&
        rest.first() == QLatin1String("--every-key")) {
        everyKey = true;
        rest = rest.mid(1);
    }

    // key takes no arguments, dump and check take one, and build, pack, merge and convert take
    // two.
    const int wanted = command == QLatin1String("key")                                         ? 0
                       : command == QLatin1String("dump") || command == QLatin1String("check") ? 1
                                                                                               : 2;
    if (rest.size() != wanted) {
        return usage(
            QStringLiteral("%1 takes %2 argument(s), %3 given").arg(command).arg(wanted).arg(rest.size()),
            command);
    }

    // merge is handled outside the try because it reports its own failures and returns 0, 1 or 3
    // itself.
    if (command == QLatin1String("merge"))
        return mergeUpdate(rest.at(0), rest.at(1), out, err, lockWait);
    try {
        if (command == QLatin1String("build")) {
            buildProgramFolder(rest.at(0), rest.at(1), definitionsDir);
        } else if (command == QLatin1String("check")) {
            return checkPages(rest.at(0), everyKey, out, err);
        } else if (command == QLatin1String("pack")) {
            packRows(rest.at(0), rest.at(1));
        } else if (command == QLatin1String("dump")) {
            dumpFile(rest.at(0), out);
        } else if (command == QLatin1String("convert")) {
            convertFolder(rest.at(0), rest.at(1), out);
        } else {
            // Only "key" is left at this point: unknown commands and wrong argument counts were
            // refused above.
            out << QString::fromLatin1(store::KeyStatements());
            out.flush();
        }
    } catch (const ToolError &error) {
        err << "augurdex-dict: " << error.message() << '\n';
        err.flush();
        return 1;
    } catch (const store::StoreError &error) {
        err << "augurdex-dict: " << error.message() << '\n';
        err.flush();
        return 1;
    }
    return 0;
}

} // namespace dicttool
