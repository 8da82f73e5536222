#pragma once

#include <QMainWindow>

class AppContext;
class KeyListModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QPushButton;
class QRadioButton;
class QToolBar;
class QTreeView;
class QWidget;

// The main window "MDI": toolbar, top strip, lookup pane, bottom strip, menus, and the client
// area that holds the entry view and the browser window.
class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    explicit MainWindow(AppContext &app, QWidget *parent = nullptr);
    ~MainWindow() override;

    AppContext &app() const { return m_app; }

    // Sizes the child windows lay themselves out by, in twips: the outer frame of the window
    // and the docked panes.
    double outerWidthTwips() const;
    double outerHeightTwips() const;
    double picLeftWidthTwips() const;
    double picTopHeightTwips() const;
    double picBottomHeightTwips() const;
    double tbHeightTwips() const;

    QMdiArea *clientArea() const { return m_clientArea; }
    QLineEdit *txtKey() const { return m_txtKey; }
    QComboBox *cboNames() const { return m_cboNames; }
    QTreeView *lstKeys() const { return m_lstKeys; }
    KeyListModel *keyList() const { return m_keys; }
    QRadioButton *optExact() const { return m_optExact; }
    QRadioButton *optWildCard() const { return m_optWildCard; }
    QRadioButton *optGoogle() const { return m_optGoogle; }

    // Runs the toolbar command with the given key on the entry view's web view.
    void runToolbarCommand(const QString &key);
    // The layout rule; runs on every resize.
    void applyLayoutRule();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanes();
    void buildMenus();
    void buildToolBar();
    void dockPanes();
    void loadLists();

    // Lookup handlers.
    void cboNamesClick();
    void txtKeyChange();
    void txtKeyKeyPress(int keyAscii);
    void cmdSearchClick();
    void optClick();
    void cmdDisplayClick();
    void lstKeysClick();
    void lstKeysDblClick();
    void mnuUpdateClick();

    AppContext &m_app;
    QWidget *m_client = nullptr;
    QToolBar *m_TB = nullptr;
    QWidget *m_picTop = nullptr;
    QWidget *m_picLeft = nullptr;
    QWidget *m_picBottom = nullptr;
    QMdiArea *m_clientArea = nullptr;
    QComboBox *m_cboNames = nullptr;
    QRadioButton *m_optWildCard = nullptr;
    QRadioButton *m_optExact = nullptr;
    QRadioButton *m_optGoogle = nullptr;
    QLabel *m_Label1 = nullptr;
    QLineEdit *m_txtKey = nullptr;
    QPushButton *m_cmdSearch = nullptr;
    QTreeView *m_lstKeys = nullptr;
    KeyListModel *m_keys = nullptr;
    QPushButton *m_cmdDisplay = nullptr;
    QPushButton *m_cmdDonate = nullptr;
    QPushButton *m_cmdExit = nullptr;
};
