// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small HTTP/1.0 server on 127.0.0.1 for web-view tests: serves fixed pages and records every
// request it receives.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrlQuery>

class QTcpSocket;

class HttpServer final : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(QObject *parent = nullptr);

    // Listens on a free port; false when no port could be had.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>"; with a path, that path appended.
    QString base() const;
    QString url(const QString &path) const;

    // Serves `html` (UTF-8, text/html) at `path`; any query is ignored when matching.
    void setPage(const QString &path, const QString &html);
    // A page titled `title` whose body says `text`.
    void setTitledPage(const QString &path, const QString &title, const QString &text = QString());
    // Served for a path without a page of its own; empty (the default) answers 404.
    void setFallbackPage(const QString &html) { m_fallback = html.toUtf8(); }

    // Every request target received ("/path?query"), in order of arrival.
    QStringList requests() const { return m_requests; }
    // Those whose path is `path`.
    QStringList requestsFor(const QString &path) const;
    // The query of the last request for `path` as a form sent it, or an empty query. Read values
    // with QUrl::FullyDecoded.
    QUrlQuery lastQuery(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const QString &target);

private:
    void handleConnection();
    void handleData(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
    QByteArray m_fallback;
    QStringList m_requests;
};
