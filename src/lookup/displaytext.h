// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text from files (keys, dictionary names, addresses, page titles) as the program shows it. Such
// text may hold characters that change how the rest of a line is drawn without being seen
// themselves: a right-to-left override turns "txt.exe" around, a zero-width space or a soft
// hyphen hides a difference between two keys. DisplayText makes each of them visible and keeps
// the text from reordering whatever is drawn beside it.

#include <QString>
#include <QStringView>

namespace lookup {

// `text` for display, wrapped in a first-strong isolate (U+2068 ... U+2069), so that its direction
// comes from its own first strong letter and it cannot reorder the text around it. Inside it,
// these characters are replaced by a visible escape such as "<U+202E>":
//
// - every format character (general category Cf): the direction embeddings, overrides, isolates
//   and marks (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C), the zero-width space,
//   non-joiner and joiner (U+200B-U+200D), the word joiner and invisible operators
//   (U+2060-U+2064), the byte order mark (U+FEFF), the soft hyphen (U+00AD), the tag characters;
// - the C0 and C1 controls (tab and line breaks too) and the line and paragraph separators;
// - a surrogate that is not half of a pair.
//
// One exception: a zero-width joiner between two pictographs (an emoji sequence such as a family
// or a rainbow flag) stays, since it only joins them into one picture and hides no letter.
// Everything else stays as it is: Arabic and Hebrew, combining marks, variation selectors, emoji
// and their skin tones. A text that already holds "<U+202E>" as letters looks the same as an
// escaped override; the escape is for the eye, not for telling texts apart.
QString DisplayText(QStringView text);

// DisplayText for a text quoted inside a longer line (a message naming a dictionary or a file):
// a text with nothing to escape and no right-to-left letter stays exactly as it is, since it can
// neither hide anything nor reorder the line around it.
QString InlineText(QStringView text);

} // namespace lookup
