#include "keylist.h"

#include "keylistmodel.h"
#include "store/store.h"

void AppendKeys(const QString &programDir, const QString &name, KeyListModel &keys) {
    KeyListModel::Batch batch(keys);
    int keyField = -1;
    store::ScanDictionary(programDir, name,
                          [&](const store::Recordset &records) {
                              if (keyField < 0)
                                  keyField = records.requireField(u"Key");
                              batch.add(records.value(keyField).text);
                              return true;
                          },
                          {QStringLiteral("Key")});
}
