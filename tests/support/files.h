// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading, writing and comparing the files and folders a test works on.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace files {

// The bytes of a file, or "(unreadable)" when it cannot be read: a missing file never compares
// equal to an empty one.
QByteArray contentsOf(const QString &path);
// The bytes of a file, or nothing when it cannot be read.
QByteArray readAll(const QString &path);
// Replaces a file's bytes (making the file when absent); false when it cannot.
bool writeAll(const QString &path, const QByteArray &bytes);
// Replaces a file's bytes (making the file when absent); the running test fails when it cannot.
void writeBytes(const QString &path, const QByteArray &bytes);
// The SHA-256 of a file's bytes, or nothing when it cannot be read.
QByteArray fileHash(const QString &path);
// Every entry under a folder, hidden ones too, links not followed, by its path under the folder:
// its kind (a link with its target, a folder) or the hash of its bytes, and its mode.
QMap<QString, QString> treeState(const QString &root);

} // namespace files
