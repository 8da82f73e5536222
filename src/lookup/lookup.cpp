#include "lookup.h"

#include <QFileInfo>

namespace lookup {

QString MissingDictionaryText(const QString &lowerName) {
    return lowerName + QStringLiteral(" Dictionary is missing\rPlease download ") + lowerName +
           QStringLiteral(" Dictionary Database\rOr Reinstall the Software");
}

QString UnreadableDictionaryText(const QString &lowerName, const store::StoreError &error) {
    return lowerName + QStringLiteral(" Dictionary cannot be read\r") + QFileInfo(error.file()).fileName() +
           QStringLiteral(": ") + error.reason() + QStringLiteral("\rPlease download ") + lowerName +
           QStringLiteral(" Dictionary Database\rOr Reinstall the Software");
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

void OpenedDictionary::appendAllKeys(KeyListModel::Batch &out) const {
    const int count = rowCount();
    for (int row = 0; row < count; ++row)
        out.add(m_records.valueAt(row, m_keyField).text);
}

void OpenedDictionary::appendMatches(const KeyMatcher &matcher, KeyListModel::Batch &out) const {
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
                    KeyListModel &found, QString &failedName) {
    KeyListModel::Batch batch(found);
    for (const QString &name : names) {
        failedName = name;
        const OpenedDictionary dictionary(programDir, name, OpenedDictionary::Reads::Keys);
        dictionary.appendMatches(matcher, batch);
    }
    failedName.clear();
}

} // namespace lookup
