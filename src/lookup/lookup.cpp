// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup.h"

#include "lookup/displaytext.h"
#include "lookup/log.h"
#include "lookup/readwatch.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lookup {

Q_LOGGING_CATEGORY(lcLookup, "augurdex.lookup")

QString MissingDictionaryText(const QString &name) {
    // The name fills every %1 after passing through InlineText; each \r starts a new line of the
    // message.
    return QCoreApplication::translate("lookup", "%1 Dictionary is missing\rPlease download %1 Dictionary "
                                                 "Database\rOr Reinstall the Software")
        .arg(InlineText(name));
}

QString UnreadableDictionaryText(const QString &name, const store::StoreError &error) {
    // One pass over the arguments: a name that holds "%2" stays as it is.
    return QCoreApplication::translate("lookup", "%1 Dictionary cannot be read\r%2: %3\rPlease download %1 "
                                                 "Dictionary Database\rOr Reinstall the Software")
        .arg(InlineText(name), InlineText(QFileInfo(error.file()).fileName()),
             store::Printable(error.reason()));
}

namespace {
// How many failures a message spells out; the rest are counted.
constexpr int kNamesShown = 5;
} // namespace

QString UnreadableDictionariesText(const QVector<QPair<QString, store::StoreError>> &failures) {
    if (failures.size() == 1)
        return UnreadableDictionaryText(failures.first().first.toLower(), failures.first().second);
    QStringList lines;
    lines << QCoreApplication::translate("lookup", "%1 Dictionaries cannot be read").arg(failures.size());
    // Failures past kNamesShown are only counted: 8 failures list 5 names and then "... and 3
    // more."
    const qsizetype shown = qMin<qsizetype>(kNamesShown, failures.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const store::StoreError &error = failures.at(i).second;
        lines << QCoreApplication::translate("lookup", "%1: %2")
                     .arg(InlineText(QFileInfo(error.file()).fileName()), store::Printable(error.reason()));
    }
    if (failures.size() > shown)
        lines << QCoreApplication::translate("lookup", "... and %1 more.").arg(failures.size() - shown);
    lines << QCoreApplication::translate(
        "lookup", "Please download these Dictionary Databases\rOr Reinstall the Software");
    return lines.join(QLatin1Char('\r'));
}

QString UnusableCatalogueNamesText(const QVector<QPair<QString, QString>> &names) {
    QStringList lines;
    lines << QCoreApplication::translate(
                 "lookup", "The dictionary catalogue names %1 that cannot be used; %2 left out:")
                 .arg(names.size() == 1
                          ? QCoreApplication::translate("lookup", "a dictionary")
                          : QCoreApplication::translate("lookup", "%1 dictionaries").arg(names.size()),
                      names.size() == 1 ? QCoreApplication::translate("lookup", "it is")
                                        : QCoreApplication::translate("lookup", "they are"));
    const qsizetype shown = qMin<qsizetype>(kNamesShown, names.size());
    for (qsizetype i = 0; i < shown; ++i)
        lines << QStringLiteral("\"%1\": %2").arg(InlineText(names.at(i).first), names.at(i).second);
    if (names.size() > shown)
        lines << QCoreApplication::translate("lookup", "... and %1 more.").arg(names.size() - shown);
    lines << QCoreApplication::translate("lookup", "Please Reinstall the Software");
    return lines.join(QLatin1Char('\r'));
}

QString TooManyDictionariesText(int limit) {
    // The limit fills both places of %1.
    return QCoreApplication::translate(
               "lookup", "The dictionary catalogue names more than %1 dictionaries, the most the program "
                         "lists; the first %1 are listed and the others are left out.\rPlease Reinstall "
                         "the Software")
        .arg(limit);
}

QString NotFoundText(const QString &engineName) {
    // Google keeps the message as it always read, lower-case name and all.
    if (engineName == QLatin1String("Google"))
        return QCoreApplication::translate(
            "lookup", "Keyword not found - Please search in google\rOr write to us so that we can add the "
                      "term in our dictionary");
    // An empty engine name gives a message that names no engine.
    if (engineName.isEmpty())
        return QCoreApplication::translate(
            "lookup", "Keyword not found - Please search on the web\rOr write to us so that we can add the "
                      "term in our dictionary");
    // Any other engine name is put into the message as given.
    return QCoreApplication::translate(
               "lookup", "Keyword not found - Please search in %1\rOr write to us so that we can add the "
                         "term in our dictionary")
        .arg(engineName);
}

QString EnterSearchTermText() {
    return QCoreApplication::translate("lookup", "Please Enter Search Term");
}

bool IsAllScope(const QString &dictionaryListText) {
    return TrimSpaces(dictionaryListText) == kAllDictionaries;
}

bool IsMissingDictionary(const QString &programDir, const QString &name) {
    // Anything at the path that is not a plain file, a folder for example, counts as missing.
    return !store::IsPlainFile(store::DictionaryPath(programDir, name));
}

OpenedDictionary::OpenedDictionary(const QString &programDir, const QString &name, Reads reads,
                                   KeyCache *cache)
    : m_path(store::DictionaryPath(programDir, name))
    , m_cache(cache) {
    // The Reading lives through the whole construction, the cache check included.
    const ReadWatch::Reading reading(m_path);
    if (m_cache) {
        // A file whose stamp is the one its kept rows were read under is the file that was opened
        // and read then, and would open and read the same again: a stat and its first page tell.
        const store::FileStamp now = store::Stamp(m_path);
        if (const auto kept = m_cache->find(m_path, now);
            kept && (reads == Reads::Keys || kept->hasLinks())) {
            m_stamp = now;
            // The file is not opened here; if findLink() later needs links, read() opens it.
            m_keep = true;
            m_rows = kept;
            return;
        }
    }
    try {
        open();
        // open() may already have taken rows kept under the open file's stamp; the file is read
        // only when none were kept, or links are needed and those rows lack them.
        if (!m_rows || (reads == Reads::KeysAndLinks && !m_rows->hasLinks()))
            read(reads == Reads::KeysAndLinks);
    } catch (const store::StoreError &) {
        // The kept entry is dropped on failure, so the old rows of a damaged file cannot serve the
        // next command; the caller still gets the error.
        if (m_cache)
            m_cache->forget(m_path);
        throw;
    }
}

void OpenedDictionary::open() {
    m_connection = store::OpenDictionaryLazily(m_path);
    if (m_cache) {
        // The stamp comes from the open connection, so it describes the version whose rows are
        // read through it.
        m_stamp = store::Stamp(m_connection);
        // Whether to keep is settled now, before reading: with the 2 s default, a file changed 1 s
        // ago is read every time and never kept.
        m_keep = m_cache->settled(m_stamp);
        // find() drops an entry made under another stamp, so a changed file's old rows go even
        // when its new rows will not be kept.
        if (auto kept = m_cache->find(m_path, m_stamp))
            m_rows = std::move(kept);
    }
}

void OpenedDictionary::read(bool withLinks) {
    try {
        ReadWatch::Reading reading(m_path);
        // Rows taken from the cache came without opening the file: it is opened for what they
        // lack, and when it changed meanwhile its keys are read anew with the links.
        if (!m_connection.isOpen())
            open();
        reading.setHandle(m_connection.handle());
        // Passing the earlier rows lets keys that are still the same be shared, as when only the
        // links are added.
        m_rows = DictionaryRows::read(m_connection, withLinks, m_rows.get());
    } catch (const store::StoreError &) {
        if (m_cache)
            m_cache->forget(m_path);
        throw;
    }
    if (m_cache) {
        // Counted whether the rows are then kept or not.
        ++m_cache->m_filesRead;
        // The stamp was taken before the rows were read: a change in between shows next time.
        if (m_keep)
            m_cache->keep(m_path, m_stamp, m_rows);
    }
}

void OpenedDictionary::appendAllKeys(KeyList &out) const {
    // The column is shared with the list, not copied.
    out.addAll(m_rows->keys());
}

void OpenedDictionary::appendMatches(const KeyMatcher &matcher, KeyList &out) const {
    out.addRows(m_rows->keys(), m_rows->matchingRows(matcher));
}

std::optional<QString> OpenedDictionary::findLink(const KeyMatcher &matcher) {
    // Rows read with keys alone are read again with links; read() replaces m_rows, so the rows
    // searched below have links.
    if (!m_rows->hasLinks())
        read(true);
    const std::vector<qint32> found = m_rows->matchingRows(matcher, true);
    if (found.empty())
        return std::nullopt;
    // Only the first accepted row's link is read, however many keys match.
    return m_rows->link(found.front());
}

bool OpenedDictionary::hasMatch(const KeyMatcher &matcher) const {
    return !m_rows->matchingRows(matcher, true).empty();
}

void AppendKeys(const QString &programDir, const QString &name, KeyList &keys, KeyCache *cache) {
    // Keys are appended only after the constructor succeeds, so a failing dictionary appends
    // nothing.
    OpenedDictionary(programDir, name, OpenedDictionary::Reads::Keys, cache).appendAllKeys(keys);
}

void CollectMatches(const QString &programDir, const QStringList &names, const KeyMatcher &matcher,
                    KeyList &found, QString &failedName, KeyCache *cache) {
    for (const QString &name : names) {
        // The name is set before opening, so that a throw leaves it naming the dictionary that
        // failed.
        failedName = name;
        const OpenedDictionary dictionary(programDir, name, OpenedDictionary::Reads::Keys, cache);
        dictionary.appendMatches(matcher, found);
    }
    // Cleared only once every dictionary has been read.
    failedName.clear();
}

Catalogue ReadCatalogue(const QString &programDir, KeyCache *cache, int limit) {
    Catalogue catalogue;
    try {
        const QString path = store::CataloguePath(programDir);
        store::Connection connection;
        store::Recordset records;
        {
            // The block ends the Reading once the records are open, before their rows are walked.
            ReadWatch::Reading reading(path);
            connection = store::OpenDictionaryLazily(path);
            reading.setHandle(connection.handle());
            records = store::OpenRecords(connection, QString::fromLatin1(store::kSelectAll),
                                         {QStringLiteral("names")});
        }
        const int count = records.RecordCount();
        records.MoveFirst();
        // The rows are walked by the count taken once from RecordCount().
        for (int row = 0; row < count; ++row, records.MoveNext()) {
            const store::Value name = records.value(u"names");
            // Null and empty names are skipped and do not count toward the limit.
            if (name.isNull || name.isEmpty())
                continue;
            const QString text = name.toString();
            if (const QString problem = store::DictionaryNameProblem(text); !problem.isEmpty()) {
                catalogue.unusable.append({text, problem});
                // Unusable names do not count toward the limit either.
                continue;
            }
            // The limit is checked only when another usable name arrives, so exactly `limit` names
            // do not set overLimit; with a limit of 1000, the 1001st usable name sets it and stops
            // the reading.
            if (catalogue.names.size() == limit) {
                catalogue.overLimit = true;
                break;
            }
            catalogue.names << text;
        }
    } catch (const store::StoreError &error) {
        // The rows read before the failure stand.
        qCDebug(lcLookup) << "The catalogue was read in part:" << error.message();
    }
    // Keys are read only after every catalogue row, in list order, so the order of catalogue.keys
    // follows catalogue.names.
    for (const QString &name : std::as_const(catalogue.names)) {
        try {
            AppendKeys(programDir, name, catalogue.keys, cache);
        } catch (const store::StoreError &error) {
            // Still listed; a command that reads it says what is wrong.
            qCDebug(lcLookup) << "A listed dictionary adds no keys:" << error.message();
        }
    }
    return catalogue;
}

} // namespace lookup
