// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"

#include "lookup/foldedkeys.h"
#include "lookup/keylistmodel.h"
#include "lookup/lookup.h"
#include "lookup/suggestscope.h"
#include "mainwindow/keylistview.h"
#include "mainwindow/log.h"
#include "mainwindow/suggestionlist.h"
#include "platform/platform.h"
#include "session/addresses.h"
#include "session/layoutrules.h"
#include "session/lookupstate.h"
#include "session/product.h"
#include "session/remembered.h"
#include "session/searchengine.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/linklabel.h"
#include "ui/twips.h"
#include "ui/webcommands.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <functional>

namespace mainwindow {

Q_LOGGING_CATEGORY(lcMainwindow, "augurdex.mainwindow")

namespace {

// Stored sizes of the docked panes.
constexpr double kTbHeight = 540;
constexpr double kPicTopHeight = 645;
constexpr double kPicLeftWidth = 2925;
constexpr double kPicBottomHeight = 540;
constexpr double kClientWidth = 9900;
constexpr double kClientHeight = 7080;

QFont paneFont() {
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(8.25);
    return font;
}

// A link label that opens a page when clicked.
QLabel *makeLinkLabel(const QString &text, QWidget *parent, const std::function<void()> &onClick) {
    auto *label = new ui::LinkLabel(text, parent);
    QObject::connect(label, &ui::LinkLabel::clicked, label, onClick);
    return label;
}

// A command's keys: its own, first, as the menus show them, then those the desktop's conventions
// add for it. A bare key of the conventions (Backspace for Back on some) is left out: the keyword
// box and the list need their keys.
QList<QKeySequence> commandKeys(QList<QKeySequence> keys, QKeySequence::StandardKey standard) {
    for (const QKeySequence &key : QKeySequence::keyBindings(standard)) {
        const QKeyCombination first = key[0];
        const bool bare = key.count() == 1 && (first.keyboardModifiers() & ~Qt::KeypadModifier) == 0 &&
                          !(first.key() >= Qt::Key_F1 && first.key() <= Qt::Key_F35);
        if (!bare && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

} // namespace

MainWindow::MainWindow(const platform::Platform &platform, const QString &programDir,
                       const session::Addresses &addresses, session::LookupState &state,
                       session::Navigator &navigator, bool listDictionaries, QWidget *parent)
    : QMainWindow(parent)
    , m_platform(platform)
    , m_programDir(programDir)
    , m_addresses(addresses)
    , m_state(state)
    , m_navigator(navigator)
    , m_runner(std::make_unique<lookup::CommandRunner>())
    , m_shelf(std::make_shared<lookup::FoldedKeyShelf>()) {
    setObjectName(QStringLiteral("MDI"));
    setWindowTitle(session::ProgramCaption());
    setWindowIcon(ui::programIcon());
    setAttribute(Qt::WA_DeleteOnClose);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("MDIClient"));
    m_client->setBackgroundRole(QPalette::Button);
    m_client->setAutoFillBackground(true);
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    buildToolBar();
    // Back and Forward are enabled only while they have somewhere to go.
    m_navigator.onEntryNavigationChanged([self = QPointer<MainWindow>(this)] {
        if (self)
            self->updateEntryButtons();
    });
    updateEntryButtons();
    buildPanes();
    buildMenus();
    buildShortcuts();

    resize(defaultWidth(), twips::toPixelsY(kClientHeight, this) + menuBar()->sizeHint().height());
    dockPanes();
    loadLists(listDictionaries);
    restoreRemembered();
}

MainWindow::~MainWindow() {
    // Stops the worker before the widgets its results would go to are gone.
    m_runner.reset();
}

// ---- Composition ----------------------------------------------------------------------------

void MainWindow::buildToolBar() {
    m_TB = new QToolBar(m_client);
    m_TB->setObjectName(QStringLiteral("TB"));
    m_TB->setAccessibleName(tr("Toolbar"));
    // The commands always act on the entry view, re-created first when it was closed.
    ui::AddWebCommandButtons(m_TB, QStringLiteral("TB_"), kTbHeight, [this](platform::WebCommand command) {
        m_navigator.runEntryViewCommand(command);
    });

    // Advertising space on the toolbar's surface, right of the buttons: the forum's line over the
    // other program's, then the advertisers' box. The stored places drew the two lines over each
    // other and the box over both and past the toolbar's edges; each now has a row or a column of
    // its own, as wide as its text.
    const int row = twips::toPixelsY(kTbHeight / 2, this);
    auto *picture1 = new QWidget(m_TB);
    picture1->setObjectName(QStringLiteral("Picture1"));
    picture1->setAutoFillBackground(true);
    QLabel *label61 = makeLinkLabel(tr("Talk divination with other readers in the Augurdex forum"), picture1,
                                    [this] { openPage(m_addresses.home); });
    label61->setObjectName(QStringLiteral("Label61"));
    label61->setFont(paneFont());
    label61->resize(label61->sizeHint().width(), row);
    picture1->setGeometry(twips::toPixelsX(2880, this), 0, label61->width(), row);

    QLabel *label4 = makeLinkLabel(tr("Try Augurdex Oracle Cards, our free card reader for the desktop"),
                                   m_TB, [this] { openPage(m_addresses.home); });
    label4->setObjectName(QStringLiteral("Label4"));
    label4->setGeometry(twips::toPixelsX(2400, this) + 4, row, label4->sizeHint().width(), row);

    auto *picture2 = new QWidget(m_TB);
    picture2->setObjectName(QStringLiteral("Picture2"));
    auto *label9 = new QLabel(tr("Place you ad here permanently"), picture2);
    label9->setObjectName(QStringLiteral("Label9"));
    auto *label10 = new QLabel(tr("Write to us through our forum"), picture2);
    label10->setObjectName(QStringLiteral("Label10"));
    label10->setTextFormat(Qt::PlainText);
    const int adWidth = qMax(label9->sizeHint().width(), label10->sizeHint().width());
    label9->setGeometry(0, 0, adWidth, row);
    label10->setGeometry(0, row, adWidth, row);
    const int adLeft =
        qMax(twips::toPixelsX(8400, this),
             qMax(picture1->geometry().right(), label4->geometry().right()) + twips::toPixelsX(120, this));
    picture2->setGeometry(adLeft, 0, adWidth, 2 * row);
}

void MainWindow::updateEntryButtons() {
    for (const platform::WebCommand command : {platform::WebCommand::Back, platform::WebCommand::Forward}) {
        if (auto *action = findChild<QAction *>(QStringLiteral("TB_") + platform::WebCommandKey(command)))
            action->setEnabled(m_navigator.entryViewCanGo(command));
    }
}

void MainWindow::buildPanes() {
    const QFont font = paneFont();

    m_picTop = new QWidget(m_client);
    m_picTop->setObjectName(QStringLiteral("picTop"));
    m_picTop->setFont(font);
    // The stored caption marks D, which is Display's: Alt+D would only move the focus between the
    // two. The menu bar's Donate takes the o, the button the n.
    m_cmdDonate = new QPushButton(tr("Do&nate"), m_picTop);
    m_cmdDonate->setObjectName(QStringLiteral("cmdDonate"));
    twips::setGeometry(m_cmdDonate, 13920, 120, 990, 360);
    connect(m_cmdDonate, &QPushButton::clicked, this, [this] { openPage(m_addresses.donation); });

    m_picLeft = new QWidget(m_client);
    m_picLeft->setObjectName(QStringLiteral("picLeft"));
    m_picLeft->setFont(font);

    m_cboNames = new QComboBox(m_picLeft);
    m_cboNames->setObjectName(QStringLiteral("cboNames"));
    m_cboNames->setAccessibleName(tr("Dictionary"));
    m_cboNames->setEditable(false);
    twips::setGeometry(m_cboNames, 120, 0, 2715, 315);

    m_optWildCard = new QRadioButton(tr("Use WildCard (*)"), m_picLeft);
    m_optWildCard->setObjectName(QStringLiteral("optWildCard"));
    // The option buttons are stored 315 twips high at 285 twips apart; at 285 they no longer overlap.
    twips::setGeometry(m_optWildCard, 90, 330, 2205, 285);
    m_optExact = new QRadioButton(tr("Exact Search"), m_picLeft);
    m_optExact->setObjectName(QStringLiteral("optExact"));
    twips::setGeometry(m_optExact, 90, 615, 2205, 285);
    m_optExact->setChecked(true);
    m_optGoogle = new QRadioButton(m_picLeft);
    m_optGoogle->setObjectName(QStringLiteral("optGoogle"));
    twips::setGeometry(m_optGoogle, 90, 900, 2205, 285);
    applySearchEngine();

    m_Label1 = new QLabel(tr("Type in the Key&word to find:"), m_picLeft);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    twips::setGeometry(m_Label1, 120, 1200, 2445, 195);

    m_txtKey = new QLineEdit(m_picLeft);
    m_txtKey->setObjectName(QStringLiteral("txtKey"));
    m_txtKey->setAccessibleName(tr("Keyword"));
    m_Label1->setBuddy(m_txtKey);
    // Alt+W selects the box's text as Ctrl+L does, also when the box has the focus already.
    m_Label1->installEventFilter(this);
    twips::setGeometry(m_txtKey, 60, 1470, 2775, 375);
    m_txtKey->installEventFilter(this);

    m_cmdSearch = new QPushButton(tr("&Search"), m_picLeft);
    m_cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    // The toolbar has a Search of its own, for the web: a screen reader tells the two apart.
    m_cmdSearch->setAccessibleName(tr("Search the dictionaries"));
    twips::setGeometry(m_cmdSearch, 60, 1860, 2775, 435);

    m_keys = new lookup::KeyListModel(this);
    m_lstKeys = new KeyListView(m_picLeft);
    m_lstKeys->setObjectName(QStringLiteral("lstKeys"));
    m_lstKeys->setAccessibleName(tr("Keywords"));
    m_lstKeys->setModel(m_keys);
    // Enter on a listed key shows it, as a double click does.
    m_lstKeys->installEventFilter(this);
    // Stored at 2280, under the last 15 twips of the Search button.
    twips::setGeometry(m_lstKeys, 60, 2295, 2775, 5865);

    // Over the foot of the key list, whose rows wait for the read it names.
    m_lblReading = new QLabel(m_picLeft);
    m_lblReading->setObjectName(QStringLiteral("lblReading"));
    m_lblReading->setTextFormat(Qt::PlainText);
    m_lblReading->setFrameShape(QFrame::StyledPanel);
    m_lblReading->setBackgroundRole(QPalette::ToolTipBase);
    m_lblReading->setForegroundRole(QPalette::ToolTipText);
    m_lblReading->setAutoFillBackground(true);
    m_lblReading->setIndent(4);
    m_lblReading->hide();

    // Over the key list, under the keyword box and the Search button.
    m_suggestions = new SuggestionList(m_txtKey, m_picLeft);
    m_suggestions->installEventFilter(this);
    connect(m_suggestions, &SuggestionList::chosen, this,
            [this](const QString &key) { chooseSuggestion(key); });

    m_cmdDisplay = new QPushButton(tr("&Display"), m_picLeft);
    m_cmdDisplay->setObjectName(QStringLiteral("cmdDisplay"));
    twips::setGeometry(m_cmdDisplay, 60, 8160, 2775, 585);

    m_picBottom = new QWidget(m_client);
    m_picBottom->setObjectName(QStringLiteral("picBottom"));
    m_picBottom->setFont(font);
    // The caption's doubled ampersand shows as one.
    auto *label2 =
        new QLabel(tr("Co-brand this software for your site.  Increase loyalty and traffic to your site. "
                      "Put your site's name &  link here."),
                   m_picBottom);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setTextFormat(Qt::PlainText);
    label2->setWordWrap(true);
    twips::setGeometry(label2, 60, 60, 6045, 435);
    QLabel *label3 = makeLinkLabel(tr("Click Here for more info on Co-branding."), m_picBottom,
                                   [this] { openPage(m_addresses.coBranding); });
    label3->setObjectName(QStringLiteral("Label3"));
    // Stored at 3870, the link lay over the right half of the co-branding text: it follows it.
    twips::setGeometry(label3, 6225, 240, 3525, 195);
    label3->resize(qMax(label3->width(), label3->sizeHint().width()), label3->height());
    m_cmdExit = new QPushButton(tr("E&xit"), m_picBottom);
    m_cmdExit->setObjectName(QStringLiteral("cmdExit"));
    twips::setGeometry(m_cmdExit, 14040, 80, 990, 360);
    connect(m_cmdExit, &QPushButton::clicked, this, &QWidget::close);

    m_clientArea = new QMdiArea(m_client);
    m_clientArea->setObjectName(QStringLiteral("MDIArea"));
    m_clientArea->setAccessibleName(tr("Pages"));
    m_clientArea->setBackground(palette().button());

    // The keyword goes to the program-wide state before any command runs on its change.
    m_state.setKeyword(m_txtKey->text());
    connect(m_txtKey, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_state.setKeyword(text); });

    // The lookup handlers.
    connect(m_cboNames, &QComboBox::activated, this, [this] { cboNamesClick(); });
    connect(m_txtKey, &QLineEdit::textChanged, this, [this] { txtKeyChange(); });
    // Only the user's own edits list matches: a key copied into the box by a click does not.
    connect(m_txtKey, &QLineEdit::textEdited, this, [this] { txtKeyEdited(); });
    m_matchesTimer = new QTimer(this);
    m_matchesTimer->setSingleShot(true);
    m_matchesTimer->setInterval(0);
    connect(m_matchesTimer, &QTimer::timeout, this, [this] {
        // The listing already waiting for its turn lists what the box holds by then.
        if (m_matchesQueued)
            return;
        m_matchesQueued = true;
        runCommand(lookup::ListMatches, [this](lookup::CommandInput &) {
            m_matchesQueued = false;
            return true;
        });
    });
    m_suggestTimer = new QTimer(this);
    m_suggestTimer->setSingleShot(true);
    m_suggestTimer->setInterval(kSuggestPauseMs);
    connect(m_suggestTimer, &QTimer::timeout, this, [this] {
        // The job already waiting for its turn looks at what the box holds by then.
        if (!m_suggestQueued)
            suggest(SuggestFor::Typing);
    });
    connect(m_txtKey, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (lookup::TrimSpaces(text).isEmpty())
            dismissSuggestions();
    });
    connect(m_cmdSearch, &QPushButton::clicked, this, [this] { cmdSearchClick(); });
    for (QRadioButton *option : {m_optExact, m_optWildCard, m_optGoogle})
        connect(option, &QRadioButton::clicked, this, [this] { optClick(); });
    connect(m_cmdDisplay, &QPushButton::clicked, this, [this] { cmdDisplayClick(); });
    connect(m_lstKeys, &QAbstractItemView::clicked, this, [this] { lstKeysClick(); });
    connect(m_lstKeys, &QAbstractItemView::doubleClicked, this, [this] { lstKeysDblClick(); });

    m_readingTimer = new QTimer(this);
    m_readingTimer->setInterval(200);
    connect(m_readingTimer, &QTimer::timeout, this, [this] { showReading(); });
    connect(m_runner.get(), &lookup::CommandRunner::busyChanged, this, [this](bool busy) {
        if (busy) {
            m_readingTimer->start();
        } else {
            m_readingTimer->stop();
            m_lblReading->hide();
        }
    });
    connect(m_runner.get(), &lookup::CommandRunner::settled, this, [this] {
        if (m_deleteWhenSettled)
            deleteLater();
    });
}

void MainWindow::buildMenus() {
    QMenuBar *bar = menuBar();

    QMenu *mnuFile = bar->addMenu(tr("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    QAction *mnuUpdate = mnuFile->addAction(tr("&Update"));
    mnuUpdate->setObjectName(QStringLiteral("mnuUpdate"));
    connect(mnuUpdate, &QAction::triggered, this, [this] { mnuUpdateClick(); });
    QAction *mnuPreferences = mnuFile->addAction(tr("&Preferences…"));
    mnuPreferences->setObjectName(QStringLiteral("mnuPreferences"));
    mnuPreferences->setMenuRole(QAction::PreferencesRole);
    connect(mnuPreferences, &QAction::triggered, this, [this] { m_navigator.showPreferencesWindow(this); });
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuFileSep1"));
    QAction *mnuExit = mnuFile->addAction(tr("E&xit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    mnuExit->setShortcuts(commandKeys({QKeySequence(Qt::CTRL | Qt::Key_Q)}, QKeySequence::Quit));
    connect(mnuExit, &QAction::triggered, this, &QWidget::close);

    // What the user looked up and kept: the History and Favourites window, and the entry shown.
    QMenu *mnuHistory = bar->addMenu(tr("His&tory"));
    mnuHistory->setObjectName(QStringLiteral("mnuHistory"));
    QAction *mnuShowHistory = mnuHistory->addAction(tr("&History…"));
    mnuShowHistory->setObjectName(QStringLiteral("mnuShowHistory"));
    mnuShowHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(mnuShowHistory, &QAction::triggered, this, [this] { m_navigator.showHistoryWindow(false); });
    QAction *mnuShowFavourites = mnuHistory->addAction(tr("&Favourites…"));
    mnuShowFavourites->setObjectName(QStringLiteral("mnuShowFavourites"));
    mnuShowFavourites->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    connect(mnuShowFavourites, &QAction::triggered, this, [this] { m_navigator.showHistoryWindow(true); });
    mnuHistory->addSeparator()->setObjectName(QStringLiteral("mnuHistorySep1"));
    QAction *mnuFavourite = mnuHistory->addAction(tr("&Add to Favourites"));
    mnuFavourite->setObjectName(QStringLiteral("mnuFavourite"));
    mnuFavourite->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(mnuFavourite, &QAction::triggered, this, [this] { m_navigator.toggleFavourite(this); });
    // The command removes the entry shown when it is a favourite already, and says so.
    connect(mnuHistory, &QMenu::aboutToShow, this, [this, mnuFavourite] {
        const bool favourite = m_navigator.shownEntryIsFavourite().value_or(false);
        mnuFavourite->setText(favourite ? tr("&Remove from Favourites") : tr("&Add to Favourites"));
    });

    QMenu *mnuHelp = bar->addMenu(tr("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    auto addPage = [&](QMenu *menu, const QString &caption, const QString &name,
                       QString session::Addresses::*page) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, page] { openPage(m_addresses.*page); });
        return action;
    };
    addPage(mnuHelp, tr("&Online Help"), QStringLiteral("mnuOnline"), &session::Addresses::onlineHelp)
        ->setShortcuts(commandKeys({QKeySequence(Qt::Key_F1)}, QKeySequence::HelpContents));
    addPage(mnuHelp, tr("&Visit Us Online"), QStringLiteral("mnuVisit"), &session::Addresses::home);
    mnuHelp->addSeparator()->setObjectName(QStringLiteral("mnuHelpSep1"));
    addPage(mnuHelp, tr("Check for Software &Update"), QStringLiteral("mnuUpdateSoftware"),
            &session::Addresses::download);
    mnuHelp->addSeparator()->setObjectName(QStringLiteral("mnuHelpSep2"));
    QAction *mnuAbout = mnuHelp->addAction(tr("&About Software"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    connect(mnuAbout, &QAction::triggered, this, [this] { m_navigator.showAboutWindow(this); });

    QAction *mnuDonate = bar->addAction(tr("D&onate"));
    mnuDonate->setObjectName(QStringLiteral("mnuDonate"));
    connect(mnuDonate, &QAction::triggered, this, [this] { openPage(m_addresses.donation); });
}

void MainWindow::buildShortcuts() {
    const auto add = [this](const QString &name, const QString &text, const QList<QKeySequence> &keys,
                            const std::function<void()> &run) {
        auto *action = new QAction(text, this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
    };
    add(QStringLiteral("actKeyword"), tr("Go to the keyword box"), {QKeySequence(Qt::CTRL | Qt::Key_L)},
        [this] { focusKeyword(); });

    // The page commands go to the browser window when it is the active one, else to the entry view.
    const auto page = [this](platform::WebCommand command) {
        return [this, command] { m_navigator.runActiveViewCommand(command); };
    };
    add(QStringLiteral("actBack"), tr("Back"), {QKeySequence(Qt::ALT | Qt::Key_Left)},
        page(platform::WebCommand::Back));
    add(QStringLiteral("actForward"), tr("Forward"), {QKeySequence(Qt::ALT | Qt::Key_Right)},
        page(platform::WebCommand::Forward));
    add(QStringLiteral("actRefresh"), tr("Refresh"),
        commandKeys({QKeySequence(Qt::Key_F5)}, QKeySequence::Refresh), page(platform::WebCommand::Refresh));
    add(QStringLiteral("actStop"), tr("Stop"), {QKeySequence(Qt::Key_Escape)},
        page(platform::WebCommand::Stop));

    add(QStringLiteral("actZoomIn"), tr("Zoom in"),
        commandKeys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                    QKeySequence::ZoomIn),
        [this] { m_navigator.zoomEntryView(session::ZoomChange::In); });
    add(QStringLiteral("actZoomOut"), tr("Zoom out"),
        commandKeys({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, QKeySequence::ZoomOut),
        [this] { m_navigator.zoomEntryView(session::ZoomChange::Out); });
    add(QStringLiteral("actZoomReset"), tr("Actual size"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
        [this] { m_navigator.zoomEntryView(session::ZoomChange::Reset); });
}

void MainWindow::focusKeyword() {
    m_txtKey->setFocus(Qt::ShortcutFocusReason);
    m_txtKey->selectAll();
}

// The stored width, or more when the strips' texts need it: the advertisers' box on the toolbar,
// and the co-branding link with the Exit button after it, which the resize rule keeps 300 twips
// from the right edge.
int MainWindow::defaultWidth() const {
    const auto rightOf = [this](const char *name) {
        const QWidget *w = findChild<QWidget *>(QLatin1String(name));
        return w ? w->geometry().right() + 1 : 0;
    };
    const int gap = twips::toPixelsX(120, this);
    const int needed = qMax(rightOf("Picture2") + gap,
                            rightOf("Label3") + gap + m_cmdExit->width() + twips::toPixelsX(300, this));
    return qMax(twips::toPixelsX(kClientWidth, this), needed);
}

// Docks the panes in their order: toolbar and top strip across the top, bottom strip along the
// bottom, lookup pane on the left between them; the client area takes what is left.
void MainWindow::dockPanes() {
    const int width = m_client->width();
    const int height = m_client->height();
    const int tb = twips::toPixelsY(kTbHeight, this);
    const int top = twips::toPixelsY(kPicTopHeight, this);
    const int bottom = twips::toPixelsY(kPicBottomHeight, this);
    const int left = twips::toPixelsX(kPicLeftWidth, this);
    m_TB->setGeometry(0, 0, width, tb);
    m_picTop->setGeometry(0, tb, width, top);
    const int middle = qMax(0, height - tb - top - bottom);
    m_picBottom->setGeometry(0, qMax(tb + top, height - bottom), width, bottom);
    m_picLeft->setGeometry(0, tb + top, left, middle);
    m_clientArea->setGeometry(left, tb + top, qMax(0, width - left), middle);
}

// ---- Load step ------------------------------------------------------------------------------

void MainWindow::loadLists(bool listDictionaries) {
    m_cboNames->addItem(QStringLiteral("All"));
    m_cboNames->setCurrentIndex(0);
    if (listDictionaries)
        listCatalogue();
    const double columnWidth = twips::fromPixelsX(m_lstKeys->width(), this) - 200;
    if (columnWidth >= 0)
        m_lstKeys->setColumnWidth(0, twips::toPixelsX(columnWidth, this));
}

// Read on the worker, the first job of the window's queue: the window shows meanwhile, and every
// command waits for the lists.
void MainWindow::listCatalogue() {
    m_runner->post([this] {
        auto catalogue = std::make_shared<lookup::Catalogue>();
        return lookup::CommandRunner::Work{[catalogue, programDir = m_programDir](lookup::KeyCache &cache) {
                                               *catalogue = lookup::ReadCatalogue(programDir, &cache);
                                           },
                                           [this, catalogue] { showCatalogue(*catalogue); }};
    });
}

// Errors are passed over: an unreadable catalogue leaves "All" alone, an unreadable dictionary is
// still listed but adds no keys. A name that cannot name a dictionary file is never opened and
// never listed, nor are the names past the most the list offers; the user hears of those once,
// here.
void MainWindow::showCatalogue(lookup::Catalogue &catalogue) {
    m_cboNames->addItems(catalogue.names);
    m_dictionaries = catalogue.names;
    m_keys->replace(std::move(catalogue.keys));
    if (!catalogue.unusable.isEmpty()) {
        m_platform.messages->show(this, lookup::UnusableCatalogueNamesText(catalogue.unusable),
                                  platform::Critical);
    }
    if (catalogue.overLimit) {
        m_platform.messages->show(this, lookup::TooManyDictionariesText(lookup::kMaxDictionaries),
                                  platform::Critical);
    }
}

bool MainWindow::waitForLists() {
    return m_runner->waitUntilIdle();
}

// ---- Reading notice -------------------------------------------------------------------------

void MainWindow::showReading() {
    if (m_runner->busyMilliseconds() < kReadingNoticeMs)
        return;
    const QString file = m_runner->fileBeingRead();
    // Between two files the name of the last one stays.
    if (file.isEmpty())
        return;
    const QString name = store::Printable(QFileInfo(file).fileName());
    m_lblReading->setToolTip(tr("Reading %1…").arg(name));
    placeReadingNotice();
    const int room = m_lblReading->contentsRect().width() - m_lblReading->indent() - 2;
    m_lblReading->setText(
        m_lblReading->fontMetrics().elidedText(tr("Reading %1…").arg(name), Qt::ElideMiddle, room));
    m_lblReading->show();
    m_lblReading->raise();
}

void MainWindow::placeReadingNotice() {
    const int height = m_lblReading->fontMetrics().height() + 8;
    const QRect list = m_lstKeys->geometry();
    m_lblReading->setGeometry(list.x(), qMax(list.y(), list.bottom() + 1 - height), list.width(), height);
}

// ---- Sizes for the child windows ------------------------------------------------------------

session::FrameSizes MainWindow::frameSizes() const {
    session::FrameSizes sizes;
    sizes.outerWidth = twips::fromPixelsX(frameGeometry().width(), this);
    sizes.outerHeight = twips::fromPixelsY(frameGeometry().height(), this);
    sizes.picLeftWidth = twips::fromPixelsX(m_picLeft->width(), this);
    sizes.picTopHeight = twips::fromPixelsY(m_picTop->height(), this);
    sizes.picBottomHeight = twips::fromPixelsY(m_picBottom->height(), this);
    sizes.tbHeight = twips::fromPixelsY(m_TB->height(), this);
    // Read off the area itself: its viewport follows only once the window is shown.
    const QSize pages = m_clientArea->contentsRect().size();
    sizes.pagesWidth = twips::fromPixelsX(pages.width(), this);
    sizes.pagesHeight = twips::fromPixelsY(pages.height(), this);
    return sizes;
}

// ---- Layout rule ----------------------------------------------------------------------------

// Applies the figures of session::MainWindowRule; a figure the rule leaves out keeps the control
// as it is.
void MainWindow::applyResizeRule() {
    const session::MainWindowLayout layout = session::MainWindowRule(frameSizes());
    auto px = [this](double t) { return twips::toPixelsX(t, this); };
    auto py = [this](double t) { return twips::toPixelsY(t, this); };
    auto tx = [this](int p) { return twips::fromPixelsX(p, this); };

    if (layout.listHeight)
        m_lstKeys->resize(m_lstKeys->width(), py(*layout.listHeight));
    m_cmdDisplay->move(m_cmdDisplay->x(), m_lstKeys->y() + m_lstKeys->height());
    m_cmdDisplay->resize(m_cmdDisplay->width(), py(layout.displayHeight));
    const int paneLeft = px(layout.paneLeft);
    for (QWidget *control : {static_cast<QWidget *>(m_cboNames), static_cast<QWidget *>(m_txtKey),
                             static_cast<QWidget *>(m_lstKeys), static_cast<QWidget *>(m_cmdSearch),
                             static_cast<QWidget *>(m_cmdDisplay)})
        control->move(paneLeft, control->y());
    if (layout.fieldWidth) {
        for (QWidget *control : {static_cast<QWidget *>(m_cboNames), static_cast<QWidget *>(m_txtKey)})
            control->resize(px(*layout.fieldWidth), control->height());
    }
    if (layout.columnWidth) {
        for (QWidget *control : {static_cast<QWidget *>(m_lstKeys), static_cast<QWidget *>(m_cmdSearch),
                                 static_cast<QWidget *>(m_cmdDisplay)})
            control->resize(px(*layout.columnWidth), control->height());
    }
    for (QPushButton *button : {m_cmdDonate, m_cmdExit})
        button->move(px(layout.buttonsRight - tx(button->width())), button->y());
    placeReadingNotice();
    m_suggestions->place(m_lstKeys->y(), m_lstKeys->width());
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    applyResizeRule();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_client && event->type() == QEvent::Resize) {
        dockPanes();
        applyResizeRule();
    } else if (watched == m_Label1 && event->type() == QEvent::Shortcut) {
        focusKeyword();
        return true;
    } else if (watched == m_lstKeys && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == 0) {
            lstKeysEnter();
            return true;
        }
    } else if ((watched == m_txtKey || watched == m_suggestions) &&
               event->type() == QEvent::ShortcutOverride &&
               static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_suggestions->isVisible()) {
        // While the suggestions show, Escape is theirs to close, not the window's Stop key: the key
        // goes on to the box's or the list's own handling.
        event->accept();
        return true;
    } else if (watched == m_txtKey && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (m_suggestions->isVisible() && key->modifiers() == Qt::NoModifier) {
            if (key->key() == Qt::Key_Down) {
                m_suggestions->enter();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                dismissSuggestions();
                return true;
            }
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            txtKeyEnter();
        // The keystroke goes on to the box either way.
    } else if (watched == m_txtKey && event->type() == QEvent::FocusOut) {
        // Into the list keeps it; anywhere else closes it (a menu or a tooltip does not).
        const auto *focus = static_cast<QFocusEvent *>(event);
        if (focus->reason() != Qt::PopupFocusReason && QApplication::focusWidget() != m_suggestions)
            m_suggestions->hide();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Toolbar, pages and exit ----------------------------------------------------------------

void MainWindow::openPage(const QString &address) const {
    m_platform.urls->open(QUrl(address));
}

// ---- Remembered between runs ----------------------------------------------------------------

void MainWindow::restoreRemembered() {
    if (!m_platform.settings)
        return;
    restorePlacement();
    if (session::LoadSearchMode(*m_platform.settings) == session::RememberedSearch::WildCard)
        m_optWildCard->setChecked(true);
    chooseRememberedDictionary();
}

// A place saved on a screen that is gone or smaller now is brought back onto the screen.
void MainWindow::restorePlacement() {
    const std::optional<session::WindowPlacement> placement =
        session::LoadWindowPlacement(*m_platform.settings);
    if (!placement)
        return;
    QScreen *screen = QGuiApplication::screenAt(placement->geometry.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The frame goes on the screen too, as far as the window system tells its size before the
    // window is shown.
    create();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    setGeometry(screen ? session::FitOnScreen(placement->geometry, screen->availableGeometry(), frame)
                       : placement->geometry);
    if (placement->maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Chosen once the catalogue is listed, as the user would choose it: its keys are listed. A
// dictionary no longer listed leaves the list on "All".
void MainWindow::chooseRememberedDictionary() {
    const QString remembered = session::LoadChosenDictionary(*m_platform.settings);
    if (remembered.isEmpty())
        return;
    m_runner->post([this, remembered]() -> lookup::CommandRunner::Work {
        const QString name = session::DictionaryToChoose(remembered, m_dictionaries);
        const int index =
            name.isEmpty() ? -1 : m_cboNames->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index <= 0)
            return {};
        m_cboNames->setCurrentIndex(index);
        return commandJob(lookup::ChooseDictionary, {})();
    });
}

// Each value on its own: one that cannot be written leaves the others saved. The settings store
// replaces its file in one step, so a crash leaves it as it was before or after a write.
void MainWindow::saveRemembered() {
    if (!m_platform.settings)
        return;
    platform::SettingsStore &settings = *m_platform.settings;
    session::SaveWindowPlacement(settings, {normalGeometry(), isMaximized()});
    session::SaveChosenDictionary(settings, m_cboNames->currentText());
    if (!m_optGoogle->isChecked())
        session::SaveSearchMode(settings, m_optWildCard->isChecked() ? session::RememberedSearch::WildCard
                                                                     : session::RememberedSearch::Exact);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    saveRemembered();
    // No question and never cancelled: the read in progress stops, no command runs any more, the
    // child windows close with the main window and the exit window takes over. A handler still
    // waiting for its command returns first; the window is deleted after it.
    m_runner->stop();
    if (m_runner->isOnStack()) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_deleteWhenSettled = true;
    }
    m_clientArea->closeAllSubWindows();
    m_navigator.showExitWindow();
    event->accept();
}

void MainWindow::mnuUpdateClick() {
    // In its turn: the files it merges into are not being read meanwhile.
    m_runner->run([this] {
        return lookup::CommandRunner::Work{{}, [this] { m_navigator.runUpdateCommand(this, m_txtKey); }};
    });
}

// ---- Lookup handlers ------------------------------------------------------------------------

lookup::CommandInput MainWindow::commandInput() {
    lookup::CommandInput input;
    input.programDir = m_programDir;
    input.dictionaries = m_dictionaries;
    input.scope = m_cboNames->currentText();
    input.mode = m_optGoogle->isChecked()     ? lookup::SearchMode::WebSearch
                 : m_optWildCard->isChecked() ? lookup::SearchMode::WildCard
                                              : lookup::SearchMode::Exact;
    input.term = m_txtKey->text();
    input.searchEngineName = session::SearchEngineName(m_addresses.searchTemplate);
    input.listedKeys = m_keys->count();
    const QModelIndexList selected = m_lstKeys->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        input.selectedKey = m_keys->keyAt(selected.first().row());
    return input;
}

void MainWindow::apply(lookup::CommandResult result) {
    if (result.keywordText) {
        m_txtKey->setText(*result.keywordText);
        // The change of the box runs its own command first, while which the window may be closed.
        if (m_runner->isStopped())
            return;
    }
    if (result.keys)
        m_keys->replace(std::move(*result.keys));
    if (result.pendingAddress)
        m_state.storeKeyword(*result.pendingAddress);
    for (const lookup::Message &message : std::as_const(result.messages)) {
        m_platform.messages->show(this, message.text, message.style);
        if (message.focusKeyword)
            m_txtKey->setFocus();
    }
    switch (result.view) {
    case lookup::ViewStep::None:
        break;
    case lookup::ViewStep::ShowEntryView:
        m_navigator.showEntryView();
        m_navigator.hideBrowserWindow();
        break;
    case lookup::ViewStep::NavigateEntryView:
        m_navigator.navigateEntryView(result.address);
        break;
    case lookup::ViewStep::ShowEntry:
        m_navigator.navigateEntryView(result.address);
        m_navigator.showEntryView();
        m_navigator.hideBrowserWindow();
        if (result.entry)
            m_navigator.entryShown(result.entry->term, result.entry->dictionary, result.address);
        break;
    case lookup::ViewStep::OpenBrowserWindow:
        m_navigator.openBrowserWindow(m_txtKey->text());
        break;
    }
}

void MainWindow::run(Command command) {
    m_matchesTimer->stop();
    dismissSuggestions();
    // The dictionary, option and keyword the command was given with, even when the user changes
    // them before its turn; the dictionaries and the key list as the commands before it leave them.
    const lookup::CommandInput given = commandInput();
    runCommand(command, [given](lookup::CommandInput &input) {
        input.scope = given.scope;
        input.mode = given.mode;
        input.term = given.term;
        return true;
    });
    // The command's own results stand as they are; a search that found nothing, or a Display that
    // found no key, is followed by the close keys.
    if (m_runner->isStopped() || m_suggestionMode == SuggestionMode::Never ||
        given.mode == lookup::SearchMode::WebSearch || lookup::TrimSpaces(given.term).isEmpty())
        return;
    if ((command == lookup::Search || command == lookup::PressEnter) && m_keys->count() == 0)
        suggest(SuggestFor::NothingListed, given.term);
    else if (command == lookup::Display)
        suggest(SuggestFor::NoExactKey, given.term);
}

void MainWindow::runCommand(Command command, std::function<bool(lookup::CommandInput &)> prepare) {
    m_runner->run(commandJob(command, std::move(prepare)));
}

lookup::CommandRunner::Job MainWindow::commandJob(Command command,
                                                  std::function<bool(lookup::CommandInput &)> prepare) {
    return [this, command, prepare = std::move(prepare)]() -> lookup::CommandRunner::Work {
        auto input = std::make_shared<lookup::CommandInput>(commandInput());
        if (prepare && !prepare(*input))
            return {};
        auto result = std::make_shared<lookup::CommandResult>();
        return {[command, input, result](lookup::KeyCache &cache) {
                    input->cache = &cache;
                    *result = command(*input);
                },
                [this, result] { apply(std::move(*result)); }};
    };
}

// ---- Suggestions ----------------------------------------------------------------------------

void MainWindow::setSuggestionMode(SuggestionMode mode) {
    m_suggestionMode = mode;
    if (mode != SuggestionMode::AsYouTypeToo)
        m_suggestTimer->stop();
    if (mode == SuggestionMode::Never)
        dismissSuggestions();
}

void MainWindow::dismissSuggestions() {
    m_suggestTimer->stop();
    m_suggestions->dismiss();
}

void MainWindow::suggest(SuggestFor reason, const QString &text) {
    if (reason == SuggestFor::Typing)
        m_suggestQueued = true;
    m_runner->post([this, reason, given = text]() -> lookup::CommandRunner::Work {
        if (reason == SuggestFor::Typing)
            m_suggestQueued = false;
        const QString text = given.isEmpty() ? m_txtKey->text() : given;
        if (lookup::TrimSpaces(text).isEmpty())
            return {{}, [this] { dismissSuggestions(); }};
        auto input = std::make_shared<lookup::SuggestionInput>();
        input->programDir = m_programDir;
        input->dictionaries = m_dictionaries;
        input->scope = m_cboNames->currentText();
        input->text = text;
        input->unlessFound = reason == SuggestFor::NoExactKey;
        auto found = std::make_shared<lookup::Suggestions>();
        return {[input, found, shelf = m_shelf](lookup::KeyCache &cache) {
                    input->cache = &cache;
                    input->shelf = shelf.get();
                    *found = lookup::SuggestKeys(*input);
                },
                [this, reason, text, found] {
                    // Typed on meanwhile: the next list is on its way.
                    if (m_txtKey->text() != text)
                        return;
                    if (reason == SuggestFor::NoExactKey && found->exactMatch)
                        return;
                    qCDebug(lcMainwindow).noquote()
                        << "Suggested for" << text << ":" << found->keys.join(QStringLiteral(", "));
                    m_suggestions->offer(found->keys);
                    if (m_suggestions->isVisible())
                        m_suggestions->place(m_lstKeys->y(), m_lstKeys->width());
                }};
    });
}

void MainWindow::chooseSuggestion(const QString &key) {
    dismissSuggestions();
    m_matchesTimer->stop();
    // Set, not typed: no listing or suggestion follows the change.
    m_txtKey->setText(key);
    m_txtKey->setFocus();
    // Displayed as Display does, but for the key list's part: the key comes from the dictionaries,
    // so an empty list (a search that found nothing) does not stand for "not found", and the key
    // list's selection is not copied over the chosen key.
    runCommand(lookup::Display, [key](lookup::CommandInput &input) {
        input.term = key;
        input.mode = lookup::SearchMode::Exact;
        input.selectedKey.reset();
        input.listedKeys = qMax(1, input.listedKeys);
        return true;
    });
}

void MainWindow::lookUpHandedOver(const QString &term) {
    dismissSuggestions();
    m_matchesTimer->stop();
    m_cboNames->setCurrentIndex(0);
    m_txtKey->setText(term);
    m_runner->run([this, term]() -> lookup::CommandRunner::Work {
        auto input = std::make_shared<lookup::CommandInput>(commandInput());
        input->scope = lookup::kAllDictionaries;
        input->mode = lookup::SearchMode::Exact;
        input->term = term;
        auto result = std::make_shared<lookup::CommandResult>();
        return {[input, result](lookup::KeyCache &cache) {
                    input->cache = &cache;
                    *result = lookup::Display(*input);
                },
                [this, term, result] {
                    qCDebug(lcMainwindow).noquote()
                        << "Looked up" << term << "from outside the window; the entry view shows"
                        << result->address;
                    apply(std::move(*result));
                }};
    });
    if (!m_runner->isStopped() && m_suggestionMode != SuggestionMode::Never)
        suggest(SuggestFor::NoExactKey, term);
}

void MainWindow::setListMatchesAsYouType(bool on) {
    m_matchesAsYouType = on;
    if (!on)
        m_matchesTimer->stop();
}

void MainWindow::applySearchEngine() {
    m_optGoogle->setText(session::WebSearchCaption(m_addresses.searchTemplate));
    // A longer engine name than the stored box was sized for still shows whole.
    m_optGoogle->resize(qMax(twips::toPixelsX(2205, this), m_optGoogle->sizeHint().width()),
                        m_optGoogle->height());
}

void MainWindow::cboNamesClick() {
    run(lookup::ChooseDictionary);
}

void MainWindow::txtKeyChange() {
    // The box as it was changed, not as it is when the command's turn comes; a change to anything
    // but spaces reads nothing.
    const QString term = m_txtKey->text();
    if (!lookup::ListsEveryKey(term))
        return;
    runCommand(lookup::KeywordChanged, [term](lookup::CommandInput &input) {
        input.term = term;
        return true;
    });
}

void MainWindow::txtKeyEdited() {
    // Restarted by every edit: a burst of keys, or the keys typed while a listing ran, make one
    // listing of what the box then holds.
    if (m_matchesAsYouType)
        m_matchesTimer->start();
    if (m_suggestionMode == SuggestionMode::AsYouTypeToo && !lookup::TrimSpaces(m_txtKey->text()).isEmpty())
        m_suggestTimer->start();
}

void MainWindow::txtKeyEnter() {
    run(lookup::PressEnter);
}

void MainWindow::cmdSearchClick() {
    run(lookup::Search);
}

void MainWindow::optClick() {
    m_txtKey->setFocus();
}

void MainWindow::cmdDisplayClick() {
    run(lookup::Display);
}

void MainWindow::lstKeysClick() {
    m_matchesTimer->stop();
    const QModelIndexList selected = m_lstKeys->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        m_txtKey->setText(m_keys->keyAt(selected.first().row()));
}

void MainWindow::lstKeysDblClick() {
    run(lookup::OpenKey);
}

void MainWindow::lstKeysEnter() {
    const QModelIndex current = m_lstKeys->currentIndex();
    if (!current.isValid())
        return;
    // The key under the cursor, as the double click's first click selects it.
    m_lstKeys->selectionModel()->select(current,
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lstKeysClick();
    lstKeysDblClick();
}

} // namespace mainwindow
