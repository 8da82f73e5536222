// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rows of one Jet table as the reader hands them over: every value as text, laid out as the
// store's record sets keep them.

#include <QString>
#include <QStringList>

#include <vector>

namespace jet {

struct Table {
    QStringList fields;
    // All text of all rows, one cell after the other; cell i spans ends[i-1]..ends[i]. A negative
    // end marks a null cell (its span is empty, its end is -end - 1).
    QString text;
    std::vector<qint32> ends;
    qsizetype rows = 0;

    // The text of a cell, and whether it is null.
    QStringView cell(qsizetype row, int field, bool *isNull = nullptr) const;
};

} // namespace jet
