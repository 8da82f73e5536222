// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one error the store reports: a dictionary file that cannot be opened, read or written.

#include <QString>

#include <stdexcept>

namespace store {

// A failure to open, read or write a dictionary file. what() reads "<file>: <reason>".
class StoreError : public std::runtime_error {
public:
    StoreError(const QString &file, const QString &reason)
        : std::runtime_error((file + QStringLiteral(": ") + reason).toStdString())
        , m_file(file)
        , m_reason(reason) {}
    const QString &file() const { return m_file; }
    const QString &reason() const { return m_reason; }
    QString message() const { return m_file + QStringLiteral(": ") + m_reason; }

private:
    QString m_file;
    QString m_reason;
};

} // namespace store
