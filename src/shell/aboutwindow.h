#pragma once

#include <QDialog>

class AppContext;

// frmAbout: the program's name, what it is, and two links, on an orange ground. Shown modally by
// Help, About Software; OK, Enter, Esc and the close box all close it.
class AboutWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutWindow)
public:
    explicit AboutWindow(AppContext &app, QWidget *parent = nullptr);

private slots:
    void lblHomePageClick();
    void lblCoBrandClick();

private:
    AppContext &m_app;
};
