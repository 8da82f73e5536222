// SPDX-License-Identifier: GPL-3.0-or-later
#include "files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace files {

QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // Truncate drops old bytes past the new end, and a short write also gives false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // QVERIFY and QCOMPARE return from this function when they fail, so a failed open skips the
    // write, and the caller goes on unless it checks QTest::currentTestFailed().
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray fileHash(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QMap<QString, QString> treeState(const QString &root) {
    QMap<QString, QString> state;
    // NoDotAndDotDot keeps "." and ".." out of the map, while Hidden and System bring in entries a
    // plain listing would skip.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString what;
        // Links are tested first because isDir() follows a link; otherwise a link to a folder
        // would read as a folder, and a link to a file would be hashed through.
        if (info.isSymLink())
            what = QStringLiteral("link to ") + info.symLinkTarget();
        else if (info.isDir())
            what = QStringLiteral("folder");
        else
            what = QString::fromLatin1(
                QCryptographicHash::hash(contentsOf(path), QCryptographicHash::Sha256).toHex());
        // The mode is the permission flags in hex, so a change to any owner, group or other bit
        // shows as a changed entry.
        state.insert(QDir(root).relativeFilePath(path),
                     what + QStringLiteral(" mode ") + QString::number(int(info.permissions()), 16));
    }
    return state;
}

} // namespace files
