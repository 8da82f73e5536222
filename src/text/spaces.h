// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Trimming as the keyword box and the address box understand it.

#include <QStringView>

namespace text {

// The text with leading and trailing space characters (code 32) removed; tabs and other white
// space stay.
QStringView TrimSpaces(QStringView text);

} // namespace text
