// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserwindow.h"

#include "lookup/displaytext.h"
#include "platform/platform.h"
#include "session/addresses.h"
#include "session/layoutrules.h"
#include "session/lookupstate.h"
#include "session/navigator.h"
#include "session/product.h"
#include "session/searchengine.h"
#include "text/spaces.h"
#include "ui/icons.h"
#include "ui/linklabel.h"
#include "ui/twips.h"
#include "ui/webcommands.h"
#include "ui/webview.h"
#include "webview/childkeys.h"
#include "webview/childwindow.h"
#include "webview/failurepage.h"
#include "webview/searchform.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>

namespace webview {

namespace {

const QString kBlankPage = QStringLiteral("about:blank");

// Stored sizes, in twips.
constexpr double kClientWidth = 7965;
constexpr double kClientHeight = 6420;
constexpr double kToolBarHeight = 540;
constexpr double kAddressHeight = 405;
// The web view and the notice sit under the toolbar and the address strip, which the window docks
// to its top edge.
constexpr double kStripsHeight = kToolBarHeight + kAddressHeight;

QFont fontOf(const char *family) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(8.25);
    return font;
}

} // namespace

BrowserWindow::BrowserWindow(platform::WebViewFactory &webViews, platform::UrlOpener &urls,
                             platform::MessageBoxes &messages, const session::Addresses &addresses,
                             const session::LookupState &state, const session::Navigator &navigator,
                             QWidget *parent)
    : QMdiSubWindow(parent)
    , m_urls(urls)
    , m_messages(messages)
    , m_addresses(addresses)
    , m_state(state)
    , m_navigator(navigator) {
    setObjectName(QStringLiteral("frmBrowser"));
    setWindowTitle(session::ProgramCaption());
    setWindowIcon(ui::programIcon());
    setFont(fontOf("Verdana"));
    // Closing unloads the window: the next search starts from a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    KeepWindowKeysInside(this);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("frmBrowserBody"));
    m_body->installEventFilter(this);
    setWidget(m_body);

    buildToolBar();
    buildAddressStrip();
    // Each search makes a new window, so the engine chosen now is the one its Search goes to.
    if (auto *search = m_tbToolBar->findChild<QAction *>(QStringLiteral("tbToolBar_Search")))
        search->setToolTip(session::WebSearchCaption(m_addresses.searchTemplate));

    m_brwWebBrowser = webViews.create(m_body);
    m_brwWebBrowser->setObjectName(QStringLiteral("brwWebBrowser"));
    m_brwWebBrowser->setAccessibleName(tr("Web page"));
    twips::setGeometry(m_brwWebBrowser, 0, kStripsHeight, 5400, 3735);
    m_brwWebBrowser->setPageScriptsEnabled(true);
    connect(m_brwWebBrowser, &ui::WebView::downloadComplete, this,
            &BrowserWindow::brwWebBrowserDownloadComplete);
    connect(m_brwWebBrowser, &ui::WebView::documentComplete, this,
            &BrowserWindow::brwWebBrowserDocumentComplete);
    connect(m_brwWebBrowser, &ui::WebView::downloadRefused, this,
            &BrowserWindow::brwWebBrowserDownloadRefused);
    // A page that cannot load, or an address the view does not open, shows the program's page
    // saying why, with the way to try again or to search the web for the term.
    connect(m_brwWebBrowser, &ui::WebView::loadFailed, this,
            [this](const QString &address, ui::LoadFailure failure) { showFailure(address, failure); });
    connect(m_brwWebBrowser, &ui::WebView::addressRefused, this,
            [this](const QString &address) { showFailure(address, ui::LoadFailure::Blocked); });

    m_lblCaption = new QLabel(session::OfflineNotice(), m_body);
    m_lblCaption->setObjectName(QStringLiteral("lblCaption"));
    twips::setGeometry(m_lblCaption, 240, kStripsHeight + 240, 5805, 195);
    // The stored box is sized for the original face; let the text show whole in any face.
    m_lblCaption->adjustSize();
    m_lblCaption->hide();

    // The stored size until the window is placed in the pages area.
    resize(twips::toPixelsX(kClientWidth, this), twips::toPixelsY(kClientHeight, this));
    layOutBody();
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::buildToolBar() {
    m_tbToolBar = new QToolBar(m_body);
    m_tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    m_tbToolBar->setAccessibleName(tr("Toolbar"));
    ui::AddWebCommandButtons(m_tbToolBar, QStringLiteral("tbToolBar_"), kToolBarHeight,
                             [this](platform::WebCommand command) { runCommand(command); });

    // The toolbar's surface, right of the buttons: the forum link over an advertisement. The
    // stored places drew the two lines over each other and past the toolbar's edges; each now has
    // a row of its own, as wide as its text.
    const int row = twips::toPixelsY(kToolBarHeight / 2, this);
    m_Picture1 = new QWidget(m_tbToolBar);
    m_Picture1->setObjectName(QStringLiteral("Picture1"));
    auto *label61 =
        new ui::LinkLabel(tr("Talk divination with other readers in the Augurdex forum"), m_Picture1);
    m_Label61 = label61;
    m_Label61->setObjectName(QStringLiteral("Label61"));
    m_Label61->resize(m_Label61->sizeHint().width(), row);
    m_Picture1->setGeometry(twips::toPixelsX(2880, this), 0, m_Label61->width(), row);
    connect(label61, &ui::LinkLabel::clicked, this, &BrowserWindow::Label61Click);

    m_Label1 = new QLabel(tr("Try Augurdex Oracle Cards, our free card reader for the desktop"), m_tbToolBar);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    m_Label1->setTextFormat(Qt::PlainText);
    m_Label1->setFont(fontOf("MS Sans Serif"));
    m_Label1->setGeometry(twips::toPixelsX(2400, this) + 4, row, m_Label1->sizeHint().width(), row);
}

void BrowserWindow::buildAddressStrip() {
    m_picAddress = new QWidget(m_body);
    m_picAddress->setObjectName(QStringLiteral("picAddress"));

    m_lblAddress = new QLabel(tr("&Address:"), m_picAddress);
    m_lblAddress->setObjectName(QStringLiteral("lblAddress"));
    m_lblAddress->setFont(fontOf("MS Sans Serif"));
    twips::setGeometry(m_lblAddress, 90, 90, 615, 195);
    // The stored width cuts the caption's last letters in most faces.
    m_lblAddress->resize(qMax(m_lblAddress->width(), m_lblAddress->sizeHint().width()),
                         m_lblAddress->height());

    m_cboAddress = new QComboBox(m_picAddress);
    m_cboAddress->setObjectName(QStringLiteral("cboAddress"));
    m_cboAddress->setAccessibleName(tr("Address"));
    m_cboAddress->setFont(fontOf("MS Sans Serif"));
    m_cboAddress->setEditable(true);
    // The history is the window's to keep: typed text is opened, not added.
    m_cboAddress->setInsertPolicy(QComboBox::NoInsert);
    m_cboAddress->setCompleter(nullptr);
    twips::setGeometry(m_cboAddress, 840, 30, 3795, 315);
    m_cboAddress->move(
        qMax(m_cboAddress->x(), m_lblAddress->geometry().right() + 1 + twips::toPixelsX(60, this)),
        m_cboAddress->y());
    m_lblAddress->setBuddy(m_cboAddress);

    connect(m_cboAddress->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { cboAddressNavigate(m_cboAddress->lineEdit()->text()); });
    connect(m_cboAddress, &QComboBox::activated, this,
            [this](int index) { cboAddressNavigate(m_cboAddress->itemText(index)); });
}

// The toolbar and the address strip are docked to the top edge, across the whole width; the web
// view takes the rest of the inside of the frame.
void BrowserWindow::layOutBody() {
    // The body is filled in by the constructor, after it is watched.
    if (!m_tbToolBar || !m_picAddress)
        return;
    const int width = m_body->width();
    m_tbToolBar->setGeometry(0, 0, width, twips::toPixelsY(kToolBarHeight, this));
    m_picAddress->setGeometry(0, m_tbToolBar->height(), width, twips::toPixelsY(kAddressHeight, this));
    if (!m_brwWebBrowser)
        return;
    m_brwWebBrowser->move(0, twips::toPixelsY(kStripsHeight, this));
    m_brwWebBrowser->resize(width, m_brwWebBrowser->height());
    if (const std::optional<double> viewHeight =
            session::BrowserViewHeight(twips::fromPixelsY(m_body->height(), this), kStripsHeight))
        m_brwWebBrowser->resize(width, twips::toPixelsY(*viewHeight, this));
}

void BrowserWindow::load(const QString &keyword) {
    show();
    if (m_loaded)
        return;
    m_loaded = true;

    m_tbToolBar->update();
    applyResizeRule();

    if (!m_state.isOnline()) {
        // Nothing is loaded in this window until it is closed.
        m_online = false;
        m_brwWebBrowser->hide();
        m_lblCaption->show();
        m_lblCaption->raise();
        return;
    }
    m_online = true;
    m_brwWebBrowser->show();
    m_lblCaption->hide();
    m_searchSubmitted = false;
    // The box goes after the caption: placed at the caption's width from the left, as stored, it
    // would cover the caption's last letters.
    m_cboAddress->move(m_lblAddress->geometry().right() + 1 + twips::toPixelsX(60, this), m_lblAddress->y());
    // The engine chosen now serves this load to its end.
    m_searchForm = m_addresses.searchForm();

    // Only the emptiness test trims: the query keeps the keyword's blanks.
    m_queryString = text::TrimSpaces(keyword).isEmpty() ? QString() : keyword;
    m_brwWebBrowser->navigate(kBlankPage);
}

void BrowserWindow::showEvent(QShowEvent *event) {
    QMdiSubWindow::showEvent(event);
    // The window follows the area it lies in: the main window's resizes reach it through there.
    m_pagesArea = WatchPagesArea(this, m_pagesArea);
    applyResizeRule();
}

void BrowserWindow::applyResizeRule() {
    ApplyChildLayout(this, m_navigator.mainFrame(), session::BrowserWindowRule);
}

void BrowserWindow::brwWebBrowserDownloadComplete() {
    // The blank starting page has no title of its own; the caption waits for a real page.
    if (m_brwWebBrowser->locationUrl() == kBlankPage)
        return;
    const QString name = m_brwWebBrowser->locationName();
    if (!name.isEmpty())
        setWindowTitle(lookup::DisplayText(name));
}

void BrowserWindow::brwWebBrowserDocumentComplete(const QString &address) {
    if (!m_searchSubmitted) {
        m_searchSubmitted = true;
        if (address == kBlankPage) {
            // The keyword goes in as a value, never as page text.
            m_brwWebBrowser->setBodyHtml(SearchFormBody(m_searchForm));
            m_brwWebBrowser->setElementValue(m_searchForm.queryField, m_queryString);
            m_brwWebBrowser->clickElement(QStringLiteral("sa"));
        }
    }
    if (address.contains(kBlankPage))
        return;

    // A page title is the page's own text (a search engine's quotes the keyword): shown so that
    // no direction override or invisible character in it can disguise the caption.
    setWindowTitle(lookup::DisplayText(m_brwWebBrowser->locationName()));
    const QString url = m_brwWebBrowser->locationUrl();
    const int found = m_cboAddress->findText(url, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        m_cboAddress->removeItem(found);
    m_cboAddress->insertItem(0, url);
    m_cboAddress->setCurrentIndex(0);
}

void BrowserWindow::showFailure(const QString &address, ui::LoadFailure failure) {
    // The engine chosen for this load; before the first load, the one chosen now.
    const session::SearchForm form = m_searchForm.action.isEmpty() ? m_addresses.searchForm() : m_searchForm;
    m_brwWebBrowser->showFailurePage(FailurePageHtml(failure, address, m_queryString, form), address);
}

void BrowserWindow::brwWebBrowserDownloadRefused(const QString &fileName) {
    m_messages.show(this, session::DownloadRefusedNotice(lookup::DisplayText(fileName)),
                    platform::Information);
}

void BrowserWindow::runCommand(platform::WebCommand command) {
    // Offline the window loads nothing, from the toolbar either.
    if (m_online)
        ui::RunWebCommand(m_brwWebBrowser, command);
}

void BrowserWindow::cboAddressNavigate(const QString &address) {
    const QString target = text::TrimSpaces(address).toString();
    if (!m_online || target.isEmpty())
        return;
    // Enter in the edit field can report the same choice twice (return key, then the matching
    // entry); one navigation is enough.
    if (target == m_pendingAddress)
        return;
    m_pendingAddress = target;
    QTimer::singleShot(0, this, [this] { m_pendingAddress.clear(); });
    m_brwWebBrowser->navigate(target);
}

void BrowserWindow::Label61Click() {
    m_urls.open(QUrl(m_addresses.home));
}

bool BrowserWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize) {
        if (watched == m_body)
            layOutBody();
        else if (watched == m_pagesArea)
            applyResizeRule();
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

} // namespace webview
