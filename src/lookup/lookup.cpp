#include "lookup.h"

#include <QFileInfo>

namespace lookup {

QString MissingDictionaryText(const QString &lowerName) {
    return lowerName + QStringLiteral(" Dictionary is missing\rPlease download ") + lowerName +
           QStringLiteral(" Dictionary Database\rOr Reinstall the Software");
}

QString UnreadableDictionaryText(const QString &lowerName, const store::StoreError &error) {
    return lowerName + QStringLiteral(" Dictionary cannot be read\r") +
           store::Printable(QFileInfo(error.file()).fileName()) + QStringLiteral(": ") +
           store::Printable(error.reason()) + QStringLiteral("\rPlease download ") + lowerName +
           QStringLiteral(" Dictionary Database\rOr Reinstall the Software");
}

namespace {
// How many failures a message spells out; the rest are counted.
constexpr int kNamesShown = 5;
} // namespace

QString UnreadableDictionariesText(const QVector<QPair<QString, store::StoreError>> &failures) {
    if (failures.size() == 1)
        return UnreadableDictionaryText(failures.first().first.toLower(), failures.first().second);
    QStringList lines;
    lines << QStringLiteral("%1 Dictionaries cannot be read").arg(failures.size());
    const qsizetype shown = qMin<qsizetype>(kNamesShown, failures.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const store::StoreError &error = failures.at(i).second;
        lines << QStringLiteral("%1: %2").arg(store::Printable(QFileInfo(error.file()).fileName()),
                                              store::Printable(error.reason()));
    }
    if (failures.size() > shown)
        lines << QStringLiteral("... and %1 more.").arg(failures.size() - shown);
    lines << QStringLiteral("Please download these Dictionary Databases\rOr Reinstall the Software");
    return lines.join(QLatin1Char('\r'));
}

QString UnusableCatalogueNamesText(const QVector<QPair<QString, QString>> &names) {
    QStringList lines;
    lines << QStringLiteral("The dictionary catalogue names %1 that cannot be used; %2 left out:")
                 .arg(names.size() == 1 ? QStringLiteral("a dictionary")
                                        : QStringLiteral("%1 dictionaries").arg(names.size()),
                      names.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
    const qsizetype shown = qMin<qsizetype>(kNamesShown, names.size());
    for (qsizetype i = 0; i < shown; ++i)
        lines << QStringLiteral("\"%1\": %2").arg(store::Printable(names.at(i).first), names.at(i).second);
    if (names.size() > shown)
        lines << QStringLiteral("... and %1 more.").arg(names.size() - shown);
    lines << QStringLiteral("Please Reinstall the Software");
    return lines.join(QLatin1Char('\r'));
}

QString NotFoundText() {
    return QStringLiteral(
        "Keyword not found - Please search in google\rOr write to us so that we can add the "
        "term in our dictionary");
}

QString EnterSearchTermText() {
    return QStringLiteral("Please Enter Search Term");
}

bool IsAllScope(const QString &dictionaryListText) {
    return TrimSpaces(dictionaryListText) == kAllDictionaries;
}

bool IsMissingDictionary(const QString &programDir, const QString &name) {
    return !store::IsPlainFile(store::DictionaryPath(programDir, name));
}

OpenedDictionary::OpenedDictionary(const QString &programDir, const QString &name, Reads reads)
    : m_connection(store::OpenDictionary(store::DictionaryPath(programDir, name)))
    , m_records(store::OpenRecords(m_connection, QString::fromLatin1(store::kSelectAll),
                                   reads == Reads::Keys
                                       ? QStringList{QStringLiteral("Key")}
                                       : QStringList{QStringLiteral("Key"), QStringLiteral("Link")})) {
    // An empty table needs no Key field; rows without one cannot be listed or searched.
    m_keyField = m_records.RecordCount() > 0 ? m_records.requireField(u"Key") : m_records.fieldIndex(u"Key");
}

void OpenedDictionary::appendAllKeys(KeyList &out) const {
    const int count = rowCount();
    for (int row = 0; row < count; ++row)
        out.add(m_records.valueAt(row, m_keyField).text);
}

void OpenedDictionary::appendMatches(const KeyMatcher &matcher, KeyList &out) const {
    const int count = rowCount();
    for (int row = 0; row < count; ++row) {
        const store::Value key = m_records.valueAt(row, m_keyField);
        if (!key.isNull && matcher.matches(key.text))
            out.add(key.text);
    }
}

std::optional<QString> OpenedDictionary::findLink(const KeyMatcher &matcher) const {
    const int count = rowCount();
    for (int row = 0; row < count; ++row) {
        const store::Value key = m_records.valueAt(row, m_keyField);
        if (!key.isNull && matcher.matches(key.text))
            return m_records.valueAt(row, m_records.requireField(u"Link")).toString();
    }
    return std::nullopt;
}

bool OpenedDictionary::hasMatch(const KeyMatcher &matcher) const {
    const int count = rowCount();
    for (int row = 0; row < count; ++row) {
        const store::Value key = m_records.valueAt(row, m_keyField);
        if (!key.isNull && matcher.matches(key.text))
            return true;
    }
    return false;
}

void CollectMatches(const QString &programDir, const QStringList &names, const KeyMatcher &matcher,
                    KeyList &found, QString &failedName) {
    for (const QString &name : names) {
        failedName = name;
        const OpenedDictionary dictionary(programDir, name, OpenedDictionary::Reads::Keys);
        dictionary.appendMatches(matcher, found);
    }
    failedName.clear();
}

} // namespace lookup
