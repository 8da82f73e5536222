// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over between copies of the program, in one process: the message and its checks, the
// socket in a private folder, a socket left by a copy that crashed, and a folder others can reach.
#include "desktop/instancechannel.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
#include <optional>

using desktop::DecodeRequest;
using desktop::EncodeRequest;
using desktop::LocalInstanceChannel;
using desktop::RequestRead;
using platform::InstanceRequest;

// Tests the hand-over channel from both ends: frames built by message are decoded on their own,
// and real LocalInstanceChannel pairs talk through a fresh QTemporaryDir in each test. A listening
// channel on the test thread serves senders started by sendFromElsewhere on worker threads. The
// QTRY macros poll each future while spinning this thread's event loop, so the listener can answer
// before get() is called. Registering RequestRead as a metatype lets the data tables carry it as a
// column.
Q_DECLARE_METATYPE(RequestRead)

namespace {

// Builds a frame from the magic "AGX1", one kind byte, a 4-byte big-endian byte count and the
// UTF-8 term; message('L', "Tarot") gives 4+1+4+5 = 14 bytes, with length bytes 00 00 00 05.
QByteArray message(char kind, const QByteArray &term) {
    char length[4];
    qToBigEndian(quint32(term.size()), length);
    return QByteArrayLiteral("AGX1") + kind + QByteArray(length, 4) + term;
}

// A socket file with nobody behind it, as a copy that crashed leaves it.
bool leaveStaleSocket(const QString &path) {
    // Binding creates the socket file and closing without unlinking leaves it with no listener
    // behind it; the encoded path has to fit in sun_path with a zero left after it by address{}.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Sends from another thread, as another copy would, while this one runs the event loop.
std::future<bool> sendFromElsewhere(const QString &folder, const InstanceRequest &request) {
    // The lambda captures folder and request by value, so the worker thread uses its own copies,
    // and launch::async forces a real thread rather than deferred work inside get().
    return std::async(std::launch::async, [folder, request] {
        LocalInstanceChannel channel(folder);
        return channel.send(request);
    });
}

} // namespace

class TestInstanceChannel final : public QObject {
    Q_OBJECT

private slots:
    // Rows fall into three groups: frames read in full, frames still waiting for bytes, and frames
    // refused outright.
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<RequestRead>("read");
        QTest::addColumn<QString>("term");

        QTest::newRow("look up") << message('L', "Ophiuchus") << RequestRead::Complete << "Ophiuchus";
        QTest::newRow("look up, accents") << message('L', QStringLiteral("Ājñā").toUtf8())
                                          << RequestRead::Complete << QStringLiteral("Ājñā");
        QTest::newRow("raise") << message('R', "") << RequestRead::Complete << "";
        // U+16A0 takes 3 UTF-8 bytes, so this 3000-byte term is accepted; the limit of 1000 counts
        // characters, not bytes.
        QTest::newRow("1000 characters") << message('L', QString(1000, QChar(0x16a0)).toUtf8())
                                         << RequestRead::Complete << QString(1000, QChar(0x16a0));
        // Seven bytes: magic, kind and only two of the four length bytes.
        QTest::newRow("header in part") << QByteArray("AGX1L\0\0", 7) << RequestRead::Incomplete << "";
        // The length field says 5, but only "Tar" follows.
        QTest::newRow("term in part") << message('L', "Tarot").chopped(2) << RequestRead::Incomplete << "";
        QTest::newRow("nothing yet") << QByteArray() << RequestRead::Incomplete << "";

        QTest::newRow("1001 characters") << message('L', QByteArray(1001, 'a')) << RequestRead::Refused << "";
        // Replaces the zero length field with 0x7fffffff, about 2.1 billion, which must be refused
        // from the header alone rather than waited on.
        QTest::newRow("a length past the most")
            << message('L', "").chopped(4) + QByteArray("\x7f\xff\xff\xff", 4) << RequestRead::Refused << "";
        // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte.
        QTest::newRow("invalid UTF-8") << message('L', "tar\xc3\x28ot") << RequestRead::Refused << "";
        // ED A0 80 is the three-byte form of U+D800, a surrogate that UTF-8 does not allow.
        QTest::newRow("an encoded surrogate") << message('L', "\xed\xa0\x80") << RequestRead::Refused << "";
        QTest::newRow("a control character") << message('L', "tar\x01ot") << RequestRead::Refused << "";
        QTest::newRow("a line break") << message('L', "tarot\n") << RequestRead::Refused << "";
        QTest::newRow("NUL") << message('L', QByteArray("tar\0ot", 6)) << RequestRead::Refused << "";
        // Three spaces count as an empty term.
        QTest::newRow("an empty term") << message('L', "   ") << RequestRead::Refused << "";
        QTest::newRow("raise with a term") << message('R', "x") << RequestRead::Refused << "";
        QTest::newRow("unknown kind") << message('X', "") << RequestRead::Refused << "";
        QTest::newRow("another program") << QByteArray("GET / HTTP/1.0\r\n") << RequestRead::Refused << "";
        // A whole frame followed by one extra byte is refused rather than split.
        QTest::newRow("more than one request") << message('L', "Tarot") + "x" << RequestRead::Refused << "";
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(RequestRead, read);
        QFETCH(QString, term);
        InstanceRequest request;
        QString problem;
        QCOMPARE(DecodeRequest(bytes, request, problem), read);
        // Decoding must fill problem exactly when it refuses, and leave it empty otherwise.
        QCOMPARE(problem.isEmpty(), read != RequestRead::Refused);
        if (read == RequestRead::Complete)
            QCOMPARE(request.term, term);
        // What a copy sends is read back as sent.
        if (read == RequestRead::Complete) {
            InstanceRequest again;
            // Round trip: EncodeRequest of what was decoded has to decode back to the same kind
            // and term.
            QCOMPARE(DecodeRequest(EncodeRequest(request), again, problem), RequestRead::Complete);
            QCOMPARE(again.kind, request.kind);
            QCOMPARE(again.term, request.term);
        }
    }

    void handOverTerm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("accepted");
        // The tab and the leading spaces are trimmed and the line break becomes one space.
        QTest::newRow("a selection over two lines") << "  Major\nArcana\t"
                                                    << "Major Arcana" << true;
        // Runs of spaces inside are not collapsed.
        QTest::newRow("inner spaces kept") << "tarot  card"
                                           << "tarot  card" << true;
        QTest::newRow("1000 characters") << QString(1000, 'a') << QString(1000, 'a') << true;
        // HandOverTerm does not cut long text; the 1001-character term comes through whole and
        // only HandOverTermProblem rejects it.
        QTest::newRow("1001 characters") << QString(1001, 'a') << QString(1001, 'a') << false;
        QTest::newRow("a lone surrogate") << QString(QChar(0xd800)) << QString(QChar(0xd800)) << false;
    }
    void handOverTerm() {
        QFETCH(QString, text);
        QFETCH(QString, term);
        QFETCH(bool, accepted);
        QCOMPARE(desktop::HandOverTerm(text), term);
        QCOMPARE(desktop::HandOverTermProblem(term).isEmpty(), accepted);
    }

    // A later copy's look-up and raise reach the running copy, in order; one that is refused gets
    // the refusal and nothing is taken.
    void handsOver() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        LocalInstanceChannel running(folder.path());
        QList<InstanceRequest> taken;
        QVERIFY(running.listen([&taken](const InstanceRequest &request) { taken << request; }));
        // The socket sits directly in the folder given to the channel.
        QCOMPARE(QFileInfo(running.socketPath()).dir().path(), folder.path());

        auto lookUp = sendFromElsewhere(folder.path(), {InstanceRequest::LookUp, QStringLiteral("Ājñā")});
        QTRY_COMPARE(lookUp.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        QVERIFY(lookUp.get());
        auto raise = sendFromElsewhere(folder.path(), {InstanceRequest::Raise, QString()});
        QTRY_COMPARE(raise.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        QVERIFY(raise.get());
        // Both requests arrive, in the order they were sent.
        QTRY_COMPARE(taken.size(), 2);
        QCOMPARE(taken.at(0).kind, InstanceRequest::LookUp);
        QCOMPARE(taken.at(0).term, QStringLiteral("Ājñā"));
        QCOMPARE(taken.at(1).kind, InstanceRequest::Raise);

        // Too long: refused by the running copy, whatever the sender let through.
        auto tooLong = sendFromElsewhere(folder.path(), {InstanceRequest::LookUp, QString(1001, 'a')});
        QTRY_COMPARE(tooLong.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        QVERIFY(!tooLong.get());
        // Waits a little so that a late delivery would show up before the count is checked.
        QTest::qWait(50);
        QCOMPARE(taken.size(), 2);
    }

    // A request that stops half-way is answered with a refusal once the wait is over.
    void halfARequestIsRefused() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        LocalInstanceChannel running(folder.path());
        int taken = 0;
        QVERIFY(running.listen([&taken](const InstanceRequest &) { ++taken; }));
        QLocalSocket socket;
        socket.connectToServer(running.socketPath());
        QVERIFY(socket.waitForConnected(5000));
        // Sends the header plus two of the five term bytes, then goes quiet.
        socket.write(message('L', "Tarot").chopped(3));
        QVERIFY(socket.waitForBytesWritten(5000));
        // Waits up to four read timeouts for either a reply or a closed connection.
        QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0 ||
                                     socket.state() != QLocalSocket::ConnectedState,
                                 LocalInstanceChannel::kReadTimeoutMs * 4);
        // The first byte of the reply is 'N', the refusal.
        QCOMPARE(socket.read(1), QByteArray("N"));
        QCOMPARE(taken, 0);
    }

    // A socket file left by a copy that crashed is replaced; anything else at its place is left
    // alone, and the channel stays closed.
    void leftovers() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A channel that never listens, used only to learn where the socket goes.
        const QString path = LocalInstanceChannel(folder.path()).socketPath();
        QVERIFY(leaveStaleSocket(path));
        {
            LocalInstanceChannel running(folder.path());
            bool took = false;
            QVERIFY(running.listen([&took](const InstanceRequest &) { took = true; }));
            // A default-constructed request is enough to show the listener took over the stale
            // path.
            auto raise = sendFromElsewhere(folder.path(), {});
            QTRY_COMPARE(raise.wait_for(std::chrono::seconds(0)), std::future_status::ready);
            QVERIFY(raise.get());
            QTRY_VERIFY(took);
        }
        // Destroying the listening channel at the end of the scope removes its socket file.
        QVERIFY(!QFileInfo::exists(path));

        // A regular file at the socket path must survive: listen fails, and 19, the length of the
        // text written, shows the file was neither removed nor truncated.
        QFile planted(path);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("the user's own file");
        planted.close();
        LocalInstanceChannel running(folder.path());
        QVERIFY(!running.listen([](const InstanceRequest &) {}));
        QCOMPARE(planted.size(), qint64(19));
    }

    // Only a folder of the user's alone, mode 0700, holds the socket.
    void folderOthersCanReach() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Mode 0755 lets group and others read and enter the folder.
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
        LocalInstanceChannel running(folder.path());
        QVERIFY(!running.listen([](const InstanceRequest &) {}));
        QVERIFY(!LocalInstanceChannel(folder.path()).send({}));
        // Neither side created anything in a folder that others can reach.
        QVERIFY(QDir(folder.path()).isEmpty());

        const QString link = folder.filePath(QStringLiteral("link"));
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0700) == 0);
        // A link inside the private folder that points at the folder itself.
        QVERIFY(QFile::link(folder.path(), link));
        // The link is refused even though its target has mode 0700.
        QVERIFY(!LocalInstanceChannel::isPrivateFolder(link));
        QVERIFY(LocalInstanceChannel::isPrivateFolder(folder.path()));
    }
};

// Gives the tests a QCoreApplication with an event loop but no GUI; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
