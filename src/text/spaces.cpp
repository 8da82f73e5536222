// SPDX-License-Identifier: GPL-3.0-or-later
#include "spaces.h"

namespace text {

// Only code 32 counts as a space; all-space or empty text gives an empty view, since the second
// loop never runs.
QStringView TrimSpaces(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace text
