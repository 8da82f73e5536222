// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finding a window's controls by their object names, as the user's tools and the tests know them.

#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QRadioButton>
#include <QString>
#include <QTableView>

namespace controls {

// The child of `window` named `name` of type T. A window without it stops the test program: every
// check after it would read a null control.
template <typename T> T *find(const QObject *window, const QString &name) {
    T *found = window->findChild<T *>(name);
    if (!found)
        qFatal("No %s named \"%s\" in %s", T::staticMetaObject.className(), qPrintable(name),
               qPrintable(window->objectName()));
    return found;
}

// The main window's controls, by their object names.
inline QComboBox *cboNames(const QWidget *window) {
    return find<QComboBox>(window, QStringLiteral("cboNames"));
}
inline QTableView *lstKeys(const QWidget *window) {
    return find<QTableView>(window, QStringLiteral("lstKeys"));
}
inline QRadioButton *optExact(const QWidget *window) {
    return find<QRadioButton>(window, QStringLiteral("optExact"));
}
inline QRadioButton *optGoogle(const QWidget *window) {
    return find<QRadioButton>(window, QStringLiteral("optGoogle"));
}
inline QRadioButton *optWildCard(const QWidget *window) {
    return find<QRadioButton>(window, QStringLiteral("optWildCard"));
}
inline QLineEdit *txtKey(const QWidget *window) {
    return find<QLineEdit>(window, QStringLiteral("txtKey"));
}

} // namespace controls
