// SPDX-License-Identifier: GPL-3.0-or-later
// The real settings store on files in a temporary folder: a settings file that is too large, not
// a file, unreadable or not settings is kept aside as "<name>.bak" and reported once, never
// parsed whole or overwritten. The user's own settings are never touched: the folder variant
// writes into the temporary folder, and the user's store is pointed there through
// XDG_CONFIG_HOME before anything reads settings.
#include "doubles.h"
#include "files.h"

#include "desktop/realplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

using files::readAll;
using files::writeAll;

const QString kSection = QStringLiteral("Settings");
const QString kKey = QStringLiteral("Engine");

// Settings text of about `size` bytes that QSettings reads without complaint.
QByteArray validSettings(qint64 size) {
    QByteArray bytes = "[Settings]\nEngine=kept\nPadding=";
    bytes += QByteArray(std::max<qint64>(size - bytes.size() - 1, 0), 'x');
    return bytes + '\n';
}

} // namespace

class TestSettingsStore final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        // Before any QSettings: it settles the user's paths once.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void badFilesAreKeptAside_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("100 MB") << "huge"
                                << "larger than 1024 KiB";
        QTest::newRow("just over 1 MiB") << "over"
                                         << "larger than 1024 KiB";
        QTest::newRow("not settings") << "garbage"
                                      << "not settings";
        QTest::newRow("section never closed") << "open section"
                                              << "not settings";
        QTest::newRow("a folder") << "folder"
                                  << "not a regular file";
        QTest::newRow("a pipe") << "pipe"
                                << "not a regular file";
        QTest::newRow("unreadable") << "unreadable"
                                    << "cannot be read";
    }
    void badFilesAreKeptAside() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        doubles::RecordingMessageBoxes messages;
        desktop::QtSettingsStore store(dir.path(), &messages);
        const QString path = store.iniPath();
        const QString kept = path + QStringLiteral(".bak");
        QByteArray bytes;
        if (kind == "huge" || kind == "over") {
            bytes = validSettings(kind == "huge" ? 100'000'000 : desktop::QtSettingsStore::kMaxFileBytes + 1);
        } else if (kind == "garbage") {
            bytes = QByteArray("\x7f"
                               "ELF\x02\x01\x01\x00\xff\xfe binary\n",
                               17);
        } else if (kind == "open section") {
            bytes = "[Settings\nEngine=kept\n";
        } else if (kind == "unreadable") {
            bytes = validSettings(100);
        }
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(writeAll(path, bytes));
        }
        if (kind == "unreadable") {
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
            if (QFile(path).open(QIODevice::ReadOnly))
                QSKIP("this user reads files whatever their permissions (root)");
        }

        // Read as empty, reported once, and set aside whole before anything is written.
        QCOMPARE(store.value(kSection, kKey), QString());
        QCOMPARE(store.value(kSection, kKey), QString());
        QVERIFY(store.setValue(kSection, kKey, QStringLiteral("fresh")));
        QCOMPARE(store.value(kSection, kKey), QStringLiteral("fresh"));
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.first().style, platform::Critical);
        const QString text = messages.shown.first().text;
        QVERIFY2(text.contains(reason) && text.contains(kept) && text.contains(QLatin1String("defaults")),
                 qPrintable(text));

        if (kind == "folder")
            QVERIFY(QFileInfo(kept).isDir());
        else if (kind == "pipe")
            QVERIFY(!QFileInfo(kept).isFile() && QFileInfo::exists(kept));
        else {
            QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner);
            QVERIFY(readAll(kept) == bytes);
        }
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(QFileInfo(path).size() < 1024);

        // A later store finds the fresh file and says nothing.
        doubles::RecordingMessageBoxes later;
        desktop::QtSettingsStore again(dir.path(), &later);
        QCOMPARE(again.value(kSection, kKey), QStringLiteral("fresh"));
        QVERIFY(later.shown.isEmpty());
    }

    void goodFilesAreRead() {
        QTemporaryDir dir;
        doubles::RecordingMessageBoxes messages;
        desktop::QtSettingsStore store(dir.path(), &messages);
        const QByteArray bytes = validSettings(desktop::QtSettingsStore::kMaxFileBytes);
        QVERIFY(writeAll(store.iniPath(), bytes));
        QCOMPARE(store.value(kSection, kKey), QStringLiteral("kept"));
        QVERIFY(messages.shown.isEmpty());
        QVERIFY(!QFileInfo::exists(store.iniPath() + QStringLiteral(".bak")));

        // No file at all is no problem either.
        desktop::QtSettingsStore empty(dir.filePath(QStringLiteral("new")), &messages);
        QCOMPARE(empty.value(kSection, kKey), QString());
        QVERIFY(messages.shown.isEmpty());
    }

    // The newest bad file is the one kept: an earlier ".bak" was reported when it was made.
    void anEarlierCopyIsReplaced() {
        QTemporaryDir dir;
        doubles::RecordingMessageBoxes messages;
        desktop::QtSettingsStore store(dir.path(), &messages);
        const QString kept = store.iniPath() + QStringLiteral(".bak");
        QVERIFY(writeAll(kept, "earlier"));
        QVERIFY(writeAll(store.iniPath(), "[not settings\n"));
        QCOMPARE(store.value(kSection, kKey), QString());
        QCOMPARE(readAll(kept), QByteArray("[not settings\n"));
        QCOMPARE(messages.shown.size(), 1);
    }

    // With no way to keep the file aside, it stays exactly as it is and nothing is saved.
    void aFileThatCannotBeKeptAsideIsLeftAlone() {
        QTemporaryDir dir;
        doubles::RecordingMessageBoxes messages;
        desktop::QtSettingsStore store(dir.path(), &messages);
        const QString kept = store.iniPath() + QStringLiteral(".bak");
        QVERIFY(QDir().mkpath(kept + QStringLiteral("/occupied")));
        const QByteArray bytes = validSettings(2 << 20);
        QVERIFY(writeAll(store.iniPath(), bytes));

        QCOMPARE(store.value(kSection, kKey), QString());
        QVERIFY(!store.setValue(kSection, kKey, QStringLiteral("fresh")));
        QCOMPARE(store.value(kSection, kKey), QString());
        QVERIFY(readAll(store.iniPath()) == bytes);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.shown.first().text.contains(QLatin1String("not saved")),
                 qPrintable(messages.shown.first().text));
    }

    // The user's own store checks the very file QSettings reads.
    void theUsersStoreChecksItsFile() {
        doubles::RecordingMessageBoxes messages;
        desktop::QtSettingsStore store(QString(), &messages);
        const QString path = store.filePath();
        QVERIFY(path.startsWith(m_config.path() + QLatin1Char('/')));
        {
            const QString app = desktop::QtSettingsStore::applicationName();
            QCOMPARE(QSettings(QSettings::NativeFormat, QSettings::UserScope, app, app).fileName(), path);
        }
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(writeAll(path, validSettings(3 << 20)));
        QCOMPARE(store.value(kSection, kKey), QString());
        QVERIFY(store.setValue(kSection, kKey, QStringLiteral("fresh")));
        QCOMPARE(QFileInfo(path + QStringLiteral(".bak")).size(), 3 << 20);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(desktop::QtSettingsStore().value(kSection, kKey), QStringLiteral("fresh"));
    }

private:
    QTemporaryDir m_config;
};

QTEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
