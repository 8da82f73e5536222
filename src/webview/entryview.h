#pragma once

#include <QMdiSubWindow>

class AppContext;
class QLabel;
class QPlainTextEdit;

namespace platform {
class WebView;
}

// The entry view "frmMain": the child window of the main window in which entries, the addresses
// a search opens and the home page are shown. Offline, a notice takes the web view's place.
class EntryView final : public QMdiSubWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EntryView)
public:
    explicit EntryView(AppContext &app, QWidget *parent = nullptr);
    ~EntryView() override;

    platform::WebView *WB() const { return m_WB; }
    QLabel *lblCaption() const { return m_lblCaption; }
    // The notice shown instead of an entry whose address was refused.
    QLabel *lblRefused() const { return m_lblRefused; }

    // Navigates the web view; an address that would run script in the page is refused and a
    // plain notice says so instead.
    void navigate(const QString &address);

    // Runs once when the window is created: opens the pending address, the home page, or the
    // web search.
    void startBehaviour();
    // Sizes the window and its web view from the main window's size; runs on every resize of
    // this window, and once when it is first shown.
    void applyResizeRule();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startWebSearch();
    void showRefused(const QString &address);

    AppContext &m_app;
    QWidget *m_body = nullptr;
    platform::WebView *m_WB = nullptr;
    QLabel *m_lblCaption = nullptr;
    QLabel *m_lblRefused = nullptr;
    QPlainTextEdit *m_Text1 = nullptr;
    bool m_resizing = false;
    bool m_resizePending = false;
};
