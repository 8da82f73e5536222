// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fuzzer's input decoded into a dictionary file an attacker could make with the program's key:
// schema and rows as SQL run through the engine with none of the program's checks, edits to the
// plaintext of pages that are then encrypted and signed again, and damage to the file's bytes.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Where the crafted file also goes in the program folder before the merge, besides being the
// update file.
enum class Role {
    UpdateOnly,
    Dictionary, // replaces tarot.dll, a listed dictionary
    Catalogue,  // replaces divination.dll
    Template,   // replaces clone.dll
};

// Plaintext bytes of one page, changed so that the page still decrypts and passes its check.
struct PageEdit {
    int page = 1;
    int offset = 0;
    QByteArray bytes;
};

// One change to the encrypted bytes of the finished file.
struct FileEdit {
    enum Kind { Overwrite, CutPages, CutBytes, AppendPage } kind = Overwrite;
    qint64 amount = 0; // Overwrite: the offset, modulo the size; the cuts: how much goes
    QByteArray bytes;  // Overwrite: written at the offset; AppendPage: the first byte fills the page
};

struct Recipe {
    Role role = Role::UpdateOnly;
    QVector<QByteArray> statements; // each run on its own, in order
    QVector<PageEdit> pages;        // then these, on the closed file
    QVector<FileEdit> damage;       // and last these
};

Recipe DecodeRecipe(const uint8_t *data, size_t size);

// Writes the recipe's file at `path` (which must not exist). Statements the engine refuses are
// skipped; with `log`, each step and its outcome is printed on stderr.
void WriteRecipe(const Recipe &recipe, const QString &path, bool log);

} // namespace fuzz
