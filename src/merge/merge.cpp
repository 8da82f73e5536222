#include "merge/merge.h"

#include "store/store.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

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
        for (const Group &group : groups)
            mergeGroup(group);
        std::stable_sort(m_result.refusals.begin(), m_result.refusals.end(),
                         [](const Refusal &a, const Refusal &b) { return a.row < b.row; });
    }

private:
    void openCatalogue() {
        try {
            m_catalogueConnection =
                store::OpenDictionary(store::CataloguePath(m_programDir), store::Access::ReadWrite);
            m_catalogue = store::OpenRecords(m_catalogueConnection);
            const int names = m_catalogue.requireField(u"names");
            for (qsizetype row = 0; row < m_catalogue.RecordCount(); ++row) {
                const store::Value value = m_catalogue.valueAt(row, names);
                if (!value.isEmpty())
                    m_listed.insert(value.text.toString().toLower());
            }
            m_catalogueOpen = true;
        } catch (const store::StoreError &error) {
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
        } else {
            createAndMerge(group, path);
        }
    }

    void mergeIntoExisting(const Group &group, const QString &path, bool list) {
        store::Connection connection;
        store::Recordset target;
        int link = -1;
        try {
            connection = store::OpenDictionary(path, store::Access::ReadWrite);
            target = store::OpenRecords(connection);
            link = requireDictionaryFields(target);
        } catch (const store::StoreError &error) {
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
        if (list) {
            const QString display = DisplayName(group.name);
            if (const auto problem = addToCatalogue(display, group.lower)) {
                refuseGroup(group, QStringLiteral("%1 cannot be entered in the catalogue: %2")
                                       .arg(fileNameOf(path), *problem));
                return;
            }
            m_listed.insert(group.lower);
            m_result.dictionariesListed << display;
        }
        const QVector<Outcome> outcomes = decide(group, target, link, false);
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
        QFile source(templatePath);
        if (!source.copy(path)) {
            refuseGroup(group, QStringLiteral("%1 cannot be copied to %2: %3")
                                   .arg(fileNameOf(templatePath), fileNameOf(path), source.errorString()));
            return;
        }
        // An installed template may be read-only; its copy must take the new rows.
        QFile::setPermissions(path,
                              QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        std::optional<QString> problem;
        {
            store::Connection connection;
            store::Recordset target;
            try {
                connection = store::OpenDictionary(path, store::Access::ReadWrite);
                target = store::OpenRecords(connection);
                const int link = requireDictionaryFields(target);
                const QVector<Outcome> outcomes = decide(group, target, link, true);
                problem = write(connection, target, group, outcomes);
                if (!problem) {
                    const QString display = DisplayName(group.name);
                    // The file is complete before the catalogue names it, so that a listed
                    // dictionary always has its file.
                    if (const auto catalogueProblem = addToCatalogue(display, group.lower)) {
                        problem = QStringLiteral("%1 cannot be entered in the catalogue: %2")
                                      .arg(display, *catalogueProblem);
                    } else {
                        m_listed.insert(group.lower);
                        m_result.dictionariesCreated << display;
                        tally(group, outcomes, QString());
                        return;
                    }
                } else {
                    problem = QStringLiteral("%1: %2").arg(fileNameOf(path), *problem);
                }
            } catch (const store::StoreError &error) {
                problem = QStringLiteral("the new dictionary file %1 cannot be opened: %2")
                              .arg(fileNameOf(path), error.reason());
            }
        }
        // The connection is closed here; the copy made in this run goes, and nothing names it.
        QFile::remove(path);
        refuseGroup(group, *problem);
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
            try {
                store::Connection connection = store::OpenDictionary(store::TemplatePath(m_programDir));
                const store::Recordset records = store::OpenRecords(connection);
                requireDictionaryFields(records);
            } catch (const store::StoreError &error) {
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

MergeResult MergeUpdateFile(const QString &programDir, const QString &updateFile) {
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
        result.status = MergeStatus::UnreadableUpdateFile;
        result.error = error.message();
        return result;
    }
    result.rows = updates.RecordCount();
    if (result.rows == 0) {
        result.status = MergeStatus::NothingToUpdate;
        return result;
    }
    merger->run();
    return result;
}

} // namespace update
