// SPDX-License-Identifier: GPL-3.0-or-later
#include "common.h"

#include "merge/merge.h"
#include "store/store.h"

#include <QDir>
#include <QFile>

namespace fuzz {

// The order matters: CheckProgramFilesRead reads the first and the third entries as the catalogue
// and the listed dictionary.
const QStringList kProgramFiles = {QStringLiteral("divination.dll"), QStringLiteral("clone.dll"),
                                   QStringLiteral("tarot.dll")};

void MakeProgramFolder(const QString &dir) {
    QDir().mkpath(dir);
    const QStringList fields = {QStringLiteral("names"), QStringLiteral("Key"), QStringLiteral("Link")};
    {
        store::Connection connection = store::CreateDictionary(
            store::CataloguePath(dir), {QStringLiteral("names"), QStringLiteral("Database")});
        store::Recordset records = store::OpenRecords(connection);
        // Runes gets a catalogue row but no dictionary file, so each merge starts from a listed
        // dictionary that is missing.
        for (const QString &name : {QStringLiteral("Tarot"), QStringLiteral("Runes")}) {
            records.AddNew();
            records.setField(u"names", name);
            records.setField(u"Database", store::DictionaryFileName(name));
            records.Update();
        }
    }
    // The template is created with no rows, and its connection is not kept.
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

QByteArray Contents(const QString &path) {
    QFile file(path);
    // A file that cannot be opened compares as "(unreadable)", so a file that disappears between
    // two calls shows up as a change.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList Entries(const QString &dir) {
    // Hidden and system entries are included so that any file a read or merge leaves behind is
    // seen; sorting by name lets two lists be compared directly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// The sum uses every value, with one more for each null; Printable runs only on the first four
// rows.
qsizetype ReadEverything(const store::Recordset &records) {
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

void CheckMergeResult(const update::MergeResult &result, const QString &updateFile) {
    if (result.updateFile != updateFile)
        Finding("the merge names another update file:", result.updateFile);
    // Both failure statuses return here, so only a Merged result reaches the count and refusal
    // checks below.
    switch (result.status) {
    case update::MergeStatus::UnreadableUpdateFile:
        if (!result.error.startsWith(updateFile + QStringLiteral(": ")))
            Finding("an unreadable update file is told without its name:", result.error);
        if (result.added != 0)
            Finding("rows were added from an unreadable update file");
        return;
    case update::MergeStatus::NothingToUpdate:
        if (result.rows != 0 || result.added != 0)
            Finding("nothing to update, yet rows were counted");
        return;
    case update::MergeStatus::Merged:
        break;
    }
    // Each row must be counted exactly once: for example, 10 rows are 7 added, 2 duplicates and 1
    // refused.
    if (result.rows != result.added + result.duplicates + result.refused())
        Finding("rows are lost from the merge's counts:",
                QStringLiteral("%1 rows, %2 added, %3 duplicates, %4 refused")
                    .arg(result.rows)
                    .arg(result.added)
                    .arg(result.duplicates)
                    .arg(result.refused()));
    // Starting at 0 makes the rows 1-based: the first refusal must be row 1 or later, each later
    // one strictly greater, and none beyond result.rows.
    qsizetype previous = 0;
    for (const update::Refusal &refusal : result.refusals) {
        if (refusal.row <= previous || refusal.row > result.rows)
            Finding("a refusal names a row out of order or out of range:", QString::number(refusal.row));
        if (refusal.reason.isEmpty())
            Finding("a refusal without a reason");
        previous = refusal.row;
    }
}

void CheckProgramFilesRead(const QString &program, const update::MergeResult &result, const QString &target,
                           bool newDictionariesFromCraftedTemplate) {
    // The second program file, the template, is not read back here.
    QStringList ours = {kProgramFiles.at(0), kProgramFiles.at(2)};
    if (!newDictionariesFromCraftedTemplate) {
        // At most the first 16 created dictionaries are checked.
        for (const QString &name : result.dictionariesCreated.mid(0, 16))
            ours << store::DictionaryFileName(name);
    }
    for (const QString &name : std::as_const(ours)) {
        // The file the crafted input replaced may be unreadable on purpose, so it is not checked.
        if (name == target)
            continue;
        try {
            // The callback accepts every recordset; only whether ScanFile throws matters.
            store::ScanFile(program + QLatin1Char('/') + name, [](const store::Recordset &) { return true; });
        } catch (const store::StoreError &error) {
            Finding("the merge left one of the program's files unreadable:", error.message());
        }
    }
}

} // namespace fuzz
