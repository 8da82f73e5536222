#pragma once

#include <QString>

class KeyListModel;

// Appends every key of one dictionary to the key list, in record-set order. Does not clear the
// list and does not check that the file exists; throws store::StoreError when it cannot be read.
void AppendKeys(const QString &programDir, const QString &name, KeyListModel &keys);
