// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

struct sqlite3;

// What the user looked up and collected, kept in a plain database file of its own in the user's
// data folder: the history of entries shown, most recent first, and the favourites with a note
// each. Nothing of it leaves the machine.
namespace history {

// The most entries the history keeps; the oldest go first.
inline constexpr int kMaxEntries = 10000;

// One entry shown: its term (the key as the dictionary spells it), the dictionary it came from,
// its address and when it was shown.
struct Entry {
    QString term;
    QString dictionary;
    QString link;
    QDateTime shown;
};

struct Favourite {
    QString term;
    QString dictionary;
    QString link;
    QString note;
    QDateTime added;
};

// What an import of favourites did, or why it changed nothing.
struct ImportResult {
    int added = 0;
    int alreadyThere = 0;
    QString error; // the reason, naming the line, when the file was refused
};

// The items whose term, dictionary or note holds the text, ignoring case and spaces at its ends;
// all of them for no text. Lists stay in their order.
QList<Entry> Filter(const QList<Entry> &entries, const QString &text);
QList<Favourite> Filter(const QList<Favourite> &favourites, const QString &text);

class HistoryFile {
public:
    // Opens the file, making it and its folder when missing. A file that is not a history file
    // (damaged, another program's, a newer layout) is moved aside to "<path>.bak", replacing an
    // earlier one, and a new file is started; problem() then says so once.
    explicit HistoryFile(const QString &path, int maxEntries = kMaxEntries);
    ~HistoryFile();
    HistoryFile(const HistoryFile &) = delete;
    HistoryFile &operator=(const HistoryFile &) = delete;

    QString path() const { return m_path; }
    // False when no file could be opened or made at all; every change then does nothing.
    bool isOpen() const { return m_db != nullptr; }
    // A message for the user about what happened at opening, empty when nothing did.
    QString problem() const { return m_problem; }

    // Puts the entry at the top of the history; an earlier entry of the same term (in any letter
    // case) is dropped, and the oldest beyond kMaxEntries go. One transaction each.
    bool record(const Entry &entry);
    // The history, most recent first.
    QList<Entry> entries() const;
    // Removes every entry and gives the file's space back.
    bool clearHistory();

    // False when the entry is a favourite already (same term in any case, same dictionary).
    bool addFavourite(const Favourite &favourite);
    bool removeFavourite(const QString &term, const QString &dictionary);
    bool isFavourite(const QString &term, const QString &dictionary) const;
    bool setNote(const QString &term, const QString &dictionary, const QString &note);
    // The favourites, most recently added first.
    QList<Favourite> favourites() const;

    // The favourites as UTF-8 CSV with the header "term,dictionary,link,note,added" ("added" in
    // ISO 8601, UTC).
    QByteArray exportFavourites() const;
    // Adds the favourites of a CSV file that are not there yet, all or none: a file with a fault
    // anywhere changes nothing and the result names the line.
    ImportResult importFavourites(const QByteArray &csv);

private:
    void open();
    bool openFile(QString *reason);
    void close();

    QString m_path;
    QString m_problem;
    int m_maxEntries = kMaxEntries;
    sqlite3 *m_db = nullptr;
};

} // namespace history
