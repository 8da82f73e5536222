// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace platform {
class UrlOpener;
}
namespace session {
struct Addresses;
}

namespace dialogs {

// frmAbout: the program's name, what it is, two links and the dictionary folder in use, on an
// orange ground. Shown modally by Help, About Software; OK, Enter, Esc and the close box all close
// it.
class AboutWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutWindow)
public:
    AboutWindow(platform::UrlOpener &urls, const session::Addresses &addresses,
                const QString &dictionaryFolder, QWidget *parent = nullptr);

private slots:
    void lblHomePageClick();
    void lblCoBrandClick();

private:
    platform::UrlOpener &m_urls;
    const session::Addresses &m_addresses;
};

} // namespace dialogs
