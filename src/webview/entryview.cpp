#include "entryview.h"

#include "lookup/mainwindow.h"
#include "platform/platform.h"
#include "platform/twips.h"
#include "platform/webview.h"
#include "shell/appcontext.h"
#include "shell/icons.h"
#include "webview/searchform.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>

EntryView::EntryView(AppContext &app, QWidget *parent)
    : QMdiSubWindow(parent)
    , m_app(app) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Augurdex v1.30"));
    setWindowIcon(programIcon());
    setAttribute(Qt::WA_DeleteOnClose);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("frmMainBody"));
    setWidget(m_body);

    m_WB = app.platform().webViews->create(m_body);
    m_WB->setObjectName(QStringLiteral("WB"));
    m_WB->setAccessibleName(tr("Entry"));
    m_WB->move(0, 0);
    connect(m_WB, &platform::WebView::addressRefused, this, &EntryView::showRefused);

    m_lblCaption =
        new QLabel(tr("You must be connected to the internet in order to use this software."), m_body);
    m_lblCaption->setObjectName(QStringLiteral("lblCaption"));
    twips::setGeometry(m_lblCaption, 240, 0, 5805, 195);
    m_lblCaption->adjustSize();
    m_lblCaption->hide();

    m_lblRefused = new QLabel(m_body);
    m_lblRefused->setObjectName(QStringLiteral("lblRefused"));
    m_lblRefused->setTextFormat(Qt::PlainText);
    m_lblRefused->setWordWrap(true);
    m_lblRefused->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblRefused->setAutoFillBackground(true);
    m_lblRefused->setMargin(twips::toPixelsX(240, this));
    m_lblRefused->hide();

    m_Text1 = new QPlainTextEdit(m_body);
    m_Text1->setObjectName(QStringLiteral("Text1"));
    m_Text1->setPlainText(SearchFormPage(app.addresses));
    m_Text1->hide();
}

EntryView::~EntryView() = default;

void EntryView::startBehaviour() {
    if (m_app.OnlineState != 1) {
        // Offline: the notice replaces the web view and the pending address is kept.
        m_WB->hide();
        m_lblCaption->show();
        return;
    }
    m_WB->show();
    m_lblCaption->hide();
    if (m_app.PendingAddress.isEmpty()) {
        m_app.PendingAddress = m_app.addresses.home;
        navigate(m_app.PendingAddress);
    } else if (m_app.PendingAddress != m_app.addresses.webSearchAddress()) {
        navigate(m_app.PendingAddress);
    } else {
        startWebSearch();
    }
    m_app.PendingAddress.clear();
}

void EntryView::navigate(const QString &address) {
    m_lblRefused->hide();
    m_WB->navigate(address);
}

void EntryView::showRefused(const QString &address) {
    m_lblRefused->setText(
        tr("This entry cannot be shown: its address would run a script in the page.\n\n%1").arg(address));
    m_lblRefused->setGeometry(m_WB->geometry());
    m_lblRefused->show();
    m_lblRefused->raise();
}

void EntryView::startWebSearch() {
    // A new view holds no document to write into; runEntryWebSearch loads a blank one first. The
    // page comes from the same place as Text1's text (the text box would turn its CR LF into LF).
    const MainWindow *mdi = m_app.existingMainWindow();
    const QString keyword = mdi ? mdi->txtKey()->text() : QString();
    m_lblRefused->hide();
    runEntryWebSearch(m_WB, SearchFormPage(m_app.addresses), keyword);
}

void EntryView::resizeEvent(QResizeEvent *event) {
    QMdiSubWindow::resizeEvent(event);
    // Resizing the window from inside its own resize event confuses the sub-window's frame: run
    // the rule right after the event instead.
    if (!m_resizePending) {
        m_resizePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resizePending = false;
                applyResizeRule();
            },
            Qt::QueuedConnection);
    }
}

// Each step stands alone: one that cannot apply (a negative size while the main window is
// minimised or narrow) is skipped and the next one runs.
void EntryView::applyResizeRule() {
    MainWindow *mdi = m_app.existingMainWindow();
    if (!mdi || m_resizing)
        return;
    m_resizing = true;
    const double mainWidth = mdi->outerWidthTwips();
    const double mainHeight = mdi->outerHeightTwips();

    const double windowWidth = mainWidth - mdi->picLeftWidthTwips() - 250;
    if (windowWidth >= 0)
        resize(twips::toPixelsX(windowWidth, this), height());
    if (mainHeight >= 0)
        resize(width(), twips::toPixelsY(mainHeight, this));
    m_WB->resize(m_body->width(), m_WB->height());
    const double wbHeight =
        mainHeight - mdi->picTopHeightTwips() - mdi->picBottomHeightTwips() - mdi->tbHeightTwips() - 750;
    if (wbHeight >= 0)
        m_WB->resize(m_WB->width(), twips::toPixelsY(wbHeight, this));
    if (m_lblRefused->isVisible())
        m_lblRefused->setGeometry(m_WB->geometry());
    m_resizing = false;
}
