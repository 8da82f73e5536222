// Fuzzes what the program does with a dictionary file from outside: reading it as an update file
// and as a dictionary, and merging it into a small program folder, where it may also stand in for a
// listed dictionary, the catalogue or the template. A StoreError is an answer. A crash, a sanitizer
// report, any other exception, a hang, or a broken promise checked below is a finding.
//
// AUGURDEX_FUZZ_LOG=1 prints each input's recipe and what the engine made of every step, and
// keeps the crafted file as crafted.upd in the current folder.

#include "recipe.h"
#include "store/store.h"
#include "merge/merge.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Workspace {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/augurdex-fuzz-XXXXXX")};
    QString pristine = root.filePath(QStringLiteral("pristine"));
    QString work = root.filePath(QStringLiteral("work"));
    QString program = work + QStringLiteral("/program");
    QString update = work + QStringLiteral("/update.upd");
};

std::unique_ptr<Workspace> g_space;
bool g_log = false;

[[noreturn]] void finding(const char *what, const QString &detail = QString()) {
    fprintf(stderr, "FINDING: %s %s\n", what, qPrintable(detail));
    abort();
}

constexpr qint64 kLargestProgramFile = 64 * 1024;

const QStringList kProgramFiles = {QStringLiteral("divination.dll"), QStringLiteral("clone.dll"),
                                   QStringLiteral("tarot.dll")};

// The catalogue lists Tarot and Runes; only Tarot has a file.
void makeProgramFolder(const QString &dir) {
    QDir().mkpath(dir);
    const QStringList fields = {QStringLiteral("names"), QStringLiteral("Key"), QStringLiteral("Link")};
    {
        store::Connection connection = store::CreateDictionary(
            store::CataloguePath(dir), {QStringLiteral("names"), QStringLiteral("Database")});
        store::Recordset records = store::OpenRecords(connection);
        for (const QString &name : {QStringLiteral("Tarot"), QStringLiteral("Runes")}) {
            records.AddNew();
            records.setField(u"names", name);
            records.setField(u"Database", store::DictionaryFileName(name));
            records.Update();
        }
    }
    store::CreateDictionary(store::TemplatePath(dir), fields);
    store::Connection connection =
        store::CreateDictionary(store::DictionaryPath(dir, QStringLiteral("Tarot")), fields);
    store::Recordset records = store::OpenRecords(connection);
    for (const QString &key : {QStringLiteral("The Fool"), QStringLiteral("The Magician")}) {
        records.AddNew();
        records.setField(u"names", QStringLiteral("tarot"));
        records.setField(u"Key", key);
        records.setField(u"Link", QStringLiteral("https://example.test/tarot/") + key);
        records.Update();
    }
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// Touches every value as the lookup and the merge do.
qsizetype readEverything(const store::Recordset &records) {
    qsizetype seen = 0;
    for (qsizetype row = 0; row < records.RecordCount(); ++row) {
        for (int field = 0; field < records.fieldNames().size(); ++field) {
            const store::Value value = records.valueAt(row, field);
            seen += value.text.size() + (value.isNull ? 1 : 0);
            if (row < 4)
                seen += store::Printable(value.text).size();
        }
    }
    return seen;
}

void readAsUpdate(const QString &file) {
    try {
        store::Connection connection = store::OpenDictionary(file, store::Access::Immutable);
        {
            store::Recordset records = store::OpenRecords(connection);
            readEverything(records);
            const int key = records.fieldIndex(u"key");
            for (records.MoveFirst(); key >= 0 && !records.atEnd(); records.MoveNext())
                records.value(key).toString();
        }
        readEverything(
            store::OpenRecords(connection, QString::fromLatin1(store::kSelectAll), {QStringLiteral("KEY")}));
        store::QuickCheck(connection);
    } catch (const store::StoreError &) {
    }
}

void scanAsDictionary(const QString &file) {
    try {
        store::ScanFile(file, [](const store::Recordset &records) {
            for (int field = 0; field < records.fieldNames().size(); ++field)
                records.value(field).toString();
            return true;
        });
    } catch (const store::StoreError &) {
    }
}

QString roleTarget(fuzz::Role role) {
    switch (role) {
    case fuzz::Role::UpdateOnly:
        break;
    case fuzz::Role::Dictionary:
        return QStringLiteral("tarot.dll");
    case fuzz::Role::Catalogue:
        return QStringLiteral("divination.dll");
    case fuzz::Role::Template:
        return QStringLiteral("clone.dll");
    }
    return QString();
}

void checkMergeResult(const update::MergeResult &result, const QString &updateFile) {
    if (result.updateFile != updateFile)
        finding("the merge names another update file:", result.updateFile);
    switch (result.status) {
    case update::MergeStatus::UnreadableUpdateFile:
        if (!result.error.startsWith(updateFile + QStringLiteral(": ")))
            finding("an unreadable update file is told without its name:", result.error);
        if (result.added != 0)
            finding("rows were added from an unreadable update file");
        return;
    case update::MergeStatus::NothingToUpdate:
        if (result.rows != 0 || result.added != 0)
            finding("nothing to update, yet rows were counted");
        return;
    case update::MergeStatus::Merged:
        break;
    }
    if (result.rows != result.added + result.duplicates + result.refused())
        finding("rows are lost from the merge's counts:",
                QStringLiteral("%1 rows, %2 added, %3 duplicates, %4 refused")
                    .arg(result.rows)
                    .arg(result.added)
                    .arg(result.duplicates)
                    .arg(result.refused()));
    qsizetype previous = 0;
    for (const update::Refusal &refusal : result.refusals) {
        if (refusal.row <= previous || refusal.row > result.rows)
            finding("a refusal names a row out of order or out of range:", QString::number(refusal.row));
        if (refusal.reason.isEmpty())
            finding("a refusal without a reason");
        previous = refusal.row;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_log = qEnvironmentVariableIntValue("AUGURDEX_FUZZ_LOG") != 0;
    g_space = std::make_unique<Workspace>();
    if (!g_space->root.isValid())
        finding("no temporary folder:", g_space->root.errorString());
    makeProgramFolder(g_space->pristine);
    // libFuzzer ends with exit(); the temporary folder goes with the workspace.
    std::atexit([] { g_space.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Workspace &space = *g_space;
    const fuzz::Recipe recipe = fuzz::DecodeRecipe(data, size);
    QDir(space.work).removeRecursively();
    QDir().mkpath(space.program);
    fuzz::WriteRecipe(recipe, space.update, g_log);
    if (g_log) {
        QFile::remove(QStringLiteral("crafted.upd"));
        QFile::copy(space.update, QStringLiteral("crafted.upd"));
    }

    const QByteArray crafted = contents(space.update);
    const QStringList beside = entries(space.work);
    readAsUpdate(space.update);
    if (contents(space.update) != crafted || entries(space.work) != beside)
        finding("the immutable reader changed the file or wrote beside it:",
                entries(space.work).join(QLatin1Char(' ')));
    scanAsDictionary(space.update);
    if (contents(space.update) != crafted || entries(space.work) != beside)
        finding("the read-only reader changed the file or wrote beside it:",
                entries(space.work).join(QLatin1Char(' ')));

    for (const QString &name : kProgramFiles)
        QFile::copy(space.pristine + QLatin1Char('/') + name, space.program + QLatin1Char('/') + name);
    // Every new dictionary is a copy of the template: a large crafted one would only make the
    // input slow.
    const fuzz::Role role = crafted.size() <= kLargestProgramFile ? recipe.role : fuzz::Role::UpdateOnly;
    const QString target = roleTarget(role);
    if (!target.isEmpty()) {
        QFile::remove(space.program + QLatin1Char('/') + target);
        QFile::copy(space.update, space.program + QLatin1Char('/') + target);
    }

    const update::MergeResult result = update::MergeUpdateFile(space.program, space.update);
    if (g_log) {
        fprintf(stderr, "merge: status %d, rows %lld, added %lld, duplicates %lld, refused %lld %s\n",
                int(result.status), qlonglong(result.rows), qlonglong(result.added),
                qlonglong(result.duplicates), qlonglong(result.refused()), qPrintable(result.error));
        for (const update::Refusal &refusal : result.refusals)
            fprintf(stderr, "  refused row %lld: %s\n", qlonglong(refusal.row), qPrintable(refusal.reason));
    }
    checkMergeResult(result, space.update);
    if (contents(space.update) != crafted)
        finding("the merge changed the update file");
    if (entries(space.work) != beside)
        finding("the merge wrote outside the program folder:", entries(space.work).join(QLatin1Char(' ')));

    // The program's own files still read after the merge: the catalogue, the listed dictionary and
    // the first new dictionaries, unless the template they were copied from is the crafted file.
    QStringList ours = {kProgramFiles.at(0), kProgramFiles.at(2)};
    if (role != fuzz::Role::Template) {
        for (const QString &name : result.dictionariesCreated.mid(0, 16))
            ours << store::DictionaryFileName(name);
    }
    for (const QString &name : std::as_const(ours)) {
        if (name == target)
            continue;
        try {
            store::ScanFile(space.program + QLatin1Char('/') + name,
                            [](const store::Recordset &) { return true; });
        } catch (const store::StoreError &error) {
            finding("the merge left one of the program's files unreadable:", error.message());
        }
    }
    return 0;
}
