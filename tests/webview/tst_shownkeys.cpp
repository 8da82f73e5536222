// SPDX-License-Identifier: GPL-3.0-or-later
// Text from dictionary files and web pages as the windows show it: the key list, the browser
// window's caption and the entry view's notice show direction overrides and invisible characters
// as escapes, while what the program looks up stays the text as stored.
#include "controls.h"
#include "doubles.h"
#include "fixtures.h"

#include "lookup/displaytext.h"
#include "lookup/keylistmodel.h"
#include "mainwindow/mainwindow.h"
#include "shell/appshell.h"
#include "store/store.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using doubles::RecordingWebView;

namespace {

using controls::lstKeys;
using controls::txtKey;

// "exe.txt" read backwards: the override makes "\u202etxt.exe" look like it.
const QString kOverride = QStringLiteral("\u202etxt.exe");
// A zero-width character inside an otherwise plain word; the key list must show it as "<U+200B>"
// in place, checked below.
const QString kHidden = QStringLiteral("Tar\u200bot");
// Letters with no override or invisible character among them; the checks below expect them to
// reach the display unchanged.
const QString kArabic = QStringLiteral("\u0628\u0631\u062c");
// The order fixes the rows the test reads: row 0 the override, row 1 the hidden character, row 2
// the plain letters, and row 3 a key that contains "tar" without starting with it.
const QStringList kKeys = {kOverride, kHidden, kArabic, QStringLiteral("Star")};

// Each row gets its own address, so the double click below can be traced back to row 0 by its link
// alone.
QString linkOf(int row) {
    return QStringLiteral("https://example.test/tarot/%1").arg(row);
}

} // namespace

class TestShownKeys final : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from a fresh program folder holding one dictionary, an online shell and a
    // shown main window, so no test sees another's clicks, loads or navigations.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QStringList links;
        for (int row = 0; row < kKeys.size(); ++row)
            links << linkOf(row);
        // The catalogue lists the single dictionary "Tarot", whose file holds the four keys with
        // links 0 to 3 in kKeys order.
        fixtures::writeCatalogue(m_dir->path(), {QString("Tarot")});
        fixtures::writeDictionary(m_dir->path(), "Tarot", kKeys, links);
        m_platform = std::make_unique<doubles::TestPlatform>();
        m_platform->connection.connected = true;
        m_app = std::make_unique<shell::AppShell>(m_platform->platform(), m_dir->path());
        m_app->state().setOnlineState(session::OnlineState::Online);
        m_app->showEntryView();
        m_app->mainWindow()->show();
        // visualRect and the mouse events below only hit the right row once the window has real
        // geometry.
        QVERIFY(QTest::qWaitForWindowExposed(m_app->mainWindow()));
    }
    void cleanup() {
        // The shell goes first: it was made from the test platform and the folder, so both must
        // outlive it.
        m_app.reset();
        m_platform.reset();
        m_dir.reset();
    }

    void keyListShowsEscapesAndLooksUpTheStoredKey() {
        mainwindow::MainWindow *window = m_app->mainWindow();
        // The keys are read on the window's worker: the list is filled once they are in.
        QVERIFY(window->waitForLists());
        QTableView *list = lstKeys(window);
        const QAbstractItemModel *model = list->model();
        QCOMPARE(model->rowCount(), kKeys.size());
        for (int row = 0; row < kKeys.size(); ++row) {
            const QModelIndex index = model->index(row, 0);
            // Display and tool tip carry the escaped form; the edit role and KeyRole carry the
            // stored text, which is what lookups and the key box get.
            QCOMPARE(index.data(Qt::DisplayRole).toString(), lookup::DisplayText(kKeys.at(row)));
            QCOMPARE(index.data(Qt::ToolTipRole).toString(), lookup::DisplayText(kKeys.at(row)));
            QCOMPARE(index.data(Qt::EditRole).toString(), kKeys.at(row));
            QCOMPARE(index.data(lookup::KeyListModel::KeyRole).toString(), kKeys.at(row));
        }
        // The escapes are written out here, so a change in DisplayText's format shows up as a
        // failure rather than passing as equal on both sides.
        QVERIFY(model->index(0, 0).data().toString().contains(QLatin1String("<U+202E>txt.exe")));
        QVERIFY(model->index(1, 0).data().toString().contains(QLatin1String("Tar<U+200B>ot")));
        // kArabic's letters are not rewritten, so right-to-left text still reads as itself.
        QVERIFY(model->index(2, 0).data().toString().contains(kArabic));

        // The list's type-ahead finds keys by what is typed, not by their escapes.
        list->setFocus();
        list->keyboardSearch(QStringLiteral("tar"));
        // Row 1 is the only key that starts with "tar", letter case aside: row 3's "Star" only
        // contains it, and row 0 starts with the override or its escape.
        QCOMPARE(list->currentIndex().row(), 1);

        // A click copies the stored key; a double click shows its entry.
        list->scrollToTop();
        // Row 0 holds the override, so this click checks that the key box receives the raw key
        // rather than "<U+202E>txt.exe".
        const QRect first = list->visualRect(model->index(0, 0));
        QVERIFY(first.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(txtKey(window)->text(), kOverride);
        auto *web = qobject_cast<RecordingWebView *>(m_app->existingEntryView()->WB());
        QVERIFY(web);
        // Earlier loads are cleared so that the last recorded call can only come from the double
        // click.
        web->calls.clear();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(web->calls.value(web->calls.size() - 1), "navigate:" + linkOf(0));
    }

    void browserCaptionShowsEscapes() {
        m_app->openBrowserWindow(QStringLiteral("tarot"));
        webview::BrowserWindow *browser = m_app->existingBrowserWindow();
        QVERIFY(browser);
        auto *web = qobject_cast<RecordingWebView *>(browser->brwWebBrowser());
        QVERIFY(web);
        // Two kinds of direction control, an override and an isolate, so the caption is checked
        // for more than one kind.
        const QString title = QStringLiteral("Results for \u202egpj.exe \u2067tarot");
        web->setLocation(title, QStringLiteral("https://example.test/results"));
        web->completeLoad();
        QCOMPARE(browser->windowTitle(), lookup::DisplayText(title));
        QVERIFY(browser->windowTitle().contains(QLatin1String("<U+202E>gpj.exe <U+2067>tarot")));
    }

    void refusedEntryAddressShowsEscapes() {
        webview::EntryView *entry = m_app->existingEntryView();
        QVERIFY(entry);
        // An address the entry view refuses, with an override inside it; the notice may quote it
        // only in escaped form.
        const QString address = QStringLiteral("javascript:\u202e//moc.elpmaxe");
        m_app->navigateEntryView(address);
        QVERIFY(entry->lblRefused()->isVisibleTo(entry));
        QVERIFY(entry->lblRefused()->text().contains(lookup::DisplayText(address)));
        // The raw address must appear nowhere in the notice, or its override would reorder the
        // text shown around it.
        QVERIFY(!entry->lblRefused()->text().contains(address));
    }

private:
    // Held by pointer so that init() can make each one anew and cleanup() can end them in the
    // order they depend on each other.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<doubles::TestPlatform> m_platform;
    std::unique_ptr<shell::AppShell> m_app;
};

QTEST_MAIN(TestShownKeys)
#include "tst_shownkeys.moc"
