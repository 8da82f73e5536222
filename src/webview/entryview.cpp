// SPDX-License-Identifier: GPL-3.0-or-later
#include "entryview.h"

#include "lookup/displaytext.h"
#include "platform/platform.h"
#include "session/addresses.h"
#include "session/layoutrules.h"
#include "session/lookupstate.h"
#include "session/navigator.h"
#include "session/pageaddress.h"
#include "session/preferences.h"
#include "session/product.h"
#include "ui/icons.h"
#include "ui/twips.h"
#include "ui/webview.h"
#include "webview/childkeys.h"
#include "webview/childwindow.h"
#include "webview/failurepage.h"
#include "webview/log.h"
#include "webview/searchform.h"

#include <QLabel>
#include <QShowEvent>

namespace webview {

// Messages of the web view code go under the category name augurdex.webview, which logging rules
// can switch on or off.
Q_LOGGING_CATEGORY(lcWebview, "augurdex.webview")

EntryView::EntryView(platform::WebViewFactory &webViews, platform::MessageBoxes &messages,
                     const session::Addresses &addresses, const session::Preferences &preferences,
                     session::LookupState &state, const session::Navigator &navigator, QWidget *parent)
    : QMdiSubWindow(parent)
    , m_messages(messages)
    , m_addresses(addresses)
    , m_state(state)
    , m_navigator(navigator) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(session::ProgramCaption());
    setWindowIcon(ui::programIcon());
    // Closing deletes the window and, with it, the body, the web view and both labels, so the
    // pointers kept here live exactly as long as the window.
    setAttribute(Qt::WA_DeleteOnClose);
    KeepWindowKeysInside(this);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("frmMainBody"));
    // Every resize of the body reaches eventFilter, which makes the web view, and the notice when
    // it shows, fill it again.
    m_body->installEventFilter(this);
    setWidget(m_body);

    m_WB = webViews.create(m_body);
    m_WB->setObjectName(QStringLiteral("WB"));
    m_WB->setAccessibleName(tr("Entry"));
    // Only the corner is set here: layOutBody gives the view the body's whole rectangle on each
    // resize of the body.
    m_WB->move(0, 0);
    // A refused address leaves no page, so the plain notice stands over the view in its place.
    connect(m_WB, &ui::WebView::addressRefused, this, &EntryView::showRefused);
    connect(m_WB, &ui::WebView::downloadRefused, this, &EntryView::showDownloadRefused);
    // An entry that cannot load says why, with the way to try again or to search the web for
    // the keyword, instead of a blank page.
    connect(m_WB, &ui::WebView::loadFailed, this, [this](const QString &address, ui::LoadFailure failure) {
        // The keyword and the search engine are read when the failure arrives, so the page offers
        // the engine chosen at that moment.
        m_WB->showFailurePage(FailurePageHtml(failure, address, m_state.keyword(), m_addresses.searchForm()),
                              address);
    });
    // The view must exist first; the setting applies to the pages it loads from now on, not to one
    // already shown.
    applyPreferences(preferences);

    m_lblCaption = new QLabel(session::OfflineNotice(), m_body);
    m_lblCaption->setObjectName(QStringLiteral("lblCaption"));
    // No strips sit above the view here, so the offline notice goes at the top of the body.
    twips::setGeometry(m_lblCaption, 240, 0, 5805, 195);
    m_lblCaption->adjustSize();
    m_lblCaption->hide();

    m_lblRefused = new QLabel(m_body);
    m_lblRefused->setObjectName(QStringLiteral("lblRefused"));
    // Plain text: a refused address from a dictionary file can never turn into markup inside the
    // notice.
    m_lblRefused->setTextFormat(Qt::PlainText);
    m_lblRefused->setWordWrap(true);
    m_lblRefused->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A filled background hides the web view under the notice, which is raised over it.
    m_lblRefused->setAutoFillBackground(true);
    m_lblRefused->setMargin(twips::toPixelsX(240, this));
    m_lblRefused->hide();
}

EntryView::~EntryView() = default;

void EntryView::startBehaviour(const QString &keyword) {
    if (!m_state.isOnline()) {
        // Offline: the notice replaces the web view and the pending address is kept.
        m_WB->hide();
        m_lblCaption->show();
        return;
    }
    m_WB->show();
    m_lblCaption->hide();
    // The pending address is taken only on the online path; offline it stays in the lookup state.
    // An empty one opens the home page, and one equal to the web search address runs the search
    // for `keyword` instead of loading that address.
    const QString pending = m_state.takeOnFirstLoad();
    if (pending.isEmpty())
        navigate(m_addresses.home);
    else if (pending != m_addresses.webSearchAddress())
        navigate(pending);
    else
        startWebSearch(keyword);
}

void EntryView::navigate(const QString &address) {
    // Any earlier notice goes first, so it cannot cover the page that loads next.
    m_lblRefused->hide();
    if (!session::IsPageAddress(address)) {
        // The view may still refuse the address; its addressRefused signal then brings up
        // showRefused.
        m_WB->navigate(address);
        return;
    }
    // A page of the program's own: shown from the pages folder, online or not.
    const session::PageResolution page = session::ResolvePageAddress(address, m_addresses.pagesDir);
    // The resolver's reason and the address, made displayable, go into the notice, and nothing is
    // loaded.
    if (!page.problem.isEmpty()) {
        showNotice(
            tr("This entry cannot be shown: %1\n\n%2").arg(page.problem, lookup::DisplayText(address)));
        return;
    }
    // Offline, startBehaviour hid the view; a page of the pages folder shows it again over the
    // notice.
    m_lblCaption->hide();
    m_WB->show();
    m_WB->navigate(page.url);
}

void EntryView::applyPreferences(const session::Preferences &preferences) {
    m_WB->setPageScriptsEnabled(preferences.entryScripts);
}

void EntryView::showRefused(const QString &address) {
    showNotice(tr("This entry cannot be shown: Augurdex opens only web pages (http, https) and "
                  "pages on this computer (file), not this address.\n\n%1")
                   .arg(lookup::DisplayText(address)));
}

void EntryView::showNotice(const QString &text) {
    m_lblRefused->setText(text);
    // The notice takes the view's rectangle now, and layOutBody keeps it matching for as long as
    // it is visible.
    m_lblRefused->setGeometry(m_WB->geometry());
    m_lblRefused->show();
    m_lblRefused->raise();
}

void EntryView::showDownloadRefused(const QString &fileName) {
    m_messages.show(this, session::DownloadRefusedNotice(lookup::DisplayText(fileName)),
                    platform::Information);
}

void EntryView::startWebSearch(const QString &keyword) {
    // A new view holds no document to write into; runEntryWebSearch loads a blank one first.
    m_lblRefused->hide();
    // The search form is the one chosen at the moment the search starts.
    runEntryWebSearch(m_WB, m_addresses.searchForm(), keyword);
}

void EntryView::showEvent(QShowEvent *event) {
    QMdiSubWindow::showEvent(event);
    // The window follows the area it lies in: the main window's resizes reach it through there.
    m_pagesArea = WatchPagesArea(this, m_pagesArea);
    applyResizeRule();
}

bool EntryView::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize) {
        // The pages area and the body are watched by this same filter; each resize is told apart
        // by which of the two sent it.
        if (watched == m_pagesArea)
            applyResizeRule();
        else if (watched == m_body)
            layOutBody();
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void EntryView::layOutBody() {
    // The body is filled in by the constructor, after it is watched.
    if (!m_WB || !m_lblRefused)
        return;
    // The body has no strips, so the view takes the whole inside of the frame.
    m_WB->setGeometry(m_body->rect());
    if (m_lblRefused->isVisible())
        m_lblRefused->setGeometry(m_WB->geometry());
}

void EntryView::applyResizeRule() {
    // Reads the main frame's sizes each time, so the window follows the latest size of the main
    // window.
    ApplyChildLayout(this, m_navigator.mainFrame(), session::EntryViewRule);
}

} // namespace webview
