#pragma once

// Finding a window's controls by their object names, as the user's tools and the tests know them.

#include <QObject>
#include <QString>

namespace controls {

// The child of `window` named `name` of type T. A window without it stops the test program: every
// check after it would read a null control.
template <typename T>
T *find(const QObject *window, const QString &name) {
    T *found = window->findChild<T *>(name);
    if (!found)
        qFatal("No %s named \"%s\" in %s", T::staticMetaObject.className(), qPrintable(name),
               qPrintable(window->objectName()));
    return found;
}

} // namespace controls
