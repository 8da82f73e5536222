// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's seams to the desktop. Each is an abstract class with one real Qt implementation
// (realplatform.h) and a test double (tests/support/doubles.h). Windows receive them through the
// application object; nothing reaches for a global.

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace platform {

// Message-box styles: icon and buttons.
enum MessageStyle : int {
    Critical = 16,         // critical icon, OK
    YesNoInformation = 68, // information icon, Yes and No
    Information = 64,      // information icon, OK
};
enum MessageAnswer : int { Ok = 1, Yes = 6, No = 7 };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows `text` (a carriage return is a line break) titled "Augurdex"; returns the button.
    virtual MessageAnswer show(QWidget *parent, const QString &text, MessageStyle style) = 0;
};

// Per-user string settings addressed by section and key; an absent key reads as "".
// Keys and values are stored exactly as given; the caller encodes them.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QString value(const QString &section, const QString &key) = 0;
    // Returns false when the value could not be stored.
    virtual bool setValue(const QString &section, const QString &key, const QString &value) = 0;
};

// Tells whether another copy of the program already runs for this user.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // Called once at start-up; claims the instance when no other copy holds it.
    virtual bool anotherInstanceRunning() = 0;
};

// What a later copy of the program asks of the copy that already runs.
struct InstanceRequest {
    enum Kind { Raise, LookUp };
    Kind kind = Raise;
    QString term; // LookUp: the term to look up and display
};

// Carries requests from a later copy of the program to the one that runs, for the same user.
class InstanceChannel {
public:
    virtual ~InstanceChannel() = default;
    // A later copy: hands the request over; true once the running copy took it.
    virtual bool send(const InstanceRequest &request) = 0;
    // The running copy: from now on every request taken goes to `take`, on this thread. False
    // when the channel cannot be opened; no request comes then.
    virtual bool listen(std::function<void(const InstanceRequest &)> take) = 0;
};

class ConnectionProbe {
public:
    virtual ~ConnectionProbe() = default;
    virtual bool isConnected() = 0;
};

// Hands an address to the system's default browser, without waiting for it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no browser or opener could be started for the address.
    virtual bool open(const QUrl &address) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDate today() = 0;
    // The interval a timer of the program runs at, for its nominal interval in milliseconds.
    virtual int timerInterval(int nominalMilliseconds) = 0;
};

// Pseudo-random numbers r with 0 <= r < 1.
class Random {
public:
    virtual ~Random() = default;
    virtual void seedFromClock() = 0;
    virtual double next() = 0;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, or "" when the user cancelled.
    virtual QString openFileName(QWidget *parent) = 0;
    // A file to read or write, asked with a caption and a filter such as "CSV files (*.csv)";
    // "" when the user cancelled. Saving starts from `suggestedName` and asks before replacing.
    virtual QString chooseFileToOpen(QWidget *parent, const QString &caption, const QString &filter) = 0;
    virtual QString chooseFileToSave(QWidget *parent, const QString &caption, const QString &suggestedName,
                                     const QString &filter) = 0;
};

// Makes the web view that a window embeds. Its interface names the widget it makes, so it is
// declared with that widget, one layer up (ui/webview.h); this layer only carries the pointer.
class WebViewFactory;

// Every seam the program uses. Not owning: main() and the tests keep the objects alive.
struct Platform {
    MessageBoxes *messages = nullptr;
    SettingsStore *settings = nullptr;
    InstanceGuard *instance = nullptr;
    InstanceChannel *channel = nullptr; // none: a later copy only gets the message
    ConnectionProbe *connection = nullptr;
    UrlOpener *urls = nullptr;
    Clock *clock = nullptr;
    Random *random = nullptr;
    FileDialogs *files = nullptr;
    WebViewFactory *webViews = nullptr;
};

} // namespace platform
