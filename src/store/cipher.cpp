// SPDX-License-Identifier: GPL-3.0-or-later
// The program's key, derived once per process from the shared password, and the check of a
// file's first page against it.
#include "cipher.h"

#include "engine.h"
#include "logging.h"
#include "pagecipher.h"

#include <QFile>
#include <QMessageAuthenticationCode>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <memory>

namespace store {

namespace cipher {

namespace {

// Files are opened with the raw key derived from the password, which skips SQLCipher's own key
// derivation on every open (tens of milliseconds each).
constexpr char kPassword[] = "Hb8TqW2mKx5RvN7pLc";
constexpr char kKeySalt[] = "augurdex dictionary key v1";
constexpr int kKeyIterations = 4096;
constexpr int kKeyBytes = 32;

// The cipher derives a page's HMAC key from the file's key and the file's salt, XORed with this
// byte, in two rounds.
constexpr char kHmacSaltMask = 0x3a;
constexpr int kHmacKeyIterations = 2;

const uchar *bytes(const QByteArray &data) {
    return reinterpret_cast<const uchar *>(data.constData());
}

} // namespace

QString SharedPassword() {
    return QString::fromLatin1(kPassword);
}

QByteArray DeriveKey(Digest digest, const QByteArray &password, const QByteArray &salt, int iterations,
                     int length) {
    QByteArray key(length, Qt::Uninitialized);
    const EVP_MD *md = digest == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt), int(salt.size()),
                          iterations, md, length, reinterpret_cast<uchar *>(key.data())) != 1) {
        // Only a failure to allocate gets here; every file then fails to open as not one of ours.
        qCWarning(lcStore) << "the cipher library could not derive a key";
        return {};
    }
    return key;
}

QByteArray AuthenticHeader(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = file.read(kPageSize);
    if (page.size() != kPageSize)
        return {};
    const QByteArray key = QByteArray::fromHex(RawKeyHex());
    QByteArray hmacSalt = page.left(kSaltBytes);
    for (char &c : hmacSalt)
        c = char(c ^ kHmacSaltMask);
    const int ivAt = kPageSize - kReserveBytes;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha1,
                                   DeriveKey(Digest::Sha1, key, hmacSalt, kHmacKeyIterations, kKeyBytes));
    mac.addData(page.constData() + kSaltBytes, ivAt + kIvBytes - kSaltBytes);
    mac.addData("\x01\0\0\0", 4); // the page number, little-endian
    if (mac.result() != page.mid(ivAt + kIvBytes, kHmacBytes))
        return {};
    QByteArray header(16, Qt::Uninitialized);
    const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> context(EVP_CIPHER_CTX_new(),
                                                                              EVP_CIPHER_CTX_free);
    int written = 0;
    const bool decrypted =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytes(key),
                           reinterpret_cast<const uchar *>(page.constData() + ivAt)) == 1 &&
        EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<uchar *>(header.data()), &written,
                          reinterpret_cast<const uchar *>(page.constData() + kSaltBytes),
                          int(header.size())) == 1 &&
        written == header.size();
    return decrypted ? header : QByteArray();
}

} // namespace cipher

QByteArray RawKeyHex() {
    static const QByteArray hex =
        cipher::DeriveKey(cipher::Digest::Sha256, cipher::kPassword, cipher::kKeySalt, cipher::kKeyIterations,
                          cipher::kKeyBytes)
            .toHex();
    return hex;
}

QByteArray KeyStatements() {
    // The format earlier builds wrote with SQLCipher 3: 4 KiB pages with HMAC-SHA1. Compatibility resets
    // the page size, so it comes between the key and the page size.
    static const QByteArray statements =
        "PRAGMA key = \"x'" + RawKeyHex() +
        "'\";\nPRAGMA cipher_compatibility = 3;\nPRAGMA cipher_page_size = " +
        QByteArray::number(cipher::kPageSize) + ";\n";
    return statements;
}

QString EngineVersion() {
    QString version;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            version = engine::ColumnText(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return QStringLiteral("SQLCipher %1 (SQLite %2)")
        .arg(version.isEmpty() ? QStringLiteral("unknown") : version,
             QString::fromLatin1(sqlite3_libversion()));
}

} // namespace store
