// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The hand-over between copies of the program: a later copy (augurdex TERM, augurdex --selection,
// or a plain second start) passes its request to the copy that runs, through a local socket in
// the folder of the instance lock, which only the user can reach.
//
// The request is one message: the 4 bytes "AGX1", one byte for its kind ('R' raise the window,
// 'L' look a term up), the term's length in bytes (4 bytes, most significant first) and the term
// in UTF-8. The running copy answers with one byte, 'K' taken or 'N' refused, and closes.

#include "platform/platform.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace desktop {

// The longest term a copy hands over, in characters.
inline constexpr int kMaxHandOverCharacters = 1000;

// Why a term cannot be handed over ("" when it can): longer than kMaxHandOverCharacters, or
// holding a control character (NUL included).
QString HandOverTermProblem(const QString &term);
// A term from a selection or the command line as it is handed over: every control character
// (line breaks, tabs) a space, and white space at either end trimmed.
QString HandOverTerm(const QString &text);

// The message as written.
QByteArray EncodeRequest(const platform::InstanceRequest &request);

// Reading a message from its first bytes: more are needed, it is complete, or it is refused.
enum class RequestRead { Incomplete, Complete, Refused };
// Reads `bytes`, everything received so far. Complete only when they are exactly one message, of
// a known kind, whose term is valid UTF-8 and passes HandOverTermProblem (a raise carries none);
// `problem` says why not when refused.
RequestRead DecodeRequest(const QByteArray &bytes, platform::InstanceRequest &request, QString &problem);

// The local socket of one user and executable, "<lock file's name>.socket" in `folder`, which must
// be a real folder of the user's with mode 0700: in any other the channel neither listens nor
// sends.
class LocalInstanceChannel final : public QObject, public platform::InstanceChannel {
    Q_OBJECT
public:
    // How long the running copy waits for a whole message, and a later copy for its answer.
    static constexpr int kReadTimeoutMs = 3000;
    // How long a later copy tries to reach a running copy that has not opened its socket yet.
    static constexpr int kConnectTimeoutMs = 3000;
    // Connections read at once; more are closed unread.
    static constexpr int kMaxConnections = 8;

    explicit LocalInstanceChannel(const QString &folder, QObject *parent = nullptr);
    ~LocalInstanceChannel() override;

    bool send(const platform::InstanceRequest &request) override;
    bool listen(std::function<void(const platform::InstanceRequest &)> take) override;

    QString socketPath() const { return m_path; }
    // True when `folder` is a real folder (not a link) owned by this user, with mode 0700.
    static bool isPrivateFolder(const QString &folder);

private:
    void accept();
    void read(QLocalSocket *socket);
    void refuse(QLocalSocket *socket, const QString &problem);

    QString m_folder;
    QString m_path;
    QLocalServer *m_server = nullptr;
    std::function<void(const platform::InstanceRequest &)> m_take;
};

} // namespace desktop
