// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferenceswindow.h"

#include "platform/platform.h"
#include "session/searchengine.h"
#include "ui/icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dialogs {

namespace {

// The preset list's entry for a template of the user's own.
int customIndex() {
    // Counts the presets, which is also the combo box index of the "Other" item that the
    // constructor adds after them; with three presets it is 3.
    return int(session::SearchEnginePresets().size());
}

// Gives the combo box index of the preset whose template equals the trimmed text exactly, or the
// "Other" index when none does; letter case and inner spaces must match, so a template that
// differs only in case selects Other.
int presetIndexOf(const QString &addressTemplate) {
    const auto &presets = session::SearchEnginePresets();
    for (int i = 0; i < presets.size(); ++i) {
        if (presets.at(i).addressTemplate == addressTemplate.trimmed())
            return i;
    }
    return customIndex();
}

} // namespace

// m_preferences starts as a copy of current, so preferences() returns the old settings until
// accept() stores new ones; each widget is filled from current as it is made.
PreferencesWindow::PreferencesWindow(platform::MessageBoxes &messages, const session::Preferences &current,
                                     QWidget *parent)
    : QDialog(parent)
    , m_messages(messages)
    , m_preferences(current) {
    setObjectName(QStringLiteral("frmPreferences"));
    setWindowTitle(tr("Preferences"));
    setWindowIcon(ui::programIcon());

    m_cboSearchPreset = new QComboBox(this);
    m_cboSearchPreset->setObjectName(QStringLiteral("cboSearchPreset"));
    m_cboSearchPreset->setAccessibleName(tr("Search engine"));
    for (const session::SearchEngine &engine : session::SearchEnginePresets())
        m_cboSearchPreset->addItem(engine.name);
    m_cboSearchPreset->addItem(tr("Other (type its address below)"));

    m_txtSearchTemplate = new QLineEdit(current.searchTemplate, this);
    m_txtSearchTemplate->setObjectName(QStringLiteral("txtSearchTemplate"));
    m_txtSearchTemplate->setAccessibleName(tr("Search engine address"));
    // At least 48 widths of the letter x, measured in the box's own font.
    m_txtSearchTemplate->setMinimumWidth(
        m_txtSearchTemplate->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);

    auto *hint = new QLabel(tr("Write %s where the search term goes, as in ?q=%s."), this);
    hint->setObjectName(QStringLiteral("lblSearchHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Web &search engine:"), m_cboSearchPreset);
    form->addRow(tr("Search engine &address:"), m_txtSearchTemplate);
    form->addRow(QString(), hint);

    m_chkEntryScripts = new QCheckBox(tr("Run scripts on entry pages"), this);
    m_chkEntryScripts->setObjectName(QStringLiteral("chkEntryScripts"));
    m_chkEntryScripts->setAccessibleName(tr("Run scripts on entry pages"));
    m_chkEntryScripts->setToolTip(
        tr("Dictionary files, and so the addresses of their entries, can come "
           "from anywhere: leave this off unless an entry page needs its scripts."));
    m_chkEntryScripts->setChecked(current.entryScripts);
    form->addRow(QString(), m_chkEntryScripts);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PreferencesWindow::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addWidget(buttons);

    // The preset is chosen from the current template before the handlers are connected;
    // setCurrentIndex does not emit activated in any case, as that signal comes only from the
    // user.
    m_cboSearchPreset->setCurrentIndex(presetIndexOf(current.searchTemplate));
    connect(m_cboSearchPreset, &QComboBox::activated, this, &PreferencesWindow::presetChosen);
    // textEdited, unlike textChanged, fires only for the user's typing, so the setText in
    // presetChosen does not call templateEdited back and the two handlers cannot loop.
    connect(m_txtSearchTemplate, &QLineEdit::textEdited, this, &PreferencesWindow::templateEdited);

    // These rows are appended to the form after it was placed in the layout; they still appear
    // below the entry-scripts row and above the stretch and the buttons.
    m_chkMatchesAsYouType = new QCheckBox(tr("&List matches as you type"), this);
    m_chkMatchesAsYouType->setObjectName(QStringLiteral("chkMatchesAsYouType"));
    m_chkMatchesAsYouType->setAccessibleName(tr("List matches as you type"));
    m_chkMatchesAsYouType->setChecked(current.listMatchesAsYouType);
    form->addRow(QString(), m_chkMatchesAsYouType);

    m_chkKeepHistory = new QCheckBox(tr("Keep a &history of looked-up terms"), this);
    m_chkKeepHistory->setObjectName(QStringLiteral("chkKeepHistory"));
    m_chkKeepHistory->setAccessibleName(tr("Keep a history of looked-up terms"));
    m_chkKeepHistory->setToolTip(tr("Turning it off stops recording; History, Clear History "
                                    "removes what is already kept."));
    m_chkKeepHistory->setChecked(current.keepHistory);
    form->addRow(QString(), m_chkKeepHistory);
    // "S" and "L" are taken in this window.
    m_chkSuggestAsYouType = new QCheckBox(tr("Suggest close &keys as you type"), this);
    m_chkSuggestAsYouType->setObjectName(QStringLiteral("chkSuggestAsYouType"));
    m_chkSuggestAsYouType->setAccessibleName(tr("Suggest close keys as you type"));
    m_chkSuggestAsYouType->setToolTip(
        tr("Offers, under the keyword box, the keywords that differ from what you typed by letter "
           "case, accents or up to two letters."));
    m_chkSuggestAsYouType->setChecked(current.suggestAsYouType);
    form->addRow(QString(), m_chkSuggestAsYouType);
}

// Fills the address box with the chosen preset's template; the Other item (index equal to the
// preset count) or an index of -1 leaves the text as it is and moves focus to the box for typing.
void PreferencesWindow::presetChosen(int index) {
    const auto &presets = session::SearchEnginePresets();
    if (index >= 0 && index < presets.size())
        m_txtSearchTemplate->setText(presets.at(index).addressTemplate);
    else
        m_txtSearchTemplate->setFocus();
}

// Runs on every user keystroke: a text that comes to equal a preset selects it, and anything else
// selects Other.
void PreferencesWindow::templateEdited(const QString &text) {
    m_cboSearchPreset->setCurrentIndex(presetIndexOf(text));
}

void PreferencesWindow::accept() {
    // The template is trimmed before the check and stored trimmed, matching the trimmed comparison
    // in presetIndexOf.
    const QString chosen = m_txtSearchTemplate->text().trimmed();
    QString problem;
    // A refused template returns before any field is copied and before QDialog::accept, so the
    // window stays open and m_preferences keeps every old setting, the check boxes included.
    if (!session::ParseSearchTemplate(chosen, &problem)) {
        m_messages.show(
            this,
            tr("This search engine address cannot be used: %1.\rThe search engine stays as it was.")
                .arg(problem),
            platform::Critical);
        m_txtSearchTemplate->setFocus();
        return;
    }
    // Only here, after the template passed, are all the choices copied together; Cancel goes
    // straight to QDialog::reject and copies nothing.
    m_preferences.searchTemplate = chosen;
    m_preferences.entryScripts = m_chkEntryScripts->isChecked();
    m_preferences.listMatchesAsYouType = m_chkMatchesAsYouType->isChecked();
    m_preferences.keepHistory = m_chkKeepHistory->isChecked();
    m_preferences.suggestAsYouType = m_chkSuggestAsYouType->isChecked();
    QDialog::accept();
}

} // namespace dialogs
