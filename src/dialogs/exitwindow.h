// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRgb>
#include <QStringList>
#include <QWidget>

class QCloseEvent;

namespace platform {
class Random;
class UrlOpener;
} // namespace platform
namespace session {
struct Addresses;
class Navigator;
} // namespace session

namespace dialogs {

// The 16-colour palette by its classic numbers (0 black … 7 light grey, 8 grey … 15 white).
QRgb QBColor(int number);
// The four appeals of the exit window, each naming the forum.
QStringList ExitAppeals(const QString &forumAddress);
// Which appeal a random number r (0 <= r < 1) picks: 0 to 3.
int ExitAppealIndex(double r);
// Which palette colour r picks: 0 to 15 but never grey (8), which becomes black.
int ExitColourNumber(double r);
// The exit window's text colour on palette colour number: the inverse colour, or black or white
// where the inverse would be hard to read.
QRgb ExitTextColour(int number);

// frmNagScreen2: the farewell window shown when the main window has closed. It floats above
// every window without taking the focus, asks the user to visit the maker's forum, and ends the
// program (the navigator's unloadAllForms) when it is closed.
class ExitWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExitWindow)
public:
    ExitWindow(platform::Random *random, platform::UrlOpener &urls, const session::Addresses &addresses,
               session::Navigator &navigator, QWidget *parent = nullptr);

    int appealIndex() const { return m_appeal; }
    int colourNumber() const { return m_colour; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void Check1Click();
    void cmdCloseClick();

private:
    platform::UrlOpener &m_urls;
    const session::Addresses &m_addresses;
    session::Navigator &m_navigator;
    int m_appeal = 0;
    int m_colour = 0;
};

} // namespace dialogs
