// SPDX-License-Identifier: GPL-3.0-or-later
#include "reminder.h"

#include "session/settingstext.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace session {

namespace {

const QString Section = QStringLiteral("Settings");
const QString DurationKey = QStringLiteral("Duration");
constexpr qint64 QuietDays = 14;

} // namespace

QString UpdateReminderText() {
    return QCoreApplication::translate("session", "There maybe an update to this software available") +
           QLatin1Char('\r') + QCoreApplication::translate("session", "Do you want to check for an update?");
}

QString ReminderDateFormat(const QLocale &locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // "yy" reads back as 19xx; any run of y becomes the full year.
    static const QRegularExpression years(QStringLiteral("y+"));
    format.replace(years, QStringLiteral("yyyy"));
    if (!format.contains(QLatin1String("yyyy")))
        format = QStringLiteral("yyyy-MM-dd"); // a short format without a year cannot be read back
    return format;
}

QString ReminderDateText(const QDate &date, const QLocale &locale) {
    const QString format = ReminderDateFormat(locale);
    const QString text = locale.toString(date, format);
    // Digits or marks outside the single-byte range would be dropped by the settings encoding.
    if (DecodeSettingText(EncodeSettingText(text)) == text && locale.toDate(text, format) == date)
        return text;
    return date.toString(Qt::ISODate);
}

QDate ReadReminderDate(const QString &text, const QLocale &locale) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QDate();
    const QDate local = locale.toDate(trimmed, ReminderDateFormat(locale));
    if (local.isValid())
        return local;
    return QDate::fromString(trimmed, Qt::ISODate);
}

void CheckUpdateReminder(platform::SettingsStore &settings, platform::Clock &clock,
                         platform::MessageBoxes &messages, platform::UrlOpener &urls,
                         const QString &downloadAddress) {
    const QString key = EncodeSettingText(DurationKey);
    const QDate today = clock.today();
    auto writeToday = [&] { settings.setValue(Section, key, EncodeSettingText(ReminderDateText(today))); };

    const QString stored = DecodeSettingText(settings.value(Section, key));
    if (stored.isEmpty()) {
        writeToday();
        return;
    }
    const QDate date = ReadReminderDate(stored);
    if (!date.isValid()) {
        // A value that is no date would silence the reminder for good; start counting afresh.
        writeToday();
        return;
    }
    const qint64 days = today.daysTo(date);
    if (days >= -QuietDays && days <= QuietDays)
        return;

    const platform::MessageAnswer answer =
        messages.show(nullptr, UpdateReminderText(), platform::YesNoInformation);
    writeToday();
    if (answer == platform::Yes)
        urls.open(QUrl(downloadAddress));
}

} // namespace session
