// SPDX-License-Identifier: GPL-3.0-or-later
#include "aboutwindow.h"

#include "dialogs/log.h"
#include "platform/platform.h"
#include "session/addresses.h"
#include "session/product.h"
#include "ui/icons.h"
#include "ui/linklabel.h"
#include "ui/twips.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace dialogs {

Q_LOGGING_CATEGORY(lcDialogs, "augurdex.dialogs")

namespace {

// The maker's orange, (255, 128, 0), darkened in the same hue just enough for the white text on it
// to reach a contrast of 4.5:1; on the bright orange it read at 2.5:1.
const QColor Orange(186, 93, 0);

QFont verdana(double points, bool bold = false) {
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// White text straight on the window's orange.
template <typename Label>
Label *place(Label *label, const char *name, double left, double top, double width, double height) {
    label->setObjectName(QLatin1String(name));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    twips::setGeometry(label, left, top, width, height);
    return label;
}

} // namespace

AboutWindow::AboutWindow(platform::UrlOpener &urls, const session::Addresses &addresses,
                         const QString &dictionaryFolder, QWidget *parent)
    : QDialog(parent)
    , m_urls(urls)
    , m_addresses(addresses) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(session::ProgramCaption());
    setWindowIcon(ui::programIcon());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, false);

    QPalette p = palette();
    p.setColor(QPalette::Window, Orange);
    setPalette(p);
    setAutoFillBackground(true);
    setFont(verdana(8.25));
    setFixedSize(twips::toPixelsX(6825, this), twips::toPixelsY(3420, this));

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setPixmap(ui::programIcon().pixmap(32, 32));
    picture->setAccessibleName(tr("Augurdex icon"));
    picture->setGeometry(twips::toPixelsX(120, this), twips::toPixelsY(120, this), 32, 32);

    auto *title = place(new QLabel(session::ProgramCaption(), this), "Label2", 1080, 90, 3885, 240);
    title->setFont(verdana(9.75, true));

    auto *about = place(new QLabel(this), "Label1", 1080, 390, 5655, 1425);
    about->setText(tr("Augurdex Software is a collection of all words possible related to the "
                      "mystic realm. This software is "
                      "an easy reference of words and definitions related to Astrology, Tarot, "
                      "Runes, Psychic, Numerology and "
                      "Dream Interpretations with much more to come. Augurdex is copyright "
                      "\u00a9 the Augurdex authors and free software under the GNU GPL, "
                      "version 3 or later."));
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // A long address would be cut at the window's edge: the label names the page, the tooltip
    // gives the address.
    const QString visit = tr("Click here to visit ") + m_addresses.homeName();
    // Stored at 1680, it would lie over the end of the description, which ends at 1815.
    auto *homePage = place(new ui::LinkLabel(visit, this), "lblHomePage", 2640, 1830, 4050, 195);
    homePage->setToolTip(m_addresses.home);
    connect(homePage, &ui::LinkLabel::clicked, this, &AboutWindow::lblHomePageClick);

    // The stored caption doubles its ampersand to show one; a plain-text label shows it as is.
    auto *coBrandText = place(new QLabel(this), "Label3", 1080, 2070, 5685, 435);
    coBrandText->setTextFormat(Qt::PlainText);
    coBrandText->setText(tr("Co-brand this software for your site.  Increase loyalty and traffic to "
                            "your site. Put your site's name &  link here."));
    coBrandText->setWordWrap(true);
    coBrandText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *coBrand = place(new ui::LinkLabel(tr("Click Here for more info on Co-branding"), this),
                          "lblCoBrand", 3270, 2565, 3465, 195);
    connect(coBrand, &ui::LinkLabel::clicked, this, &AboutWindow::lblCoBrandClick);

    // A one-pixel rule in the text colour across the whole width.
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, linePalette.color(QPalette::WindowText));
    line->setPalette(linePalette);
    line->setAutoFillBackground(true);
    line->setGeometry(twips::toPixelsX(-60, this), twips::toPixelsY(2910, this), twips::toPixelsX(6900, this),
                      1);

    // Beside OK: which dictionaries this run reads and updates, for a user who wonders where they
    // are. A long path loses its middle; the tooltip and a copy by mouse keep the whole of it.
    const QString folder = QDir::toNativeSeparators(dictionaryFolder);
    auto *folderLabel = place(new QLabel(this), "lblDictionaries", 120, 3000, 5160, 345);
    folderLabel->setTextFormat(Qt::PlainText);
    folderLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString caption = tr("Dictionaries: ");
    const QFontMetrics metrics = folderLabel->fontMetrics();
    const int room = folderLabel->width() - metrics.horizontalAdvance(caption);
    folderLabel->setText(caption + metrics.elidedText(folder, Qt::ElideMiddle, room));
    folderLabel->setToolTip(folder);
    folderLabel->setAccessibleName(tr("Dictionaries"));
    folderLabel->setAccessibleDescription(folder);

    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setAccessibleName(tr("OK"));
    twips::setGeometry(ok, 5400, 3000, 1260, 345);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setFocus();
    setTabOrder(ok, homePage);
    setTabOrder(homePage, coBrand);

    // Centred on the screen, not on the main window.
    if (QScreen *s = parent ? parent->screen() : screen())
        move(s->availableGeometry().center() - rect().center());
}

void AboutWindow::lblHomePageClick() {
    m_urls.open(QUrl(m_addresses.home));
}

void AboutWindow::lblCoBrandClick() {
    m_urls.open(QUrl(m_addresses.coBranding));
}

} // namespace dialogs
