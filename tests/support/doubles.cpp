// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles.h"

#include <QTimer>
#include <QUrl>

namespace doubles {

namespace {
// Each double's journal is optional, so a double not wired into a TestPlatform keeps its own
// records but writes no journal line.
void note(QStringList *journal, const QString &line) {
    if (journal)
        journal->append(line);
}
} // namespace

// The box is added to shown before onShow runs, so the hook already sees it there. Queued answers
// are taken one per box, whatever the style.
platform::MessageAnswer RecordingMessageBoxes::show(QWidget *, const QString &text,
                                                    platform::MessageStyle style) {
    shown.append({text, style});
    note(journal, QStringLiteral("message:") + text);
    if (onShow)
        onShow(text);
    if (!answers.isEmpty())
        return answers.dequeue();
    // With the queue empty, a yes/no box answers No and every other style answers Ok.
    return style == platform::YesNoInformation ? platform::No : platform::Ok;
}

QString MemorySettings::value(const QString &section, const QString &key) {
    return values.value({section, key});
}

bool MemorySettings::setValue(const QString &section, const QString &key, const QString &value) {
    // A failing write leaves values, writes and the journal untouched, so a test can check that
    // nothing was stored or counted.
    if (failWrites)
        return false;
    // Sections and keys are not case-folded: ("A", "k") and ("a", "k") are separate entries.
    values.insert({section, key}, value);
    ++writes;
    note(journal, QStringLiteral("setting:%1/%2=%3").arg(section, key, value));
    return true;
}

bool MemorySettings::contains(const QString &section, const QString &key) const {
    return values.contains({section, key});
}

// The address is recorded even when refuse is set, so only the return value tells the caller it
// was refused.
bool RecordingUrlOpener::open(const QUrl &address) {
    opened.append(address.toString());
    note(journal, QStringLiteral("open:") + address.toString());
    return !refuse;
}

// All three dialog entry points end here, so they share one queue of names and calls counts every
// one of them.
QString ScriptedFileDialogs::openFileName(QWidget *) {
    ++calls;
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedFileDialogs::chooseFileToOpen(QWidget *parent, const QString &, const QString &) {
    return openFileName(parent);
}

QString ScriptedFileDialogs::chooseFileToSave(QWidget *parent, const QString &, const QString &,
                                              const QString &) {
    return openFileName(parent);
}

RecordingWebView::RecordingWebView(QWidget *parent)
    : ui::WebView(parent) {}

// All history commands succeed or fail together, as navigationResult says, and the call is
// recorded either way.
bool RecordingWebView::record(const QString &call) {
    calls.append(call);
    note(journal, QStringLiteral("web:") + call);
    return navigationResult;
}

bool RecordingWebView::navigate(const QString &address) {
    // A refused address gets its own prefix and is announced through addressRefused. The location
    // stays as it was.
    if (isRefusedAddress(address)) {
        calls.append(QStringLiteral("refused:") + address);
        note(journal, QStringLiteral("web:refused:") + address);
        emit addressRefused(address);
        return false;
    }
    calls.append(QStringLiteral("navigate:") + address);
    note(journal, QStringLiteral("web:navigate:") + address);
    // Until a title arrives a page is named by its address.
    m_locationName = address;
    m_locationUrl = address;
    if (autoComplete) {
        // The guarded pointer lets a view that is deleted before the event loop turns drop the
        // queued completion instead of using a dead object.
        QPointer<RecordingWebView> self(this);
        // A zero-delay timer fires on the next turn of the event loop, so navigate() returns true
        // before any completion signal is emitted.
        QTimer::singleShot(0, this, [self, address] {
            if (self)
                self->completeLoad(address);
        });
    }
    return true;
}

void RecordingWebView::setLocation(const QString &name, const QString &url) {
    m_locationName = name;
    m_locationUrl = url;
}

void RecordingWebView::setBodyHtml(const QString &html) {
    bodyHtml = html;
    calls.append(QStringLiteral("setBodyHtml"));
    note(journal, QStringLiteral("web:setBodyHtml"));
}

void RecordingWebView::showFailurePage(const QString &html, const QString &address) {
    failureHtml = html;
    calls.append(QStringLiteral("failurePage:") + address);
    note(journal, QStringLiteral("web:failurePage:") + address);
}

void RecordingWebView::setElementValue(const QString &name, const QString &value) {
    const QString call = QStringLiteral("setElementValue:%1=%2").arg(name, value);
    calls.append(call);
    note(journal, QStringLiteral("web:") + call);
}

void RecordingWebView::clickElement(const QString &name) {
    calls.append(QStringLiteral("click:") + name);
    note(journal, QStringLiteral("web:click:") + name);
}

void RecordingWebView::completeLoad(const QString &address) {
    const QString done = address.isEmpty() ? m_locationUrl : address;
    emit downloadComplete();
    emit documentComplete(done);
}

ui::WebView *RecordingWebViewFactory::create(QWidget *parent) {
    // The factory never deletes a view; views holds only guarded pointers, which become null once
    // a view is destroyed elsewhere.
    auto *view = new RecordingWebView(parent);
    view->journal = journal;
    views.append(view);
    // The hook runs after the view is journalled and listed, so it can script the view
    // (autoComplete, navigationResult) before the caller gets it.
    if (onCreate)
        onCreate(view);
    return view;
}

RecordingWebView *RecordingWebViewFactory::last() const {
    // The search runs from the end and skips deleted views: with views made A then B, and B
    // deleted, last() returns A.
    for (auto it = views.crbegin(); it != views.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

// The channel, guard, probe, clock, random source and file dialogs keep no journal; only their own
// counters and queues show how they were used.
TestPlatform::TestPlatform() {
    messages.journal = &journal;
    settings.journal = &journal;
    urls.journal = &journal;
    webViews.journal = &journal;
}

platform::Platform TestPlatform::platform() {
    // The returned Platform points into this object, so it must not outlive the TestPlatform it
    // came from.
    platform::Platform p;
    p.messages = &messages;
    p.settings = &settings;
    p.instance = &instance;
    p.channel = &channel;
    p.connection = &connection;
    p.urls = &urls;
    p.clock = &clock;
    p.random = &random;
    p.files = &files;
    p.webViews = &webViews;
    return p;
}

} // namespace doubles
