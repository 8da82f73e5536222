// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/preferences.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace platform {
class MessageBoxes;
}

namespace dialogs {

// frmPreferences: the web search engine, as an address template with %s for the term, picked
// from presets or typed; whether entry pages run their scripts; "List matches as you type";
// "Suggest close keys as you type". OK
// keeps a usable template; an unusable one is refused with a message and the window stays open
// with the old settings unchanged. Cancel changes nothing.
class PreferencesWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesWindow)
public:
    PreferencesWindow(platform::MessageBoxes &messages, const session::Preferences &current,
                      QWidget *parent = nullptr);

    // What the user chose; the current preferences until OK accepted others.
    const session::Preferences &preferences() const { return m_preferences; }

    QComboBox *cboSearchPreset() const { return m_cboSearchPreset; }
    QLineEdit *txtSearchTemplate() const { return m_txtSearchTemplate; }
    QCheckBox *chkEntryScripts() const { return m_chkEntryScripts; }
    QCheckBox *chkMatchesAsYouType() const { return m_chkMatchesAsYouType; }
    QCheckBox *chkSuggestAsYouType() const { return m_chkSuggestAsYouType; }

    void accept() override;

private:
    void presetChosen(int index);
    void templateEdited(const QString &text);

    platform::MessageBoxes &m_messages;
    session::Preferences m_preferences;
    QComboBox *m_cboSearchPreset = nullptr;
    QLineEdit *m_txtSearchTemplate = nullptr;
    QCheckBox *m_chkEntryScripts = nullptr;
    QCheckBox *m_chkMatchesAsYouType = nullptr;
    QCheckBox *m_chkKeepHistory = nullptr;
    QCheckBox *m_chkSuggestAsYouType = nullptr;
};

} // namespace dialogs
