// SPDX-License-Identifier: GPL-3.0-or-later
#include "instancechannel.h"

#include "desktop/log.h"
#include "desktop/realplatform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace desktop {

namespace {

// Every message opens with these four bytes; DecodeRequest checks them against as many bytes as
// have arrived, so a wrong first byte is refused at once.
const QByteArray kMagic = QByteArrayLiteral("AGX1");
// Header size: 4 magic bytes, 1 kind byte and 4 length bytes, so the term starts at byte 9.
constexpr int kHeaderBytes = 4 + 1 + 4;
// UTF-8 spends at most four bytes on a character.
constexpr quint32 kMaxTermBytes = 4 * kMaxHandOverCharacters;
// The single reply byte; send() counts anything but kTaken, or no byte at all, as not taken.
constexpr char kTaken = 'K';
constexpr char kRefused = 'N';

// The properties of a connection: what it sent so far, and whether it was answered.
constexpr char kBufferProperty[] = "augurdexRequest";
// Stored on each socket, so every connection carries its own buffer and answered flag and the
// channel keeps no map of them.
constexpr char kAnsweredProperty[] = "augurdexAnswered";

// Answers a connection once and stops reading it.
bool answer(QLocalSocket *socket, char reply) {
    // A second answer sends nothing and returns false, so a timeout after a reply, or a reply
    // after a timeout's refusal, never writes a second byte.
    if (socket->property(kAnsweredProperty).toBool())
        return false;
    socket->setProperty(kAnsweredProperty, true);
    // Drops the buffered bytes, up to 4010 per connection, as soon as they are no longer needed.
    socket->setProperty(kBufferProperty, QVariant());
    // Stops the read deadline that accept() hung on the socket, so it cannot refuse a connection
    // already answered.
    for (QTimer *timer : socket->findChildren<QTimer *>())
        timer->stop();
    // A connected socket gets its byte and is closed, and the disconnected signal wired in
    // accept() deletes it; a socket no longer connected gets no byte and is deleted here.
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(&reply, 1);
        socket->flush();
        socket->disconnectFromServer();
    } else {
        socket->deleteLater();
    }
    return true;
}

#ifdef Q_OS_UNIX
// The user on the other end of a connection, by the system's own account of it.
bool sameUser(qintptr descriptor) {
#if defined(SO_PEERCRED)
    // The kernel's record of the peer, not anything the peer sent; a failed call or a short result
    // counts as another user.
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
#else
    // The zero starting values never decide the result: the uid is compared only when getpeereid
    // succeeded.
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(descriptor), &uid, &gid) == 0 && uid == ::geteuid();
#endif
}
#endif

} // namespace

// Counts code points, not UTF-16 units: a surrogate pair counts once, so "a😀" is two characters
// though its size is three.
QString HandOverTermProblem(const QString &term) {
    int characters = 0;
    for (qsizetype i = 0; i < term.size(); ++i) {
        char32_t cp = term.at(i).unicode();
        // A low surrogate first, a high surrogate at the end, or one not followed by a low
        // surrogate makes the text invalid.
        if (QChar::isSurrogate(cp)) {
            if (!QChar::isHighSurrogate(cp) || i + 1 == term.size() || !term.at(i + 1).isLowSurrogate())
                return QCoreApplication::translate("desktop", "the term is not valid text");
            cp = QChar::surrogateToUcs4(term.at(i).unicode(), term.at(i + 1).unicode());
            ++i;
        }
        // Other_Control is the C0 and C1 controls, NUL, tab and line breaks among them.
        if (QChar::category(cp) == QChar::Other_Control)
            return QCoreApplication::translate("desktop", "the term holds a control character");
        // Counted before the check, so exactly kMaxHandOverCharacters passes and one more fails.
        if (++characters > kMaxHandOverCharacters)
            return QCoreApplication::translate("desktop", "the term is longer than %1 characters")
                .arg(kMaxHandOverCharacters);
    }
    return QString();
}

// Every control character lies in the BMP, so replacing single UTF-16 units is enough; "\tword\n"
// becomes "word".
QString HandOverTerm(const QString &text) {
    QString out = text;
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return out.trimmed();
}

// A raise carries no term even if one is set. Example: a look-up of "ab" is "AGX1", 'L', bytes 0 0
// 0 2, then "ab": 11 bytes.
QByteArray EncodeRequest(const platform::InstanceRequest &request) {
    const QByteArray term =
        request.kind == platform::InstanceRequest::LookUp ? request.term.toUtf8() : QByteArray();
    QByteArray out = kMagic;
    out += request.kind == platform::InstanceRequest::LookUp ? 'L' : 'R';
    char length[4];
    qToBigEndian(quint32(term.size()), length);
    out.append(length, 4);
    out += term;
    return out;
}

RequestRead DecodeRequest(const QByteArray &bytes, platform::InstanceRequest &request, QString &problem) {
    const auto refuse = [&problem](const QString &why) {
        problem = why;
        return RequestRead::Refused;
    };
    // left() of an empty array is empty, which every string starts with: no bytes yet, or "AG",
    // give Incomplete, while "AX" is refused.
    if (!kMagic.startsWith(bytes.left(kMagic.size())))
        return refuse(QCoreApplication::translate("desktop", "not a request of this program"));
    // The kind is judged as soon as its byte arrives, before the length has come.
    if (bytes.size() > kMagic.size()) {
        const char kind = bytes.at(kMagic.size());
        if (kind != 'R' && kind != 'L')
            return refuse(QCoreApplication::translate("desktop", "a request of an unknown kind"));
    }
    if (bytes.size() < kHeaderBytes)
        return RequestRead::Incomplete;
    const char kind = bytes.at(kMagic.size());
    // The four length bytes right after the kind, most significant first.
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + kMagic.size() + 1);
    if (kind == 'R' && length != 0)
        return refuse(QCoreApplication::translate("desktop", "a request to raise the window with a term"));
    // kMaxTermBytes is 4000: an oversized length is refused before its bytes arrive, so no
    // connection waits for them.
    if (length > kMaxTermBytes)
        return refuse(QCoreApplication::translate("desktop", "the term is longer than %1 characters")
                          .arg(kMaxHandOverCharacters));
    // bytes.size() is at least kHeaderBytes here, so the subtraction cannot go negative.
    if (quint32(bytes.size() - kHeaderBytes) < length)
        return RequestRead::Incomplete;
    if (quint32(bytes.size() - kHeaderBytes) > length)
        return refuse(QCoreApplication::translate("desktop", "more bytes than one request"));
    // Stateless decoding of the whole term at once: an invalid or cut-off sequence sets
    // hasError().
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString term = decoder(bytes.mid(kHeaderBytes));
    if (decoder.hasError())
        return refuse(QCoreApplication::translate("desktop", "the term is not valid UTF-8"));
    if (const QString why = HandOverTermProblem(term); !why.isEmpty())
        return refuse(why);
    // A raise's term is always empty; a look-up whose term is only white space is refused, though
    // a valid term is kept untrimmed.
    if (kind == 'L' && term.trimmed().isEmpty())
        return refuse(QCoreApplication::translate("desktop", "an empty term"));
    request.kind = kind == 'L' ? platform::InstanceRequest::LookUp : platform::InstanceRequest::Raise;
    request.term = term;
    return RequestRead::Complete;
}

// The socket is named after the lock file, its last suffix replaced: the same user and executable
// reach the same path.
LocalInstanceChannel::LocalInstanceChannel(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? LockFileInstanceGuard::defaultFolder() : folder)
    , m_path(QDir(m_folder).filePath(QFileInfo(LockFileInstanceGuard::lockFileName()).completeBaseName() +
                                     QStringLiteral(".socket"))) {}

LocalInstanceChannel::~LocalInstanceChannel() {
    if (m_server)
        m_server->close(); // removes the socket file
}

// lstat does not follow a link, so a link to a folder fails S_ISDIR; the 07777 mask also demands
// no setuid, setgid or sticky bits.
bool LocalInstanceChannel::isPrivateFolder(const QString &folder) {
#ifdef Q_OS_UNIX
    struct stat info {};
    return QDir::isAbsolutePath(folder) && ::lstat(QFile::encodeName(folder).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
#else
    return !folder.isEmpty();
#endif
}

bool LocalInstanceChannel::send(const platform::InstanceRequest &request) {
    if (!isPrivateFolder(m_folder)) {
        qCDebug(lcDesktop) << "No hand-over: the folder" << m_folder << "is not the user's alone";
        return false;
    }
    // Blocking on the caller's thread: up to kConnectTimeoutMs connecting, then kReadTimeoutMs
    // each for writing and for the reply.
    QLocalSocket socket;
    // The running copy opens its socket a moment after it took the lock.
    const QDeadlineTimer connecting(kConnectTimeoutMs);
    // An attempt every 600 ms or so (500 ms waiting, 100 ms asleep); the deadline is checked only
    // after a failed attempt, so one is always made.
    for (;;) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(500))
            break;
        socket.abort();
        if (connecting.hasExpired()) {
            qCDebug(lcDesktop) << "No hand-over: nothing answers at" << m_path;
            return false;
        }
        QThread::msleep(100);
    }
    socket.write(EncodeRequest(request));
    if (!socket.waitForBytesWritten(kReadTimeoutMs)) {
        qCDebug(lcDesktop) << "No hand-over: the request could not be written:" << socket.errorString();
        return false;
    }
    const QDeadlineTimer answering(kReadTimeoutMs);
    // Waits until a byte is there or the deadline passes, each wait given only the time left.
    while (socket.bytesAvailable() < 1 && !answering.hasExpired()) {
        if (!socket.waitForReadyRead(int(answering.remainingTime())))
            break;
    }
    char reply = 0;
    if (!socket.getChar(&reply) || reply != kTaken) {
        qCDebug(lcDesktop) << "No hand-over: the running copy did not take the request";
        return false;
    }
    return true;
}

bool LocalInstanceChannel::listen(std::function<void(const platform::InstanceRequest &)> take) {
    // A second call keeps the first server and the first callback.
    if (m_server)
        return true;
    if (!isPrivateFolder(m_folder)) {
        qCDebug(lcDesktop) << "Not listening for other copies: the folder" << m_folder
                           << "is not a folder of the user's alone with mode 0700";
        return false;
    }
    // 108 bytes is the size of sun_path on Linux; the path and its terminating NUL must fit.
    if (QFile::encodeName(m_path).size() >= 108) {
        qCDebug(lcDesktop) << "Not listening for other copies: the socket's path is too long:" << m_path;
        return false;
    }
#ifdef Q_OS_UNIX
    struct stat info {};
    // lstat sees a link as a link, so only a real socket file is ever removed below.
    if (::lstat(QFile::encodeName(m_path).constData(), &info) == 0) {
        // Left by a copy that crashed, unless someone answers there; and never anything but a socket.
        if (!S_ISSOCK(info.st_mode)) {
            qCDebug(lcDesktop) << "Not listening for other copies: something other than a socket is at"
                               << m_path;
            return false;
        }
        // An answer means a live copy holds the path; removing its file would cut it off from
        // later copies.
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500)) {
            qCDebug(lcDesktop) << "Not listening for other copies: another copy answers at" << m_path;
            return false;
        }
        qCDebug(lcDesktop) << "Replacing the socket a copy that ended left at" << m_path;
        QLocalServer::removeServer(m_path);
    }
#endif
    auto *server = new QLocalServer(this);
    // The socket file gets permissions for its user only, on top of the private folder.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaxConnections);
    if (!server->listen(m_path)) {
        qCDebug(lcDesktop) << "Not listening for other copies:" << server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    m_take = std::move(take);
    connect(m_server, &QLocalServer::newConnection, this, &LocalInstanceChannel::accept);
    qCDebug(lcDesktop) << "Listening for other copies at" << m_path;
    return true;
}

void LocalInstanceChannel::accept() {
    // One newConnection signal may stand for several connections; the loop takes them all.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Reparented to the channel so the count below finds it among the channel's direct
        // children.
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The count includes the new socket: eight open connections are read, a ninth is closed
        // unread.
        const auto open = findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly);
        if (open.size() > kMaxConnections) {
            qCDebug(lcDesktop) << "Refused a connection from another copy: too many at once";
            socket->abort();
            socket->deleteLater();
            continue;
        }
#ifdef Q_OS_UNIX
        // The peer is checked before a single byte of its is read.
        if (!sameUser(socket->socketDescriptor())) {
            qCDebug(lcDesktop) << "Refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
#endif
        // A whole request in time, or none.
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket,
                [this, socket] { refuse(socket, tr("no whole request within %1 ms").arg(kReadTimeoutMs)); });
        // The whole request must come within kReadTimeoutMs of the connection; answer() stops this
        // timer.
        timer->start(kReadTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read(socket); });
        // Bytes may have arrived before readyRead was connected, so they are read at once.
        read(socket);
    }
}

void LocalInstanceChannel::read(QLocalSocket *socket) {
    // Bytes after the answer are ignored.
    if (socket->property(kAnsweredProperty).toBool() || socket->bytesAvailable() == 0)
        return;
    QByteArray bytes = socket->property(kBufferProperty).toByteArray();
    // Never more than the longest request and one byte, which tells it is too long.
    bytes += socket->read(kHeaderBytes + kMaxTermBytes + 1 - bytes.size());
    socket->setProperty(kBufferProperty, bytes);
    platform::InstanceRequest request;
    QString problem;
    switch (DecodeRequest(bytes, request, problem)) {
    case RequestRead::Incomplete:
        return;
    case RequestRead::Refused:
        refuse(socket, problem);
        return;
    case RequestRead::Complete:
        break;
    }
    // False when the deadline already refused this connection; the request is then dropped.
    if (!answer(socket, kTaken))
        return;
    qCDebug(lcDesktop) << "Took a request from another copy:"
                       << (request.kind == platform::InstanceRequest::LookUp ? "look up" : "raise");
    // Answered first: the request may wait for the dictionaries.
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            // Runs later from the event loop with its own copy of the request, so the reply is
            // already on its way.
            if (m_take)
                m_take(request);
        },
        Qt::QueuedConnection);
}

// Logged only for the reply actually sent, not for a connection already answered.
void LocalInstanceChannel::refuse(QLocalSocket *socket, const QString &problem) {
    if (answer(socket, kRefused))
        qCDebug(lcDesktop) << "Refused a request from another copy:" << problem;
}

} // namespace desktop
