// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up and the shell with the hand-over between copies as a double: what a later copy
// sends and when it still says "Application is already running", and what the running copy does
// with a request before its window shows, once it shows, and while the program closes.
#include "controls.h"
#include "doubles.h"
#include "fixtures.h"

#include "mainwindow/mainwindow.h"
#include "shell/appshell.h"
#include "shell/startup.h"
#include "webview/entryview.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using doubles::TestPlatform;
using platform::InstanceRequest;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kAlreadyRunning = QStringLiteral("Application is already running");

} // namespace

class TestRequests final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void laterCopy_data();
    void laterCopy();
    void ownTermIsLookedUpOnceTheListsAreRead();
    void requestsOfLaterCopies();
    void requestWhileClosingIsPassedOver();

private:
    QStringList entryCalls() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestPlatform> m_seams;
    std::unique_ptr<shell::AppShell> m_app;
};

void TestRequests::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    fixtures::writeCatalogue(m_dir->path(), {QString("Tarot"), QString("Runes")});
    fixtures::writeDictionary(m_dir->path(), "Tarot", {"Tarot", "The Fool"});
    fixtures::writeDictionary(m_dir->path(), "Runes", {"Hagalaz"});
    m_seams = std::make_unique<TestPlatform>();
    m_app = std::make_unique<shell::AppShell>(m_seams->platform(), m_dir->path());
}

void TestRequests::cleanup() {
    m_app.reset();
    m_seams.reset();
    m_dir.reset();
}

QStringList TestRequests::entryCalls() const {
    webview::EntryView *view = m_app->existingEntryView();
    auto *web = view ? qobject_cast<doubles::RecordingWebView *>(view->WB()) : nullptr;
    return web ? web->calls : QStringList();
}

void TestRequests::laterCopy_data() {
    QTest::addColumn<std::optional<QString>>("term");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("kind"); // of the request sent
    QTest::addColumn<bool>("message");

    QTest::newRow("plain start, raised: still the message")
        << std::optional<QString>() << true << int(InstanceRequest::Raise) << true;
    QTest::newRow("plain start, nobody took it")
        << std::optional<QString>() << false << int(InstanceRequest::Raise) << true;
    QTest::newRow("a term, taken: quietly")
        << std::optional<QString>("Tarot") << true << int(InstanceRequest::LookUp) << false;
    QTest::newRow("a term nobody took")
        << std::optional<QString>("Tarot") << false << int(InstanceRequest::LookUp) << true;
    QTest::newRow("an empty selection, raised: quietly")
        << std::optional<QString>(QString()) << true << int(InstanceRequest::Raise) << false;
}

// A later copy ends either way, without a window; it says why only when it was not asked for a
// term that the running copy took.
void TestRequests::laterCopy() {
    QFETCH(std::optional<QString>, term);
    QFETCH(bool, taken);
    QFETCH(int, kind);
    QFETCH(bool, message);
    m_seams->instance.running = true;
    m_seams->channel.taken = taken;
    QSignalSpy unloaded(m_app.get(), &shell::AppShell::allFormsUnloaded);

    QVERIFY(!shell::RunStartup(*m_app, term));

    QCOMPARE(m_seams->channel.sent.size(), 1);
    QCOMPARE(int(m_seams->channel.sent.first().kind), kind);
    QCOMPARE(m_seams->channel.sent.first().term, kind == InstanceRequest::LookUp ? *term : QString());
    QCOMPARE(m_seams->messages.shown.size(), message ? 1 : 0);
    if (message)
        QCOMPARE(m_seams->messages.shown.first().text, kAlreadyRunning);
    QVERIFY(!m_seams->channel.take);
    QVERIFY(!m_app->existingMainWindow());
    QCOMPARE(unloaded.count(), 1);
}

// The first copy started with a term listens, shows its window and looks the term up after the
// lists: found, its entry; not found, the keyword as Display shows it and the close keys.
void TestRequests::ownTermIsLookedUpOnceTheListsAreRead() {
    QVERIFY(shell::RunStartup(*m_app, QStringLiteral("Hagalas")));
    QVERIFY(m_seams->channel.take);
    QVERIFY(m_seams->channel.sent.isEmpty());
    mainwindow::MainWindow *window = m_app->existingMainWindow();
    QVERIFY(window && window->isVisible());
    QListWidget *suggestions = window->findChild<QListWidget *>(QStringLiteral("lstSuggestions"));
    QTRY_VERIFY(suggestions->isVisible());
    QCOMPARE(suggestions->item(0)->text(), QStringLiteral("Hagalaz"));
    QCOMPARE(controls::txtKey(window)->text(), QStringLiteral("Hagalas"));
    QVERIFY(entryCalls().contains(QStringLiteral("navigate:hagalas")));
    QVERIFY(m_seams->messages.shown.isEmpty());
}

// Taken from a later copy: the window comes back from the task bar and displays the term over
// "All", whichever dictionary was chosen; a raise only raises.
void TestRequests::requestsOfLaterCopies() {
    QVERIFY(shell::RunStartup(*m_app));
    mainwindow::MainWindow *window = m_app->existingMainWindow();
    QVERIFY(window->waitForLists());
    QComboBox *names = window->findChild<QComboBox *>(QStringLiteral("cboNames"));
    names->setCurrentIndex(names->findText(QStringLiteral("Runes")));
    window->showMinimized();

    m_seams->channel.take({InstanceRequest::LookUp, QStringLiteral("the fool")});
    QVERIFY(window->waitForLists());
    QVERIFY(!window->isMinimized());
    QCOMPARE(names->currentText(), QStringLiteral("All"));
    QVERIFY(entryCalls().contains(QStringLiteral("navigate:https://example.test/tarot/The Fool")));
    // The term is a key: no suggestions follow.
    QListWidget *suggestions = window->findChild<QListWidget *>(QStringLiteral("lstSuggestions"));
    QVERIFY(window->waitForLists());
    QVERIFY(!suggestions->isVisible());

    const QStringList calls = entryCalls();
    window->showMinimized();
    m_seams->channel.take({InstanceRequest::Raise, QString()});
    QVERIFY(!window->isMinimized());
    QVERIFY(window->waitForLists());
    QCOMPARE(entryCalls(), calls);
    QCOMPARE(controls::txtKey(window)->text(), QStringLiteral("the fool"));
}

// Once the main window closed and the exit window shows, a request changes nothing: no window is
// made again.
void TestRequests::requestWhileClosingIsPassedOver() {
    QVERIFY(shell::RunStartup(*m_app));
    QVERIFY(m_app->existingMainWindow()->waitForLists());
    m_app->existingMainWindow()->close();
    QTRY_VERIFY(!m_app->existingMainWindow());
    m_seams->channel.take({InstanceRequest::LookUp, QStringLiteral("Tarot")});
    QApplication::processEvents();
    QVERIFY(!m_app->existingMainWindow());
}

QTEST_MAIN(TestRequests)
#include "tst_requests.moc"
