// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform.h"

#include <QDate>
#include <QLocale>
#include <QString>

namespace session {

// The text of the update reminder (style 68).
QString UpdateReminderText();

// The user's short date format with the year written out in four digits, so that the stored
// text reads back as the same date, never in another century.
QString ReminderDateFormat(const QLocale &locale = QLocale());
// The reminder date as stored (before encoding): the date in that format, or in ISO form when
// the locale's text would not survive the settings encoding or would not read back.
QString ReminderDateText(const QDate &date, const QLocale &locale = QLocale());
// Reads a stored date; an invalid QDate when the text is no date.
QDate ReadReminderDate(const QString &text, const QLocale &locale = QLocale());

// The update reminder. Keeps the `Duration` setting (section "Settings", encoded key and value):
// absent or unreadable, it becomes today's date silently; more than 14 days away from today, the
// user is asked whether to look for an update, the date becomes today's, and on Yes the download
// page is opened after the date was written.
void CheckUpdateReminder(platform::SettingsStore &settings, platform::Clock &clock,
                         platform::MessageBoxes &messages, platform::UrlOpener &urls,
                         const QString &downloadAddress);

} // namespace session
