// SPDX-License-Identifier: GPL-3.0-or-later
#include "jetconvert.h"

#include "logging.h"
#include "store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace store {

namespace {

// One file of the conversion, from its converted copy to its place.
struct PendingFile {
    // The name is compared with the catalogue's and the template's file names. With an originals
    // folder, the displaced file also keeps this name inside that folder.
    QString name;      // the file name, e.g. "tarot.dll"
    QString source;    // the Jet file
    QString target;    // where the converted file goes
    QString temp;      // the converted file until it is renamed into place
    QString displaced; // where the file that was at the target went, once it went
    // Set only once the temp has been renamed onto the target. From then on the temp name no
    // longer exists, so removeTemps skips the file and undoPlacing handles it instead.
    bool placed = false;
};

// Builds a dot-prefixed name in the target's own folder, e.g. "/p/.tarot.dll.tmp-1a2b3c4d" for
// kind "tmp", from eight zero-padded hex digits of the random generator. It draws again while a
// file of that name exists. Being in the same folder as the target keeps the later rename within
// one file system.
QString hiddenNameBeside(const QString &target, const char *kind) {
    const QFileInfo info(target);
    QString name;
    do {
        name = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
               QStringLiteral(".%1-%2")
                   .arg(QLatin1String(kind))
                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    } while (QFileInfo::exists(name));
    return name;
}

// Deletes the file and the "-journal" file SQLite may keep beside a database. Either one may be
// absent, and the failed remove is then ignored.
void removeDictionaryFile(const QString &path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// rename() replaces the target in one step.
bool renameOver(const QString &from, const QString &to, QString *why) {
    // On failure the C library's text for errno goes into *why, so the caller's message can say
    // why the move failed.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Writes the rows of the Jet file into a new file at `temp` and reads them back. Returns the
// number of rows.
qsizetype convertFile(const PendingFile &file) {
    // The Jet source is opened Immutable, and its record set holds every row. The same `rows`
    // therefore serves both the copy and the check below.
    Connection jet = OpenDictionary(file.source, Access::Immutable);
    const Recordset rows = OpenRecords(jet);
    const QStringList fields = rows.fieldNames();
    const int columns = int(fields.size());
    try {
        // The new file gets the Jet file's field names in their order. Any failure while writing
        // is rethrown naming the target rather than the source.
        Connection out = CreateDictionary(file.temp, fields);
        Recordset written = OpenRecords(out);
        // The rows become part of the file together, at commit(). A throw before that leaves only
        // the temp behind, and ConvertJetFolder deletes it.
        out.beginTransaction();
        for (qsizetype row = 0; row < rows.RecordCount(); ++row) {
            written.AddNew();
            for (int c = 0; c < columns; ++c) {
                const Value value = rows.valueAt(row, c);
                // A null cell is never set, so it keeps the null that AddNew starts every field
                // with. An empty text is set, so it stays distinct from null, which the read-back
                // checks.
                if (!value.isNull)
                    written.setField(fields.at(c), value.toString());
            }
            written.Update();
        }
        out.commit();
    } catch (const StoreError &error) {
        throw StoreError(file.target,
                         QStringLiteral("the converted file cannot be written: %1").arg(error.reason()));
    }

    // Read back as the program will read it: every field, row and value must have arrived.
    auto differs = [&](const QString &what) {
        return StoreError(
            file.source,
            QStringLiteral("the converted file does not read back as the original: %1").arg(what));
    };
    // A second, read-only connection re-reads the temp from disk. The check therefore sees what
    // landed in the file, not the writer's in-memory cells.
    Connection check;
    Recordset back;
    try {
        check = OpenDictionary(file.temp, Access::ReadOnly);
        back = OpenRecords(check);
    } catch (const StoreError &error) {
        throw differs(error.reason());
    }
    // The fields must match in order and in exact spelling. This is stricter than the
    // case-insensitive lookup of fieldIndex.
    if (back.fieldNames() != fields)
        throw differs(QStringLiteral("its fields are %1").arg(back.fieldNames().join(QStringLiteral(", "))));
    if (back.RecordCount() != rows.RecordCount())
        throw differs(
            QStringLiteral("it has %1 rows instead of %2").arg(back.RecordCount()).arg(rows.RecordCount()));
    for (qsizetype row = 0; row < rows.RecordCount(); ++row) {
        for (int c = 0; c < columns; ++c) {
            const Value original = rows.valueAt(row, c);
            const Value copy = back.valueAt(row, c);
            // A null and an empty text differ only in isNull, so checking both keeps them from
            // passing for each other.
            if (original.isNull != copy.isNull || original.text != copy.text)
                throw differs(QStringLiteral("row %1, field %2").arg(row + 1).arg(fields.at(c)));
        }
    }
    // This is the source's row count, which the check has just shown equal to the copy's.
    return rows.RecordCount();
}

// The first of "jet-originals", "jet-originals-2", ... that is not taken.
QString freeOriginalsDir(const QString &programDir) {
    // If "/p/jet-originals" and "/p/jet-originals-2" are both taken, this gives
    // "/p/jet-originals-3". A dangling link counts as taken, because exists() follows links and
    // reports false for it.
    const QString base = programDir + QLatin1Char('/') + QLatin1String(kJetOriginalsFolder);
    QString dir = base;
    for (int n = 2; QFileInfo::exists(dir) || QFileInfo(dir).isSymLink(); ++n)
        dir = base + QLatin1Char('-') + QString::number(n);
    return dir;
}

// Puts every converted file in place, moving what was there aside; on a failure puts everything
// back as it was and throws.
void placeAll(std::vector<PendingFile> &files, const QString &originalsDir) {
    for (PendingFile &file : files) {
        QString why;
        const QFileInfo target(file.target);
        // isSymLink also catches a dangling link at the target, for which exists() is false. Such
        // a link is moved aside too, not overwritten.
        if (target.exists() || target.isSymLink()) {
            // Out of place, the old target goes to a hidden "old" name beside it. In place, it
            // goes into the originals folder under its own name.
            const QString aside = originalsDir.isEmpty() ? hiddenNameBeside(file.target, "old")
                                                         : originalsDir + QLatin1Char('/') + file.name;
            if (!renameOver(file.target, aside, &why)) {
                throw StoreError(file.target, QStringLiteral("the file cannot be moved to %1: %2")
                                                  .arg(QDir::toNativeSeparators(aside), why));
            }
            // Set only after the move succeeded, so undoPlacing moves back only what was really
            // moved.
            file.displaced = aside;
        }
        // If this rename fails after the move aside, displaced is set but placed is not.
        // undoPlacing then moves the old file back, and removeTemps deletes the temp.
        if (!renameOver(file.temp, file.target, &why))
            throw StoreError(file.target,
                             QStringLiteral("the converted file cannot be put in place: %1").arg(why));
        file.placed = true;
    }
}

// Works through the files in reverse of placeAll's order. A file that could not be moved back is
// only logged at debug level, so the rest are still restored.
void undoPlacing(std::vector<PendingFile> &files) {
    QString why;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (file->placed && file->displaced.isEmpty())
            removeDictionaryFile(file->target);
        if (!file->displaced.isEmpty() && !renameOver(file->displaced, file->target, &why))
            qCDebug(lcStore).noquote()
                << "a file moved aside was not put back:" << file->displaced + QStringLiteral(": ") + why;
    }
}

} // namespace

bool HoldsJetFiles(const QString &programDir) {
    // This is decided by the content of the catalogue alone; the dictionaries are not opened.
    return IsJetFile(CataloguePath(programDir));
}

JetConversion ConvertJetFolder(const QString &sourceDir, const QString &programDir,
                               const ConversionStep &step) {
    if (!QFileInfo(sourceDir).isDir())
        throw StoreError(sourceDir, QStringLiteral("the folder does not exist"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(programDir))
        throw StoreError(programDir, QStringLiteral("the folder cannot be made"));
    // Canonical paths make one folder named two ways (relative, or through a link) count as in
    // place. canonicalFilePath would be empty for a missing folder, but programDir exists by now.
    const QString targetDir = QFileInfo(programDir).canonicalFilePath();
    const bool inPlace = QFileInfo(sourceDir).canonicalFilePath() == targetDir;

    JetConversion result;
    std::vector<PendingFile> files;
    PendingFile catalogue;
    PendingFile clone;
    const QString catalogueName = QFileInfo(CataloguePath(sourceDir)).fileName();
    const QString templateName = QFileInfo(TemplatePath(sourceDir)).fileName();
    // Only plain ".dll" files are taken, sorted by name. Dictionaries are therefore converted and
    // placed in name order.
    const QStringList names = QDir(sourceDir).entryList({QStringLiteral("*.dll")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString source = QDir(sourceDir).filePath(name);
        if (!IsJetFile(source)) {
            result.leftAlone << name;
            continue;
        }
        PendingFile file{name, source, targetDir + QLatin1Char('/') + name, {}, {}, false};
        // The match is exact: a "Divination.dll" differs from "divination.dll" and is handled as
        // an ordinary dictionary.
        if (name == catalogueName)
            catalogue = file;
        else if (name == templateName)
            clone = file;
        else
            files.push_back(file);
    }
    // The catalogue goes last, so that it names no dictionary before its file is in place.
    if (!clone.name.isEmpty())
        files.push_back(clone);
    if (!catalogue.name.isEmpty())
        files.push_back(catalogue);
    // A folder whose ".dll" files are all non-Jet ends here, with every one of them in leftAlone.
    if (files.empty())
        throw StoreError(
            sourceDir,
            QStringLiteral("the folder holds no dictionary files in the Jet (Access .mdb) format"));

    // Only temps not yet renamed are deleted. A placed temp is now the target, and undoPlacing
    // deals with it.
    auto removeTemps = [&files] {
        for (const PendingFile &file : files) {
            if (!file.temp.isEmpty() && !file.placed)
                removeDictionaryFile(file.temp);
        }
    };
    try {
        for (size_t i = 0; i < files.size(); ++i) {
            // For three files, step is called with (0,3,a), (1,3,b), (2,3,c), and (3,3,"") once
            // all are in place.
            if (step)
                step(int(i), int(files.size()), files[i].name);
            // The temp name is picked just before its file is converted. Files never reached keep
            // an empty temp, which removeTemps skips.
            files[i].temp = hiddenNameBeside(files[i].target, "tmp");
            result.rows += convertFile(files[i]);
        }
    } catch (...) {
        removeTemps();
        // Any exception, not only StoreError, is passed on unchanged once the temps are gone.
        throw;
    }

    if (inPlace) {
        result.originalsDir = freeOriginalsDir(targetDir);
        // mkdir rather than mkpath, so this also fails if the free name was taken after
        // freeOriginalsDir looked.
        if (!QDir().mkdir(result.originalsDir)) {
            removeTemps();
            throw StoreError(result.originalsDir,
                             QStringLiteral("the folder for the original files cannot be made"));
        }
    }
    try {
        placeAll(files, result.originalsDir);
    } catch (const StoreError &error) {
        // The order matters. Displaced files return to their targets first, then unplaced temps
        // go, then the originals folder. rmdir removes that folder only if it is empty, as it is
        // once every original has gone back.
        undoPlacing(files);
        removeTemps();
        if (!result.originalsDir.isEmpty())
            QDir().rmdir(result.originalsDir);
        // The failing file and reason are kept, with a note that the folders are unchanged.
        throw StoreError(error.file(), error.reason() + QStringLiteral("; the folder was left as it was"));
    }
    for (const PendingFile &file : files) {
        // Out of place, the displaced files are the program folder's old files, now replaced, so
        // they are deleted. In place, they are the Jet originals and stay in the originals folder.
        if (!inPlace && !file.displaced.isEmpty())
            removeDictionaryFile(file.displaced);
        result.converted << file.name;
    }
    if (step)
        step(int(files.size()), int(files.size()), QString());
    return result;
}

} // namespace store
