// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The names of dictionaries and where their files lie in a program folder, and how text quoted
// from a file is shown in a message.

#include <QString>
#include <QStringView>

namespace store {

// Why `name` cannot name a dictionary, or an empty text when it can. A dictionary's name becomes
// its file name in the program folder, so it holds no path separator, "..", drive mark or
// control character, nor a character that file systems reject; it neither starts nor ends with
// a space or a dot, is no system device name, and is none of "divination", "clone" (the
// catalogue's and the template's own files) and "All" (the dictionary list's entry for every
// dictionary), in any letter case. Nor does it hold a character that shows nothing or changes how
// the text around it shows, by which one name could pass for another: format characters (zero-width
// spaces and joiners, direction marks, overrides and isolates, the byte order mark, soft hyphens),
// other characters that are ignored when shown (fillers, variation selectors, tag characters),
// line and paragraph separators, private-use, unassigned and non-characters, and halves of
// surrogate pairs.
QString DictionaryNameProblem(QStringView name);

// The file name of a dictionary: its name in lower case with ".dll".
QString DictionaryFileName(QStringView name);

// Path helpers. The program folder holds the catalogue, one file per dictionary and the template.
QString DictionaryPath(const QString &programDir, const QString &name);
QString CataloguePath(const QString &programDir);
QString TemplatePath(const QString &programDir);
// True for a plain file at the path: not a folder, not hidden. Dictionary existence checks use it.
bool IsPlainFile(const QString &path);
// True when the file's first bytes are those of a Jet database (Access 97 to 2003), whatever its
// name.
bool IsJetFile(const QString &path);

// Text quoted from a file, fit to stand inside a message line: control characters and line or
// paragraph separators are shown escaped (\r, \n, \t, \x{1b}), never as breaks.
QString Printable(QStringView text);

} // namespace store
