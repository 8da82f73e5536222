// SPDX-License-Identifier: GPL-3.0-or-later
#include "exitwindow.h"

#include "platform/platform.h"
#include "session/addresses.h"
#include "session/contrast.h"
#include "session/navigator.h"
#include "session/product.h"
#include "ui/icons.h"
#include "ui/twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace dialogs {

// Out-of-range numbers are clamped, not rejected: -3 reads entry 0 and 20 reads entry 15, so the
// table is never read past either end.
QRgb QBColor(int number) {
    static const QRgb palette[16] = {
        qRgb(0, 0, 0),       qRgb(0, 0, 128),   qRgb(0, 128, 0),   qRgb(0, 128, 128),
        qRgb(128, 0, 0),     qRgb(128, 0, 128), qRgb(128, 128, 0), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(0, 0, 255),   qRgb(0, 255, 0),   qRgb(0, 255, 255),
        qRgb(255, 0, 0),     qRgb(255, 0, 255), qRgb(255, 255, 0), qRgb(255, 255, 255),
    };
    return palette[std::clamp(number, 0, 15)];
}

// Each of the four appeals fills its %1 with the forum text passed in. The list always has exactly
// four entries, which matches the 0 to 3 range of ExitAppealIndex that the constructor passes to
// at().
QStringList ExitAppeals(const QString &forum) {
    return {
        QStringLiteral(
            "Thank you for using Augurdex! Please support us by visiting our online forum (%1) "
            "regularly and joining its discussions. Your visits help us keep improving Augurdex and "
            "our other free programs.")
            .arg(forum),
        QStringLiteral(
            "Augurdex is free, and our forum keeps it that way. Drop by (%1) now and then, share what "
            "you know and ask what you don't: every visit helps us look after this and our other free "
            "software.")
            .arg(forum),
        QStringLiteral(
            "Enjoyed Augurdex? Become part of our community in the forum (%1). Regular visitors and "
            "lively discussions are what let us go on developing Augurdex and our other free programs.")
            .arg(forum),
        QStringLiteral(
            "Before you go: our forum (%1) is where readers of tarot, runes, stars and dreams meet. "
            "Visit it often and take part, so that we can keep maintaining Augurdex and write more free "
            "programs for you.")
            .arg(forum),
    };
}

// Splits r into four equal bands: r = 0.3 gives int(1.2) = 1, and r = 0.99 gives int(3.96) = 3.
// The clamp keeps r = 1.0, or a negative r, inside 0..3.
int ExitAppealIndex(double r) {
    return std::clamp(int(r * 4), 0, 3);
}

int ExitColourNumber(double r) {
    const int n = std::clamp(int(r * 16), 0, 15);
    // r = 0.53 gives int(8.48) = 8, which turns into 0. Black therefore owns two of the sixteen
    // bands (r below 0.0625, and 0.5 up to 0.5625), and grey is never returned.
    return n == 8 ? 0 : n;
}

QRgb ExitTextColour(int number) {
    const QRgb background = QBColor(number);
    // The candidate passed on is the background with each of its red, green and blue bytes flipped
    // by the XOR. ReadableTextColour decides whether that candidate is kept or replaced.
    return session::ReadableTextColour(background, background ^ 0xFFFFFF);
}

// `random` may be null. In that case nothing is seeded and both draws below use 0.0, which gives
// the first appeal on black.
ExitWindow::ExitWindow(platform::Random *random, platform::UrlOpener &urls,
                       const session::Addresses &addresses, session::Navigator &navigator, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_urls(urls)
    , m_addresses(addresses)
    , m_navigator(navigator) {
    setObjectName(QStringLiteral("frmNagScreen2"));
    setWindowTitle(tr("Augurdex"));
    setWindowIcon(ui::programIcon());
    // Above every other window, yet shown without taking the keyboard from the program in use.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(twips::toPixelsX(6240, this), twips::toPixelsY(3120, this));

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setPixmap(ui::programIcon().pixmap(48, 48));
    picture->setAccessibleName(tr("Augurdex icon"));
    picture->setGeometry(twips::toPixelsX(240, this), twips::toPixelsY(240, this), 48, 48);

    auto *title = new QLabel(session::ProgramCaption(), this);
    title->setObjectName(QStringLiteral("Label1"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    twips::setGeometry(title, 1200, 240, 4800, 360);

    auto *appeal = new QLabel(this);
    appeal->setObjectName(QStringLiteral("Label2"));
    appeal->setTextFormat(Qt::PlainText);
    appeal->setWordWrap(true);
    appeal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    twips::setGeometry(appeal, 1200, 720, 4800, 1560);

    auto *visit = new QCheckBox(tr("Yes, take me to the forum now"), this);
    visit->setObjectName(QStringLiteral("Check1"));
    twips::setGeometry(visit, 1200, 2460, 3600, 375);
    connect(visit, &QCheckBox::clicked, this, &ExitWindow::Check1Click);

    auto *close = new QPushButton(tr("E&xit"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setAccessibleName(tr("Exit"));
    twips::setGeometry(close, 4920, 2460, 1080, 375);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &ExitWindow::cmdCloseClick);

    // Load step: seed, then the appeal, then the colour.
    if (random)
        random->seedFromClock();
    // The seed must come before the first next(). The appeal takes the first draw and the colour
    // the second, so swapping these two lines would change which pick each draw feeds.
    m_appeal = ExitAppealIndex(random ? random->next() : 0.0);
    // at() is safe here only because ExitAppealIndex never leaves 0..3 and ExitAppeals always
    // returns four entries.
    appeal->setText(ExitAppeals(m_addresses.forumName()).at(m_appeal));
    m_colour = ExitColourNumber(random ? random->next() : 0.0);

    const QColor background = QColor::fromRgb(QBColor(m_colour));
    // The inverse colour where it reads well; on the mid-tones, where it does not (green on
    // magenta, red on cyan), black or white.
    const QColor text = QColor::fromRgb(ExitTextColour(m_colour));
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    setPalette(p);
    setAutoFillBackground(true);
    // The labels (and the check box's caption, which would vanish on black) take the text colour.
    for (QWidget *w :
         {static_cast<QWidget *>(appeal), static_cast<QWidget *>(title), static_cast<QWidget *>(visit)}) {
        QPalette lp = w->palette();
        lp.setColor(QPalette::WindowText, text);
        lp.setColor(QPalette::ButtonText, text);
        w->setPalette(lp);
    }

    // Centred on the screen the window reports. When there is none, the window keeps whatever
    // position it was given.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void ExitWindow::closeEvent(QCloseEvent *event) {
    // The close is always accepted, so no way of closing this window can leave the program running
    // with it hidden.
    event->accept();
    // Whatever closed the window, the program ends with it; the nested run from UnloadAllForms
    // finds nothing left to do.
    m_navigator.unloadAllForms();
}

// Opens the home address on every click, whether the box becomes checked or unchecked. The window
// stays open.
void ExitWindow::Check1Click() {
    m_urls.open(QUrl(m_addresses.home));
}

// The button ends the program directly. Every other way of closing goes through closeEvent, which
// does the same.
void ExitWindow::cmdCloseClick() {
    m_navigator.unloadAllForms();
}

} // namespace dialogs
