// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixtures.h"

#include "store/store.h"

#include <QAbstractItemModel>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace fixtures {

namespace {

// Every page has this size; editPage uses it both to seek and to reject a short read.
constexpr int kPageSize = 4096;
// Pages as the program's files have them (the first releases' format): AES-256-CBC under the raw
// key over all but the page's reserved tail, which holds the IV and an HMAC-SHA1 of the ciphertext,
// the IV and the page number. The first 16 bytes of the file are the salt, not SQLite's header text.
constexpr int kSaltSize = 16;
constexpr int kIvSize = 16;
// The IV sits at the start of the reserved tail (bytes 4048 to 4063) and the HMAC follows it (4064
// to 4083); the last 12 bytes are carried over unchanged.
constexpr int kHmacSize = 20;
constexpr int kReserve = 48; // IV and HMAC, rounded up to whole cipher blocks

// A PageCipher depends only on the file's salt, so one cipher built from the first 16 bytes serves
// every page of that file.
class PageCipher {
public:
    explicit PageCipher(const QByteArray &salt)
        : m_key(QByteArray::fromHex(store::RawKeyHex())) {
        // The HMAC key is PBKDF2-HMAC-SHA1 of the raw key, over the salt with each byte XORed by
        // 0x3a, using two iterations and 32 bytes of output.
        QByteArray hmacSalt = salt;
        for (char &c : hmacSalt)
            c = char(c ^ 0x3a);
        m_hmacKey.resize(32);
        PKCS5_PBKDF2_HMAC_SHA1(m_key.constData(), int(m_key.size()),
                               reinterpret_cast<const uchar *>(hmacSalt.constData()), int(hmacSalt.size()), 2,
                               int(m_hmacKey.size()), reinterpret_cast<uchar *>(m_hmacKey.data()));
    }

    // The page's plaintext, or an empty array when the page fails its check.
    QByteArray decrypt(const QByteArray &page, int number) const {
        // Page 1 begins with the plain salt, so ciphering and the MAC start 16 bytes in; other
        // pages are covered from byte 0.
        const int start = number == 1 ? kSaltSize : 0;
        // The MAC is checked before decrypting, so a page under another key or salt gives an empty
        // result rather than garbage plaintext.
        if (hmac(page, number, start) != page.mid(kPageSize - kReserve + kIvSize, kHmacSize))
            return {};
        QByteArray plain = page;
        if (!crypt(page, plain, start, false))
            return {};
        // Restoring SQLite's header text makes page 1 read as a normal database page. encrypt()
        // starts at byte 16 of page 1, so these bytes never go back into the file.
        if (number == 1)
            plain.replace(0, kSaltSize, QByteArray("SQLite format 3\0", kSaltSize));
        return plain;
    }

    // Encrypts with the page's own IV, so that the same recipe always makes the same file.
    QByteArray encrypt(const QByteArray &plain, const QByteArray &original, int number) const {
        const int start = number == 1 ? kSaltSize : 0;
        // Starting from the original page keeps its IV and the rest of the tail, so only the
        // ciphertext and the MAC change. If encryption fails, the original page comes back
        // untouched.
        QByteArray page = original;
        if (!crypt(plain, page, start, true))
            return original;
        page.replace(kPageSize - kReserve + kIvSize, kHmacSize, hmac(page, number, start));
        return page;
    }

private:
    // `out` holds the page's IV.
    bool crypt(const QByteArray &in, QByteArray &out, int start, bool encrypt) const {
        // For page 1 this is 4096 - 48 - 16 = 4032 bytes, or 252 AES blocks; other pages have 4048
        // bytes, or 253 blocks. Both are whole blocks, which turning padding off requires.
        const int size = kPageSize - kReserve - start;
        const auto *key = reinterpret_cast<const uchar *>(m_key.constData());
        // The IV is read from out, so the caller must pass a buffer that already holds the page's
        // own IV; both decrypt's copy of the page and encrypt's copy of the original do.
        const auto *iv = reinterpret_cast<const uchar *>(out.constData() + kPageSize - kReserve);
        std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
        int written = 0;
        int last = 0;
        return ctx &&
               EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
               EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
               EVP_CipherUpdate(ctx.get(), reinterpret_cast<uchar *>(out.data() + start), &written,
                                reinterpret_cast<const uchar *>(in.constData() + start), size) == 1 &&
               EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<uchar *>(out.data() + start + written),
                                  &last) == 1;
    }

    QByteArray hmac(const QByteArray &page, int number, int start) const {
        QMessageAuthenticationCode mac(QCryptographicHash::Sha1, m_hmacKey);
        // The MAC covers the ciphertext and the IV after it in one run, then the page number as
        // four little-endian bytes: page 2 adds 02 00 00 00.
        mac.addData(page.constData() + start, kPageSize - kReserve - start + kIvSize);
        const char pageNumber[4] = {char(number), char(number >> 8), char(number >> 16), char(number >> 24)};
        mac.addData(pageNumber, sizeof pageNumber);
        return mac.result();
    }

    QByteArray m_key;
    QByteArray m_hmacKey;
};

} // namespace

void writeRows(const QString &path, const QVector<Row> &rows) {
    // Removing the file first means no earlier file at this path is reused.
    QFile::remove(path);
    store::Connection connection = store::CreateDictionary(path, {"names", "Key", "Link"});
    store::Recordset records = store::OpenRecords(connection);
    connection.beginTransaction();
    // Each absent optional skips setField, so that field stays as AddNew left it.
    for (const Row &row : rows) {
        records.AddNew();
        if (row.names)
            records.setField(u"names", *row.names);
        if (row.key)
            records.setField(u"Key", *row.key);
        if (row.link)
            records.setField(u"Link", *row.link);
        records.Update();
    }
    connection.commit();
}

void writeDictionary(const QString &programDir, const QString &name, const QStringList &keys,
                     const QStringList &links) {
    QVector<Row> rows;
    for (int i = 0; i < keys.size(); ++i) {
        const QString link =
            i < links.size() ? links.at(i)
                             : QStringLiteral("https://example.test/%1/%2").arg(name.toLower(), keys.at(i));
        rows.append(Row{name.toLower(), keys.at(i), link});
    }
    writeRows(store::DictionaryPath(programDir, name), rows);
}

void writeCatalogue(const QString &programDir, const QVector<std::optional<QString>> &names) {
    const QString path = store::CataloguePath(programDir);
    QFile::remove(path);
    store::Connection connection = store::CreateDictionary(path, {"names", "Database"});
    store::Recordset records = store::OpenRecords(connection);
    for (const auto &name : names) {
        records.AddNew();
        if (name) {
            records.setField(u"names", *name);
            // The database name is the lower-cased name plus ".dll", so "Foo" gives foo.dll. A
            // null name leaves both fields unset.
            records.setField(u"Database", name->toLower() + QStringLiteral(".dll"));
        }
        records.Update();
    }
}

QStringList modelRows(const QAbstractItemModel *model) {
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->data(model->index(row, 0), Qt::EditRole).toString();
    return rows;
}

QString runWithKey(const QString &path, const QByteArray &sql) {
    sqlite3 *db = nullptr;
    // sqlite3_open_v2 usually returns a handle even when it fails, so the error message is read
    // from it before it is closed.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return message;
    }
    char *error = nullptr;
    // The key statements run ahead of the caller's SQL in one script, so every statement in sql
    // sees the file keyed.
    const QByteArray script = store::KeyStatements() + sql;
    const int rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &error);
    const QString message = rc == SQLITE_OK ? QString() : QString::fromUtf8(error ? error : "failed");
    sqlite3_free(error);
    sqlite3_close(db);
    return message;
}

void writeTemplate(const QString &programDir) {
    writeRows(store::TemplatePath(programDir), {});
}

bool editPage(const QString &path, int page, int offset, const QByteArray &bytes) {
    QFile file(path);
    // Arguments and the file are checked before anything is read, so a bad page or offset changes
    // nothing.
    if (page < 1 || offset < 0 || offset >= kPageSize || !file.open(QIODevice::ReadWrite))
        return false;
    // The salt is read from the file's first 16 bytes before seeking to the page.
    const PageCipher cipher(file.read(kSaltSize));
    // Pages count from 1, so page 3 starts at byte 8192.
    const qint64 at = qint64(page - 1) * kPageSize;
    if (!file.seek(at))
        return false;
    const QByteArray original = file.read(kPageSize);
    // A short read, such as a page past the end of the file, counts as a page that fails to
    // decrypt.
    QByteArray plain = original.size() == kPageSize ? cipher.decrypt(original, page) : QByteArray();
    if (plain.isEmpty())
        return false;
    // Bytes past the page's end are dropped: 10 bytes at offset 4090 write only 6. Bytes that land
    // in the reserved tail, or in page 1's first 16 bytes, fall outside the ciphered range and do
    // not reach the file.
    plain.replace(offset, std::min<qsizetype>(bytes.size(), kPageSize - offset),
                  bytes.left(kPageSize - offset));
    const QByteArray encrypted = cipher.encrypt(plain, original, page);
    // The page is written back where it was read, so the file's length never changes.
    return file.seek(at) && file.write(encrypted) == kPageSize;
}

QStringList readKeys(const QString &path) {
    QStringList keys;
    store::ScanFile(path, [&](const store::Recordset &r) {
        keys << r.field(u"Key");
        return true;
    });
    return keys;
}

QVector<QStringList> readRows(const QString &path) {
    QVector<QStringList> rows;
    store::ScanFile(path, [&](const store::Recordset &r) {
        rows.append({r.field(u"names"), r.field(u"Key"), r.field(u"Link")});
        return true;
    });
    return rows;
}

QString jetFixture(const QString &name) {
    // A name that is not a regular file, such as a folder or a missing file, gives an empty text.
    const QString path = QStringLiteral(AUGURDEX_JET_FIXTURES "/") + name;
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace fixtures
