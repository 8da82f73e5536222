// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sample dictionaries the lookup tests read, and the texts the lookup commands tell the user,
// each with its message style ("64:" an information, "16:" a critical message), as the tests of
// the commands and of the main window compare them.

#include <QString>
#include <QStringList>

namespace lookupsamples {

inline const QStringList kTarot = {"Tarot", "tarot card", "Star", "The Fool", "Totot"};
inline const QStringList kRunes = {"Fehu", "Uruz", "Tarot rune"};
inline const QStringList kPsychic = {"Aura", "Tarot", "tar pit"};
inline const QStringList kAll = kTarot + kRunes + kPsychic;

inline const QString kEnterTerm = QStringLiteral("64:Please Enter Search Term");
inline const QString kNotFound =
    QStringLiteral("64:Keyword not found - Please search in google\rOr write to us so "
                   "that we can add the term in our dictionary");

// The message of a dictionary whose file is missing or cannot be read.
inline QString missingText(const QString &name) {
    return QStringLiteral(
               "16:%1 Dictionary is missing\rPlease download %1 Dictionary Database\rOr Reinstall the "
               "Software")
        .arg(name);
}

// The link fixtures::writeDictionary gives a key when no links are given.
inline QString link(const QString &name, const QString &key) {
    return QStringLiteral("https://example.test/%1/%2").arg(name.toLower(), key);
}

} // namespace lookupsamples
