// SPDX-License-Identifier: GPL-3.0-or-later
#include "httpserver.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

HttpServer::HttpServer(QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::handleConnection);
}

bool HttpServer::start() {
    // Port 0 lets the system choose a free port on the loopback address; until start() succeeds,
    // port() reports 0.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 HttpServer::port() const {
    return m_server.serverPort();
}

QString HttpServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString HttpServer::url(const QString &path) const {
    return base() + path;
}

void HttpServer::setPage(const QString &path, const QString &html) {
    // Pages are stored as UTF-8, matching the charset in the response header, and setting a path
    // again replaces its page.
    m_pages.insert(path, html.toUtf8());
}

void HttpServer::setTitledPage(const QString &path, const QString &title, const QString &text) {
    setPage(path, QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                 "<body><p>%2</p></body></html>")
                      .arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
}

// Only the path is matched, so "/s?q=a" and "/s?q=b" are both found for "/s", in the order they
// arrived.
QStringList HttpServer::requestsFor(const QString &path) const {
    QStringList found;
    for (const QString &target : m_requests) {
        if (QUrl(target).path() == path)
            found << target;
    }
    return found;
}

// Before parsing, '+' is turned into "%20": q=a+b gives "a b", while q=a%2Bb still gives "a+b". A
// path never requested gives an empty query.
QUrlQuery HttpServer::lastQuery(const QString &path) const {
    const QStringList found = requestsFor(path);
    if (found.isEmpty())
        return QUrlQuery();
    // A form sends a blank as '+' and a plus sign as "%2B".
    return QUrlQuery(
        QUrl(found.last()).query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%20")));
}

void HttpServer::handleConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // deleteLater on disconnect destroys the socket, which also removes the readyRead
        // connection that captured it.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpServer::handleData(QTcpSocket *socket) {
    // The whole head is needed before answering; the browser sends no body with GET.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    // The answered flag stops a second response when more bytes arrive on the same socket.
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);

    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // The target is the second word of the request line: "GET /s?q=a HTTP/1.1" gives "/s?q=a". A
    // malformed line gives an empty target, which is still recorded.
    const QString target = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    m_requests << target;

    const QString path = QUrl(target).path();
    // A registered path wins; otherwise the fallback page is served with 200, and only when there
    // is no fallback does the server answer 404.
    QByteArray body = m_pages.value(path, m_fallback);
    QByteArray status = "200 OK";
    if (!m_pages.contains(path) && m_fallback.isEmpty()) {
        status = "404 Not Found";
        body = "<!DOCTYPE html><html><head><title>Not found</title></head><body>Not found</body></html>";
    }
    // An exact Content-Length with Connection: close lets the client read the whole body and
    // expect the socket to close, and no-store keeps a repeat load from being served from a cache.
    socket->write("HTTP/1.0 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) +
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
    // The signal is emitted after the response is queued and the target recorded, so a handler
    // already finds the request in requestsFor().
    emit requestReceived(target);
}
