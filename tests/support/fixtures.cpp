#include "fixtures.h"

#include "store/store.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace fixtures {

void writeRows(const QString &path, const QVector<Row> &rows) {
    QFile::remove(path);
    store::Connection connection = store::CreateDictionary(path, {"names", "Key", "Link"});
    store::Recordset records = store::OpenRecords(connection);
    connection.beginTransaction();
    for (const Row &row : rows) {
        records.AddNew();
        if (row.names)
            records.setField(u"names", *row.names);
        if (row.key)
            records.setField(u"Key", *row.key);
        if (row.link)
            records.setField(u"Link", *row.link);
        records.Update();
    }
    connection.commit();
}

void writeDictionary(const QString &programDir, const QString &name, const QStringList &keys,
                     const QStringList &links) {
    QVector<Row> rows;
    for (int i = 0; i < keys.size(); ++i) {
        const QString link =
            i < links.size() ? links.at(i)
                             : QStringLiteral("https://example.test/%1/%2").arg(name.toLower(), keys.at(i));
        rows.append(Row{name.toLower(), keys.at(i), link});
    }
    writeRows(store::DictionaryPath(programDir, name), rows);
}

void writeCatalogue(const QString &programDir, const QVector<std::optional<QString>> &names) {
    const QString path = store::CataloguePath(programDir);
    QFile::remove(path);
    store::Connection connection = store::CreateDictionary(path, {"names", "Database"});
    store::Recordset records = store::OpenRecords(connection);
    for (const auto &name : names) {
        records.AddNew();
        if (name) {
            records.setField(u"names", *name);
            records.setField(u"Database", name->toLower() + QStringLiteral(".dll"));
        }
        records.Update();
    }
}

QStringList modelRows(const QAbstractItemModel *model) {
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->data(model->index(row, 0)).toString();
    return rows;
}

QString runWithKey(const QString &path, const QByteArray &sql) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return message;
    }
    char *error = nullptr;
    const QByteArray script = store::KeyStatements() + sql;
    const int rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &error);
    const QString message = rc == SQLITE_OK ? QString() : QString::fromUtf8(error ? error : "failed");
    sqlite3_free(error);
    sqlite3_close(db);
    return message;
}

void writeTemplate(const QString &programDir) {
    writeRows(store::TemplatePath(programDir), {});
}

QStringList readKeys(const QString &path) {
    QStringList keys;
    store::ScanFile(path, [&](const store::Recordset &r) {
        keys << r.field(u"Key");
        return true;
    });
    return keys;
}

QVector<QStringList> readRows(const QString &path) {
    QVector<QStringList> rows;
    store::ScanFile(path, [&](const store::Recordset &r) {
        rows.append({r.field(u"names"), r.field(u"Key"), r.field(u"Link")});
        return true;
    });
    return rows;
}

QString jetFixture(const QString &name) {
    const QString path = QStringLiteral(AUGURDEX_JET_FIXTURES "/") + name;
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace fixtures
