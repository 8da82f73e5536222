// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test doubles for the platform seams: each records what the program asked of it and answers
// from a script the test sets up. Every double can also append a line to a shared journal, so
// that a test can check the order of effects across seams (for example "settings written, then
// page opened").

#include "platform/platform.h"
#include "ui/webview.h"

#include <QDate>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QQueue>

#include <QStringList>
#include <QVector>
#include <optional>

#include <functional>

namespace doubles {

// Answers from a queue; when it is empty, OK for styles 64 and 16 and No for style 68.
class RecordingMessageBoxes final : public platform::MessageBoxes {
public:
    struct Shown {
        QString text;
        platform::MessageStyle style;
    };
    platform::MessageAnswer show(QWidget *parent, const QString &text, platform::MessageStyle style) override;

    QQueue<platform::MessageAnswer> answers;
    QVector<Shown> shown;
    // Runs while the box is "open", before the answer is returned.
    std::function<void(const QString &text)> onShow;
    QStringList *journal = nullptr; // "message:<text>"
};

// Settings in memory, keyed by section and key exactly as given.
class MemorySettings final : public platform::SettingsStore {
public:
    QString value(const QString &section, const QString &key) override;
    bool setValue(const QString &section, const QString &key, const QString &value) override;

    bool contains(const QString &section, const QString &key) const;

    QMap<QPair<QString, QString>, QString> values;
    int writes = 0;
    bool failWrites = false;        // setValue stores nothing and returns false
    QStringList *journal = nullptr; // "setting:<section>/<key>=<value>"
};

// The hand-over between copies: records what a later copy sends and takes it or not as told; the
// running copy's `take` is kept so that a test can play a later copy.
class RecordingInstanceChannel final : public platform::InstanceChannel {
public:
    bool send(const platform::InstanceRequest &request) override {
        sent << request;
        return taken;
    }
    bool listen(std::function<void(const platform::InstanceRequest &)> take) override {
        this->take = std::move(take);
        return true;
    }
    QList<platform::InstanceRequest> sent;
    bool taken = true;
    std::function<void(const platform::InstanceRequest &)> take;
};

class FakeInstanceGuard final : public platform::InstanceGuard {
public:
    explicit FakeInstanceGuard(bool running = false)
        : running(running) {}
    bool anotherInstanceRunning() override {
        ++calls;
        return running;
    }
    bool running;
    int calls = 0;
};

class FakeConnectionProbe final : public platform::ConnectionProbe {
public:
    explicit FakeConnectionProbe(bool connected = false)
        : connected(connected) {}
    bool isConnected() override {
        ++calls;
        return connected;
    }
    bool connected;
    int calls = 0;
};

class RecordingUrlOpener final : public platform::UrlOpener {
public:
    // Records the address, and refuses it as a desktop without a browser would when `refuse` is set.
    bool open(const QUrl &address) override;
    bool refuse = false;
    QStringList opened;             // each address as text, in order
    QStringList *journal = nullptr; // "open:<address>"
};

class FixedClock final : public platform::Clock {
public:
    explicit FixedClock(QDate date = QDate(2026, 7, 12))
        : date(date) {}
    QDate today() override { return date; }
    // Timers run at this interval when it is set, at their own otherwise.
    int timerInterval(int nominalMilliseconds) override {
        return timerMilliseconds ? *timerMilliseconds : nominalMilliseconds;
    }
    QDate date;
    std::optional<int> timerMilliseconds;
};

// Returns the queued values in order, then 0.
class ScriptedRandom final : public platform::Random {
public:
    void seedFromClock() override { ++seeds; }
    double next() override { return values.isEmpty() ? 0.0 : values.dequeue(); }
    QQueue<double> values;
    int seeds = 0;
};

// Returns the queued file names in order, then "" (cancelled).
class ScriptedFileDialogs final : public platform::FileDialogs {
public:
    QString openFileName(QWidget *parent) override;
    QString chooseFileToOpen(QWidget *parent, const QString &caption, const QString &filter) override;
    QString chooseFileToSave(QWidget *parent, const QString &caption, const QString &suggestedName,
                             const QString &filter) override;
    QQueue<QString> fileNames;
    int calls = 0;
};

// A web view that loads nothing and records every call, in order, as text:
// "navigate:<address>", "refused:<address>", "goBack", "goForward", "goHome", "goSearch",
// "refresh", "stop", "setBodyHtml", "setElementValue:<name>=<value>", "click:<name>".
class RecordingWebView final : public ui::WebView {
    Q_OBJECT
public:
    explicit RecordingWebView(QWidget *parent = nullptr);

    bool navigate(const QString &address) override;
    bool goBack() override { return record(QStringLiteral("goBack")); }
    bool goForward() override { return record(QStringLiteral("goForward")); }
    // As navigationResult says; forgetEarlierPages() is counted, not recorded: it is a setting of
    // the next load, not a step.
    bool canGoBack() const override { return navigationResult; }
    bool canGoForward() const override { return navigationResult; }
    void forgetEarlierPages() override { ++forgotten; }
    bool goHome() override { return record(QStringLiteral("goHome")); }
    bool goSearch() override { return record(QStringLiteral("goSearch")); }
    bool refresh() override { return record(QStringLiteral("refresh")); }
    bool stop() override { return record(QStringLiteral("stop")); }

    QString locationName() const override { return m_locationName; }
    QString locationUrl() const override { return m_locationUrl; }
    void setLocation(const QString &name, const QString &url);

    void setBodyHtml(const QString &html) override;
    void setElementValue(const QString &name, const QString &value) override;
    void clickElement(const QString &name) override;
    // Kept in pageScriptsEnabled, not in calls: it is a setting, not a step.
    void setPageScriptsEnabled(bool enabled) override { pageScriptsEnabled = enabled; }
    // Recorded as "failurePage:<address>", the page kept in failureHtml.
    void showFailurePage(const QString &html, const QString &address) override;
    // Kept in zoom, not in calls, for the same reason.
    void setZoomFactor(double factor) override { zoom = factor; }
    double zoomFactor() const override { return zoom; }

    // Emits downloadComplete and documentComplete(address) as a finished load would; an empty
    // address means the current location.
    void completeLoad(const QString &address = QString());

    QStringList calls;
    QString bodyHtml;               // the last body written
    QString failureHtml;            // the last failure page shown
    bool navigationResult = true;   // what goBack() and the other history commands return
    int forgotten = 0;              // calls of forgetEarlierPages()
    bool pageScriptsEnabled = true; // as the engine starts
    double zoom = 1.0;
    // When set, navigate() finishes the load on the next turn of the event loop.
    bool autoComplete = false;
    QStringList *journal = nullptr; // "web:<call>"

private:
    bool record(const QString &call);

    QString m_locationName;
    QString m_locationUrl;
};

class RecordingWebViewFactory final : public platform::WebViewFactory {
public:
    ui::WebView *create(QWidget *parent) override;
    // The most recent view still alive, or nullptr.
    RecordingWebView *last() const;

    QVector<QPointer<RecordingWebView>> views; // every view made, in order (null once deleted)
    std::function<void(RecordingWebView *)> onCreate;
    QStringList *journal = nullptr; // handed to each new view
};

// One double of every seam, wired to one shared journal.
struct TestPlatform {
    TestPlatform();
    TestPlatform(const TestPlatform &) = delete;
    TestPlatform &operator=(const TestPlatform &) = delete;

    platform::Platform platform();

    RecordingMessageBoxes messages;
    MemorySettings settings;
    FakeInstanceGuard instance;
    RecordingInstanceChannel channel;
    FakeConnectionProbe connection;
    RecordingUrlOpener urls;
    FixedClock clock;
    ScriptedRandom random;
    ScriptedFileDialogs files;
    RecordingWebViewFactory webViews;
    QStringList journal;
};

} // namespace doubles
