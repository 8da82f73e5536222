// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/merge.h"

#include "logging.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Debug messages are off unless the logging rules ask for them: every failure the merge passes
// over reaches the user as a refusal or a result already.
Q_LOGGING_CATEGORY(lcMerge, "augurdex.merge", QtInfoMsg)

namespace update {

namespace {

// The rows of the update file that name one dictionary (names equal without regard to case), in
// the order of the update file.
struct Group {
    QString name;  // the first row's `names`, as received: it gives the display name
    QString lower; // the name in lower case: the file name and the `names` written
    QVector<qsizetype> rows;
};

enum class Outcome {
    Added,        // the row goes into the file
    AlreadyThere, // its Link was in the file before this run
    Repeated,     // its Link came with an earlier row of this run
};

QString fileNameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

// New dictionaries are made under a hidden name with this start and take their own name when
// complete. Files left so by a merge that was killed are removed by the next one.
constexpr char kNewFilePrefix[] = ".augurdex-new-";

// Names are the same dictionary for the merge when they agree in NFC and lower case.
QString comparable(const QString &name) {
    return name.normalized(QString::NormalizationForm_C).toLower().normalized(QString::NormalizationForm_C);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A hidden file of the folder that nothing lists, removed when it goes unless kept (published).
class NewFile {
public:
    NewFile() = default;
    ~NewFile() {
        if (!m_path.isEmpty())
            ::unlink(QFile::encodeName(m_path).constData());
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    const QString &path() const { return m_path; }

    // Copies `source` (never followed if it is a link) into a new hidden file of `dir`; returns
    // why it failed.
    std::optional<QString> copyFrom(const QString &source, const QString &dir) {
        const int in =
            ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            return errno == ELOOP ? QStringLiteral("it is a symbolic link, which the merge does not follow")
                                  : systemError(errno);
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(in);
            return QStringLiteral("not a file");
        }
        QByteArray name =
            QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(kNewFilePrefix)) + "XXXXXX";
        const int out = ::mkostemp(name.data(), O_CLOEXEC);
        if (out < 0) {
            const int error = errno;
            ::close(in);
            return QStringLiteral("a new file cannot be made in the program folder (%1)")
                .arg(systemError(error));
        }
        m_path = QFile::decodeName(name);
        std::optional<QString> problem;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                problem = systemError(errno);
                break;
            }
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(out, buffer + done, size_t(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0) {
                    problem = systemError(errno);
                    break;
                }
                done += put;
            }
            if (problem)
                break;
        }
        // An installed template may be read-only; its copy must take the new rows.
        if (!problem && ::fchmod(out, (st.st_mode & 0777) | S_IRUSR | S_IWUSR) != 0)
            problem = systemError(errno);
        if (!problem && ::fsync(out) != 0)
            problem = systemError(errno);
        ::close(in);
        if (::close(out) != 0 && !problem)
            problem = systemError(errno);
        return problem;
    }

    // Gives the file the name `target`, never replacing a file there, and makes the new name
    // last; returns why it failed.
    std::optional<QString> publishAs(const QString &target) {
        const QByteArray from = QFile::encodeName(m_path);
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS)
                return systemError(errno);
            // A file system without that kind of rename: a second name, then the first one goes.
            if (::link(from.constData(), to.constData()) != 0)
                return systemError(errno);
            ::unlink(from.constData());
        }
        m_path.clear();
        const int dir = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return std::nullopt;
    }

private:
    QString m_path;
};

// Removes the hidden files of new dictionaries that a merge which was killed left behind, with
// their journals. Only called under the folder's lock: no merge is using them.
void removeLeftovers(const QString &programDir) {
    const QStringList names = QDir(programDir)
                                  .entryList({QLatin1String(kNewFilePrefix) + QLatin1Char('*')},
                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        ::unlink(QFile::encodeName(programDir + QLatin1Char('/') + name).constData());
}

class Merger {
public:
    Merger(const QString &programDir, const store::Recordset &updates, MergeResult &result)
        : m_programDir(programDir)
        , m_updates(updates)
        , m_result(result)
        , m_names(updates.requireField(u"names"))
        , m_key(updates.requireField(u"Key"))
        , m_link(updates.requireField(u"Link")) {}

    void run() {
        openCatalogue();
        const QVector<Group> groups = groupRows();
        // In order of first appearance, so that new dictionaries enter the catalogue in that order.
        QHash<QString, const Group *> newNames; // comparable name -> the first group with it
        for (const Group &group : groups) {
            if (const auto problem = lookalikeProblem(group, newNames))
                refuseGroup(group, *problem);
            else
                mergeGroup(group);
        }
        std::stable_sort(m_result.refusals.begin(), m_result.refusals.end(),
                         [](const Refusal &a, const Refusal &b) { return a.row < b.row; });
    }

private:
    void openCatalogue() {
        try {
            m_catalogueConnection = store::OpenForWriting(store::CataloguePath(m_programDir));
            m_catalogue = store::OpenRecords(m_catalogueConnection);
            const int names = m_catalogue.requireField(u"names");
            for (qsizetype row = 0; row < m_catalogue.RecordCount(); ++row) {
                const store::Value value = m_catalogue.valueAt(row, names);
                if (!value.isEmpty())
                    noteListed(value.toString());
            }
            m_catalogueOpen = true;
        } catch (const store::StoreError &error) {
            qCDebug(lcMerge).noquote() << "the catalogue cannot be read:" << error.message();
            m_result.catalogueError = error.message();
        }
    }

    // Refuses the rows that cannot be merged anywhere and groups the others by dictionary.
    QVector<Group> groupRows() {
        QVector<Group> groups;
        QHash<QString, int> groupOf;
        for (qsizetype row = 0; row < m_updates.RecordCount(); ++row) {
            const store::Value names = m_updates.valueAt(row, m_names);
            QStringList missing;
            if (names.isEmpty())
                missing << QStringLiteral("names");
            if (m_updates.valueAt(row, m_key).isEmpty())
                missing << QStringLiteral("Key");
            if (m_updates.valueAt(row, m_link).isEmpty())
                missing << QStringLiteral("Link");
            if (!missing.isEmpty()) {
                refuse(row, names.toString(),
                       QStringLiteral("the row has no value in %1").arg(missing.join(QStringLiteral(", "))));
                continue;
            }
            const QString name = names.toString();
            const QString unsafe = store::DictionaryNameProblem(name);
            if (!unsafe.isEmpty()) {
                refuse(row, name, unsafe);
                continue;
            }
            const QString lower = name.toLower();
            const auto found = groupOf.constFind(lower);
            if (found == groupOf.constEnd()) {
                groupOf.insert(lower, int(groups.size()));
                groups.append(Group{name, lower, {row}});
            } else {
                groups[*found].rows.append(row);
            }
        }
        return groups;
    }

    void noteListed(const QString &name) {
        m_listed.insert(name.toLower());
        m_listedComparable.insert(comparable(name), name);
    }

    // A name that is neither listed nor new by its letters alone but agrees in NFC with a listed
    // name, or with the new name of an earlier row, would pass for that dictionary: refused.
    std::optional<QString> lookalikeProblem(const Group &group,
                                            QHash<QString, const Group *> &newNames) const {
        if (m_listed.contains(group.lower))
            return std::nullopt;
        const QString key = comparable(group.name);
        if (const auto listed = m_listedComparable.constFind(key); listed != m_listedComparable.constEnd()) {
            return QStringLiteral("the name differs from the listed dictionary \"%1\" only in how its "
                                  "characters are encoded (Unicode normalisation), so it would pass for it")
                .arg(store::Printable(*listed));
        }
        if (const auto earlier = newNames.constFind(key); earlier != newNames.constEnd()) {
            return QStringLiteral("the name differs from \"%1\" of row %2 only in how its characters are "
                                  "encoded (Unicode normalisation), so it would pass for it")
                .arg(store::Printable((*earlier)->name))
                .arg((*earlier)->rows.first() + 1);
        }
        newNames.insert(key, &group);
        return std::nullopt;
    }

    void mergeGroup(const Group &group) {
        const QString path = store::DictionaryPath(m_programDir, group.lower);
        const QFileInfo info(path);
        const bool inFolder = info.exists() || info.isSymLink();
        if (m_catalogueOpen && m_listed.contains(group.lower)) {
            mergeIntoExisting(group, path, false);
        } else if (!m_catalogueOpen) {
            // Without the catalogue nothing can be listed: merge into the files that are there.
            if (inFolder)
                mergeIntoExisting(group, path, false);
            else
                refuseGroup(group, QStringLiteral("the dictionary catalogue cannot be opened, so the new "
                                                  "dictionary cannot be listed"));
        } else if (inFolder) {
            // A file that is there but not listed holds entries of its own: list it, never replace it.
            mergeIntoExisting(group, path, true);
        } else if (m_creations >= kMaxNewDictionaries) {
            refuseGroup(group, QStringLiteral("the update makes more new dictionaries than the %1 one update "
                                              "may make; this one was not made")
                                   .arg(kMaxNewDictionaries));
        } else {
            ++m_creations;
            createAndMerge(group, path);
        }
    }

    void mergeIntoExisting(const Group &group, const QString &path, bool list) {
        store::Connection connection;
        store::Recordset target;
        QVector<Outcome> outcomes;
        QString damaged;
        try {
            connection = store::OpenForWriting(path);
            target = store::OpenRecords(connection);
            const int link = requireDictionaryFields(target);
            outcomes = decide(group, target, link, false);
            damaged = store::AppendRoomProblem(connection, outcomes.count(Outcome::Added));
        } catch (const store::StoreError &error) {
            qCDebug(lcMerge).noquote()
                << "a dictionary's rows are refused, its file cannot be opened:" << error.message();
            if (list)
                refuseGroup(group,
                            QStringLiteral("%1 is in the folder but not in the catalogue and cannot be "
                                           "read (%2); it was left as it is")
                                .arg(fileNameOf(path), error.reason()));
            else
                refuseGroup(group, QStringLiteral("the dictionary file %1 cannot be opened: %2")
                                       .arg(fileNameOf(path), error.reason()));
            return;
        }
        if (!damaged.isEmpty()) {
            refuseGroup(group, QStringLiteral("%1: %2").arg(fileNameOf(path), damaged));
            return;
        }
        if (list) {
            const QString display = DisplayName(group.name);
            if (const auto problem = addToCatalogue(display, group.lower)) {
                refuseGroup(group, QStringLiteral("%1 cannot be entered in the catalogue: %2")
                                       .arg(fileNameOf(path), *problem));
                return;
            }
            noteListed(display);
            m_result.dictionariesListed << display;
        }
        const auto problem = write(connection, target, group, outcomes);
        tally(group, outcomes,
              problem ? QStringLiteral("%1: %2").arg(fileNameOf(path), *problem) : QString());
    }

    void createAndMerge(const Group &group, const QString &path) {
        const QString templatePath = store::TemplatePath(m_programDir);
        if (const auto problem = templateProblem()) {
            refuseGroup(
                group,
                QStringLiteral("the template %1 cannot be used: %2").arg(fileNameOf(templatePath), *problem));
            return;
        }
        NewFile file;
        if (const auto problem = file.copyFrom(templatePath, m_programDir)) {
            refuseGroup(group, QStringLiteral("%1 cannot be copied to %2: %3")
                                   .arg(fileNameOf(templatePath), fileNameOf(path), *problem));
            return;
        }
        QVector<Outcome> outcomes;
        std::optional<QString> problem;
        {
            store::Connection connection;
            store::Recordset target;
            try {
                connection = store::OpenForWriting(file.path());
                target = store::OpenRecords(connection);
                const int link = requireDictionaryFields(target);
                outcomes = decide(group, target, link, true);
                const QString damaged = store::AppendRoomProblem(connection, outcomes.count(Outcome::Added));
                if (!damaged.isEmpty())
                    problem = damaged;
                else
                    problem = write(connection, target, group, outcomes);
            } catch (const store::StoreError &error) {
                qCDebug(lcMerge).noquote() << "a new dictionary's file cannot be opened:" << error.message();
                problem = QStringLiteral("the new dictionary file cannot be opened: %1").arg(error.reason());
            }
            // The connection closes here, before the file takes its name.
        }
        if (problem) {
            refuseGroup(group, QStringLiteral("%1: %2").arg(fileNameOf(path), *problem));
            return;
        }
        // The file is complete before it takes its name and before the catalogue names it, so that
        // a listed dictionary always has its whole file. A merge killed in between leaves a file
        // that is not listed, which the next merge lists and merges into.
        if (const auto published = file.publishAs(path)) {
            refuseGroup(group, QStringLiteral("the new dictionary file %1 cannot be put in place: %2")
                                   .arg(fileNameOf(path), *published));
            return;
        }
        const QString display = DisplayName(group.name);
        if (const auto catalogueProblem = addToCatalogue(display, group.lower)) {
            // Made in this run under the folder's lock and named nowhere: no merge, and no reader,
            // can have listed it.
            ::unlink(QFile::encodeName(path).constData());
            refuseGroup(
                group,
                QStringLiteral("%1 cannot be entered in the catalogue: %2").arg(display, *catalogueProblem));
            return;
        }
        noteListed(display);
        m_result.dictionariesCreated << display;
        tally(group, outcomes, QString());
    }

    // The field index of Link; throws when the table lacks a field the merge writes.
    static int requireDictionaryFields(const store::Recordset &records) {
        records.requireField(u"names");
        records.requireField(u"Key");
        return records.requireField(u"Link");
    }

    // The duplicate check: a row is added unless its Link is in the file or came with an earlier
    // row of this run. The first row of a new dictionary is added unchecked.
    QVector<Outcome> decide(const Group &group, const store::Recordset &target, int targetLink,
                            bool firstUnchecked) const {
        QSet<QStringView> inFile;
        inFile.reserve(target.RecordCount());
        for (qsizetype row = 0; row < target.RecordCount(); ++row) {
            const store::Value value = target.valueAt(row, targetLink);
            if (!value.isNull)
                inFile.insert(value.text);
        }
        QSet<QStringView> added;
        QVector<Outcome> outcomes;
        outcomes.reserve(group.rows.size());
        for (qsizetype i = 0; i < group.rows.size(); ++i) {
            const QStringView link = m_updates.valueAt(group.rows.at(i), m_link).text;
            if (i == 0 && firstUnchecked) {
                outcomes.append(Outcome::Added);
                added.insert(link);
            } else if (inFile.contains(link)) {
                outcomes.append(Outcome::AlreadyThere);
            } else if (added.contains(link)) {
                outcomes.append(Outcome::Repeated);
            } else {
                outcomes.append(Outcome::Added);
                added.insert(link);
            }
        }
        return outcomes;
    }

    // Appends the added rows in one transaction; returns why it failed, and then nothing is kept.
    std::optional<QString> write(store::Connection &connection, store::Recordset &target, const Group &group,
                                 const QVector<Outcome> &outcomes) const {
        if (!outcomes.contains(Outcome::Added))
            return std::nullopt;
        try {
            connection.beginTransaction();
            for (qsizetype i = 0; i < group.rows.size(); ++i) {
                if (outcomes.at(i) != Outcome::Added)
                    continue;
                const qsizetype row = group.rows.at(i);
                target.AddNew();
                target.setField(u"names", group.lower);
                target.setField(u"Key", m_updates.valueAt(row, m_key).toString());
                target.setField(u"Link", m_updates.valueAt(row, m_link).toString());
                target.Update();
            }
            connection.commit();
        } catch (const store::StoreError &error) {
            qCDebug(lcMerge).noquote() << "a dictionary's new rows were rolled back:" << error.message();
            connection.rollback();
            return error.reason();
        }
        return std::nullopt;
    }

    // Counts the group's rows. After a failed write, the rows meant for the file are refused,
    // and so are their repeats: neither is in the file.
    void tally(const Group &group, const QVector<Outcome> &outcomes, const QString &failure) {
        for (qsizetype i = 0; i < group.rows.size(); ++i) {
            switch (outcomes.at(i)) {
            case Outcome::AlreadyThere:
                ++m_result.duplicates;
                break;
            case Outcome::Repeated:
            case Outcome::Added:
                if (!failure.isEmpty())
                    refuse(group.rows.at(i), failure);
                else if (outcomes.at(i) == Outcome::Added)
                    ++m_result.added;
                else
                    ++m_result.duplicates;
                break;
            }
        }
    }

    std::optional<QString> templateProblem() {
        if (!m_templateChecked) {
            m_templateChecked = true;
            const QString templatePath = store::TemplatePath(m_programDir);
            if (store::IsSymbolicLink(templatePath)) {
                m_templateProblem = QStringLiteral("it is a symbolic link, which the merge does not follow");
                return m_templateProblem;
            }
            try {
                store::Connection connection = store::OpenDictionary(templatePath);
                const store::Recordset records = store::OpenRecords(connection);
                requireDictionaryFields(records);
                const QString damaged = store::AppendRoomProblem(connection, 1);
                if (!damaged.isEmpty())
                    m_templateProblem = damaged;
            } catch (const store::StoreError &error) {
                qCDebug(lcMerge).noquote() << "the template cannot be used:" << error.message();
                m_templateProblem = error.reason();
            }
        }
        return m_templateProblem;
    }

    std::optional<QString> addToCatalogue(const QString &display, const QString &lower) {
        try {
            m_catalogue.AddNew();
            m_catalogue.setField(u"names", display);
            m_catalogue.setField(u"Database", store::DictionaryFileName(lower));
            m_catalogue.Update();
        } catch (const store::StoreError &error) {
            qCDebug(lcMerge).noquote() << "the catalogue cannot name a new dictionary:" << error.message();
            return error.reason();
        }
        return std::nullopt;
    }

    void refuse(qsizetype row, const QString &dictionary, const QString &reason) {
        m_result.refusals.append(Refusal{row + 1, dictionary, reason});
    }
    void refuse(qsizetype row, const QString &reason) {
        refuse(row, m_updates.valueAt(row, m_names).toString(), reason);
    }
    void refuseGroup(const Group &group, const QString &reason) {
        for (const qsizetype row : group.rows)
            refuse(row, reason);
    }

    const QString m_programDir;
    const store::Recordset &m_updates;
    MergeResult &m_result;
    const int m_names;
    const int m_key;
    const int m_link;

    store::Connection m_catalogueConnection;
    store::Recordset m_catalogue;
    bool m_catalogueOpen = false;
    QSet<QString> m_listed; // lower-case names in the catalogue
    // The catalogue's names by their comparable form (NFC, lower case).
    QHash<QString, QString> m_listedComparable;
    int m_creations = 0; // new dictionaries this run tried to make

    bool m_templateChecked = false;
    std::optional<QString> m_templateProblem;
};

} // namespace

QString DisplayName(const QString &name) {
    if (name.isEmpty())
        return name;
    const qsizetype first =
        name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate() ? 2 : 1;
    const QString display = name.left(first).toUpper() + name.mid(first);
    // The program finds a dictionary's file through its display name in lower case; a letter whose
    // upper case lowers to another text (ß to SS, ﬀ to FF, ı to I) would name another file.
    return display.toLower() == name.toLower() ? display : name;
}

MergeResult MergeUpdateFile(const QString &programDir, const QString &updateFile,
                            const MergeOptions &options) {
    MergeResult result;
    result.updateFile = updateFile;
    store::Connection connection;
    store::Recordset updates;
    std::optional<Merger> merger;
    try {
        // Taken as it stands: nothing is created, changed or removed beside the update file, and
        // the whole file is checked before anything is written.
        connection = store::OpenDictionary(updateFile, store::Access::Immutable);
        store::QuickCheck(connection);
        updates = store::OpenRecords(connection);
        merger.emplace(programDir, updates, result);
    } catch (const store::StoreError &error) {
        qCDebug(lcMerge).noquote() << "the update file cannot be read:" << error.message();
        result.status = MergeStatus::UnreadableUpdateFile;
        result.error = error.message();
        return result;
    }
    result.rows = updates.RecordCount();
    if (result.rows == 0) {
        result.status = MergeStatus::NothingToUpdate;
        return result;
    }
    FolderLock::Outcome locked = FolderLock::acquire(programDir, options.lockWait, options.whileWaiting);
    if (!locked.lock.isHeld()) {
        result.status = locked.failure == FolderLock::Failure::Busy ? MergeStatus::FolderBusy
                                                                    : MergeStatus::FolderNotLockable;
        result.error = locked.error;
        return result;
    }
    removeLeftovers(programDir);
    merger->run();
    // Every write is committed; the lock goes with `locked`.
    return result;
}

} // namespace update
