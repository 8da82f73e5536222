#include "keylist.h"

#include "store/store.h"

namespace lookup {

QStringView KeyList::at(int row) const {
    const qint64 begin = row == 0 ? 0 : m_ends.at(row - 1);
    return QStringView(m_text).mid(begin, m_ends.at(row) - begin);
}

QStringList KeyList::toStringList() const {
    QStringList all;
    all.reserve(size());
    for (int i = 0; i < size(); ++i)
        all << at(i).toString();
    return all;
}

void KeyList::add(QStringView key) {
    m_text.append(key);
    m_ends.append(m_text.size());
}

void KeyList::clear() {
    m_text = QString();
    m_ends = QVector<qint64>();
}

void AppendKeys(const QString &programDir, const QString &name, KeyList &keys) {
    int keyField = -1;
    store::ScanDictionary(programDir, name,
                          [&](const store::Recordset &records) {
                              if (keyField < 0)
                                  keyField = records.requireField(u"Key");
                              keys.add(records.value(keyField).text);
                              return true;
                          },
                          {QStringLiteral("Key")});
}

} // namespace lookup
