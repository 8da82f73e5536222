#include "store.h"

#include "jet/jetformat.h"
#include "jet/reader.h"
#include "jet/table.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store {

namespace {

// The shared password of every dictionary file. The cipher key is derived from it once per
// process; files are then opened with that raw key, which skips SQLCipher's per-open key
// derivation (tens of milliseconds each).
constexpr char kPassword[] = "Hb8TqW2mKx5RvN7pLc";
constexpr char kKeySalt[] = "augurdex dictionary key v1";
constexpr int kKeyIterations = 4096;
constexpr int kPageSize = 4096;

// The largest value, and row, that a file may hold. Dictionary values are words and addresses;
// a megabyte still fits with room to spare.
constexpr int kMaxValueBytes = 4 << 20;

// The cipher's page layout: the first 16 bytes of a file are the salt of its HMAC key, and the last
// 48 bytes of every page hold the page's IV and its HMAC-SHA1.
constexpr int kSaltBytes = 16;
constexpr int kReserveBytes = 48;
constexpr int kIvBytes = 16;
constexpr int kHmacBytes = 20;

QByteArray pbkdf2(QCryptographicHash::Algorithm algorithm, const QByteArray &password, const QByteArray &salt,
                  int iterations, int length) {
    QByteArray out;
    for (quint32 block = 1; out.size() < length; ++block) {
        QMessageAuthenticationCode mac(algorithm, password);
        mac.addData(salt);
        const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        mac.addData(index, sizeof index);
        QByteArray u = mac.result();
        QByteArray sum = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int j = 0; j < sum.size(); ++j)
                sum[j] = char(sum[j] ^ u[j]);
        }
        out += sum;
    }
    return out.left(length);
}

// Text the engine hands over, decoded exactly. QString::fromUtf8 and a plain decoder drop a U+FEFF
// at the start of their input as a byte-order mark; in a field name or a value it is a character.
QString decodeUtf8(const char *text, qsizetype bytes = -1) {
    if (!text)
        return {};
    if (bytes < 0)
        bytes = qsizetype(std::strlen(text));
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text, bytes));
}

QString sqliteMessage(sqlite3 *db) {
    return db ? decodeUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Plain words for what SQLite reports when the bytes are not one of our files.
QString openFailureReason(int code, const QString &engineMessage) {
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return QStringLiteral("not a dictionary file, damaged, or protected with another password");
    case SQLITE_CORRUPT:
        return QStringLiteral("the file is damaged (%1)").arg(engineMessage);
    case SQLITE_CANTOPEN:
        return QStringLiteral("the file cannot be opened");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("permission denied");
    case SQLITE_TOOBIG:
        return QStringLiteral("a value or row in the file is larger than a dictionary may hold (%1 MiB)")
            .arg(kMaxValueBytes >> 20);
    default:
        return engineMessage;
    }
}

void exec(sqlite3 *db, const char *sql, const QString &path) {
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? decodeUtf8(error) : sqliteMessage(db);
        sqlite3_free(error);
        throw StoreError(path, openFailureReason(rc, message));
    }
}

QString quoteIdentifier(const QString &name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// SQLCipher logs every failed decryption on stderr. A file that is not one of ours is an ordinary
// event here, reported to the user with its reason, so the engine's own log is silenced. Its level
// only holds once the cipher is initialised, which the first key does.
void silenceEngineLog() {
    static const bool silenced = [] {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            sqlite3_exec(db, "PRAGMA key = 'log'; PRAGMA cipher_log_level = NONE;", nullptr, nullptr,
                         nullptr);
        }
        sqlite3_close(db);
        return true;
    }();
    Q_UNUSED(silenced);
}

// SQLite's settings for files whose every byte may have been chosen by an attacker: no writes to
// the schema, no functions with side effects called from it, no views or triggers run, cells
// checked as they are read, and limits that fit dictionary data.
void applyDefences(sqlite3 *db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 200);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 10);
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 100000);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 250);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
}

// How the engine opens a file: the access, or a new file.
enum class EngineMode { ReadOnly, Immutable, ReadWrite, Create };

EngineMode engineMode(Access access) {
    switch (access) {
    case Access::ReadOnly:
        return EngineMode::ReadOnly;
    case Access::Immutable:
        return EngineMode::Immutable;
    case Access::ReadWrite:
        break;
    }
    return EngineMode::ReadWrite;
}

// How long a reader waits for a writer's lock before it gives up on the file.
constexpr int kReaderBusyMilliseconds = 2000;

// Opens the database handle, applies the defences and the key; throws with the reason on failure.
std::shared_ptr<sqlite3> openKeyed(const QString &path, EngineMode mode) {
    silenceEngineLog();
    int flags = SQLITE_OPEN_READONLY;
    QByteArray name = QFile::encodeName(path);
    if (mode == EngineMode::ReadWrite || mode == EngineMode::Create) {
        flags = SQLITE_OPEN_READWRITE | (mode == EngineMode::Create ? SQLITE_OPEN_CREATE : 0);
    } else if (mode == EngineMode::Immutable) {
        // Every character that means something in a URI is escaped, so no part of the name can
        // add a parameter.
        flags |= SQLITE_OPEN_URI;
        name = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
    }
    sqlite3 *db = nullptr;
    // A connection is used by one thread at a time, so SQLite's own locking per call is not needed.
    const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = openFailureReason(rc, sqliteMessage(db));
        sqlite3_close(db);
        throw StoreError(path, reason);
    }
    // close_v2 lets statements still being finalised outlive the handle.
    std::shared_ptr<sqlite3> handle(db, [](sqlite3 *p) { sqlite3_close_v2(p); });
    applyDefences(db);
    // A merge's commit holds the file for a moment; a reader waits that out rather than report
    // the dictionary as unreadable. Readers run off the window's thread, so the wait holds nothing.
    if (mode == EngineMode::ReadOnly)
        sqlite3_busy_timeout(db, kReaderBusyMilliseconds);
    exec(db, KeyStatements().constData(), path);
    exec(db, "PRAGMA cell_size_check = ON;", path);
    return handle;
}

// Binds text as UTF-8, the encoding of the program's files. The engine takes a U+FEFF or U+FFFE at
// the start of UTF-16 input for a byte-order mark: it would drop the one and read the rest of the
// value with its bytes swapped after the other.
void bindText(sqlite3_stmt *stmt, int index, const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

// Reads one text column of the current row.
QString columnText(sqlite3_stmt *stmt, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return decodeUtf8(text, text ? sqlite3_column_bytes(stmt, column) : 0);
}

// The collating sequences built into the engine; the program adds none. A file may name any
// other, and the engine would fail on it only when a write or a comparison first needs it.
bool isKnownCollation(const QString &name) {
    for (const char *known : {"BINARY", "NOCASE", "RTRIM"}) {
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

// The fields of `data` and the indexes of every table, as the engine describes them (not as the
// schema's text spells them). An index is brought up to date on every row written, and the merge
// compares fields: an index on an expression or with a WHERE clause runs that expression for every
// row (a short one can make megabytes of index entry per row), and a collation the engine does not
// have fails the first write or comparison that needs it.
void checkFieldsAndIndexes(sqlite3 *db, const QString &path) {
    auto failure = [&](int rc) { return StoreError(path, openFailureReason(rc, sqliteMessage(db))); };
    auto prepare = [&](const char *sql) {
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        Statement statement(stmt, sqlite3_finalize);
        if (rc != SQLITE_OK)
            throw failure(rc);
        return statement;
    };
    auto bindName = [](sqlite3_stmt *stmt, const QByteArray &name) {
        sqlite3_reset(stmt);
        sqlite3_bind_text64(stmt, 1, name.constData(), sqlite3_uint64(name.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    };
    int rc = SQLITE_OK;

    // The tables as the engine built them from the schema's text, which a virtual table hides
    // from a plain look at that text ("create /**/ virtual table ...").
    QVector<QByteArray> tables;
    const Statement tableList = prepare("select name, type from pragma_table_list where schema = 'main'");
    while ((rc = sqlite3_step(tableList.get())) == SQLITE_ROW) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(tableList.get(), 0));
        if (!name)
            continue;
        tables.append(QByteArray(name, sqlite3_column_bytes(tableList.get(), 0)));
        // Shadow tables belong to virtual ones.
        const QString type = columnText(tableList.get(), 1);
        if (type != QLatin1String("table")) {
            const QString kind = type == QLatin1String("view") ? type : QStringLiteral("virtual table");
            throw StoreError(path,
                             QStringLiteral("the file holds a %1 (\"%2\"), which a dictionary file never has")
                                 .arg(kind, Printable(decodeUtf8(name))));
        }
    }
    if (rc != SQLITE_DONE)
        throw failure(rc);

    // Computed fields run expressions on every read.
    const Statement fields = prepare("select name, hidden from pragma_table_xinfo('data')");
    while ((rc = sqlite3_step(fields.get())) == SQLITE_ROW) {
        if (sqlite3_column_int(fields.get(), 1) != 0) {
            throw StoreError(
                path,
                QStringLiteral("the table \"data\" has computed fields, which a dictionary file never has"));
        }
        const auto *field = reinterpret_cast<const char *>(sqlite3_column_text(fields.get(), 0));
        const char *collation = nullptr;
        if (!field)
            continue;
        const int found = sqlite3_table_column_metadata(db, "main", "data", field, nullptr, &collation,
                                                        nullptr, nullptr, nullptr);
        if (found != SQLITE_OK)
            throw failure(found);
        if (collation && !isKnownCollation(decodeUtf8(collation))) {
            throw StoreError(path, QStringLiteral("the field \"%1\" of the table \"data\" uses the collation "
                                                  "\"%2\", which the program does not know")
                                       .arg(Printable(decodeUtf8(field)), Printable(decodeUtf8(collation))));
        }
    }
    if (rc != SQLITE_DONE)
        throw failure(rc);

    const Statement indexes = prepare("select name, partial from pragma_index_list(?1)");
    // Only the key columns: the rest of an index entry is the row id. An expression's cid is -2.
    const Statement columns = prepare("select cid, coll from pragma_index_xinfo(?1) where key");
    for (const QByteArray &table : tables) {
        bindName(indexes.get(), table);
        while ((rc = sqlite3_step(indexes.get())) == SQLITE_ROW) {
            const auto *nameText = reinterpret_cast<const char *>(sqlite3_column_text(indexes.get(), 0));
            const QByteArray name(nameText, nameText ? sqlite3_column_bytes(indexes.get(), 0) : 0);
            const QString shown = Printable(decodeUtf8(name.constData(), name.size()));
            if (sqlite3_column_int(indexes.get(), 1) != 0) {
                throw StoreError(path, QStringLiteral("the index \"%1\" is partial (it has a WHERE clause), "
                                                      "which a dictionary file never has")
                                           .arg(shown));
            }
            bindName(columns.get(), name);
            while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
                if (sqlite3_column_int(columns.get(), 0) == -2) {
                    throw StoreError(path, QStringLiteral("the index \"%1\" is on an expression, which a "
                                                          "dictionary file never has")
                                               .arg(shown));
                }
                const auto *collation = reinterpret_cast<const char *>(sqlite3_column_text(columns.get(), 1));
                const QString collationName =
                    decodeUtf8(collation, collation ? sqlite3_column_bytes(columns.get(), 1) : 0);
                if (collation && !isKnownCollation(collationName)) {
                    throw StoreError(path, QStringLiteral("the index \"%1\" uses the collation \"%2\", which "
                                                          "the program does not know")
                                               .arg(shown, Printable(collationName)));
                }
            }
            if (rc != SQLITE_DONE)
                throw failure(rc);
        }
        if (rc != SQLITE_DONE)
            throw failure(rc);
    }
}

// The schema of a dictionary file: an ordinary table `data` and nothing that runs code or
// changes what a read returns. This is the first read of the file, so a wrong key, plain SQLite,
// random bytes or a damaged first page fail here too.
void checkSchema(sqlite3 *db, const QString &path) {
    auto failure = [&](int rc) { return StoreError(path, openFailureReason(rc, sqliteMessage(db))); };
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "select type, name, sql from sqlite_schema", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw failure(rc);
    Statement statement(stmt, sqlite3_finalize);
    bool hasData = false;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const QString type = columnText(stmt, 0);
        const QString name = columnText(stmt, 1);
        if (type == QLatin1String("view") || type == QLatin1String("trigger")) {
            throw StoreError(path,
                             QStringLiteral("the file holds a %1 (\"%2\"), which a dictionary file never has")
                                 .arg(type, Printable(name)));
        }
        if (type != QLatin1String("table"))
            continue;
        const QString sql = columnText(stmt, 2).simplified();
        if (sql.startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive)) {
            throw StoreError(
                path,
                QStringLiteral("the file holds a virtual table (\"%1\"), which a dictionary file never has")
                    .arg(Printable(name)));
        }
        if (name.compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            hasData = true;
    }
    if (rc != SQLITE_DONE)
        throw failure(rc);
    if (!hasData)
        throw StoreError(path, QStringLiteral("the file has no table \"data\""));
    statement.reset();

    checkFieldsAndIndexes(db, path);

    // Rows are read in insertion order, which is row-id order.
    rc = sqlite3_prepare_v2(db, "select rowid from data", -1, &stmt, nullptr);
    // Read before the previous statement is finalised, which clears it.
    const QString message = sqliteMessage(db);
    statement.reset(stmt);
    if (rc != SQLITE_OK)
        throw StoreError(path,
                         QStringLiteral("the table \"data\" is not an ordinary table (%1)").arg(message));
}

// The 16 bytes of the header that follow SQLite's magic text (page size, format versions, reserved
// bytes per page, ...), decrypted from the file's first page when that page carries the HMAC of
// the program's key; empty for any other file.
QByteArray authenticHeader(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = file.read(kPageSize);
    if (page.size() != kPageSize)
        return {};
    const QByteArray key = QByteArray::fromHex(RawKeyHex());
    QByteArray hmacSalt = page.left(kSaltBytes);
    for (char &c : hmacSalt)
        c = char(c ^ 0x3a);
    const int ivAt = kPageSize - kReserveBytes;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha1,
                                   pbkdf2(QCryptographicHash::Sha1, key, hmacSalt, 2, 32));
    mac.addData(page.constData() + kSaltBytes, ivAt + kIvBytes - kSaltBytes);
    mac.addData("\x01\0\0\0", 4); // the page number, little-endian
    if (mac.result() != page.mid(ivAt + kIvBytes, kHmacBytes))
        return {};
    QByteArray header(16, Qt::Uninitialized);
    const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> cipher(EVP_CIPHER_CTX_new(),
                                                                             EVP_CIPHER_CTX_free);
    int written = 0;
    const bool decrypted =
        cipher &&
        EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const uchar *>(key.constData()),
                           reinterpret_cast<const uchar *>(page.constData() + ivAt)) == 1 &&
        EVP_CIPHER_CTX_set_padding(cipher.get(), 0) == 1 &&
        EVP_DecryptUpdate(cipher.get(), reinterpret_cast<uchar *>(header.data()), &written,
                          reinterpret_cast<const uchar *>(page.constData() + kSaltBytes),
                          int(header.size())) == 1 &&
        written == header.size();
    return decrypted ? header : QByteArray();
}

// What the header states is checked before the engine reads the file.
void checkHeader(const QString &path) {
    const QByteArray header = authenticHeader(path);
    if (header.isEmpty())
        return; // not one of ours, or damaged: the engine tells which
    // A reader would create the log and its shared-memory file beside the file, and an immutable one
    // would read the file without its log. A dictionary file never keeps one.
    if (header.at(2) == 2 || header.at(3) == 2) {
        throw StoreError(
            path, QStringLiteral("the file keeps a write-ahead log, which a dictionary file never does"));
    }
    // The engine takes the page size and the reserved bytes from the header, the cipher from the
    // key statements: another page size (only a crafted file states one) makes the engine read and
    // write past its page buffers, and fewer reserved bytes than the cipher's put the page's content
    // where the cipher keeps its IV and HMAC. The engine that wrote a file may reserve more (ours: 80).
    const int pageSize = uchar(header.at(0)) << 8 | uchar(header.at(1)) << 16;
    const int reserved = uchar(header.at(4));
    if (pageSize != kPageSize || reserved < kReserveBytes) {
        throw StoreError(
            path, QStringLiteral("the file is damaged (its header states %1-byte pages with %2 reserved "
                                 "bytes; a dictionary file has %3-byte pages with at least %4)")
                      .arg(pageSize)
                      .arg(reserved)
                      .arg(kPageSize)
                      .arg(kReserveBytes));
    }
}

// A journal left beside a file by a merge that was cut short (a crash, a power cut) must be rolled
// back before the file reads consistently, and only a writer can do that. The merge is the only
// writer, so the journal is rolled back here, by a short read-write open of the program's own
// file, before a reader opens it.
void rollBackInterruptedWrite(const QString &path, const QFileInfo &info) {
    const QFileInfo journal(path + QStringLiteral("-journal"));
    if (!info.isWritable() || !journal.isFile() || journal.isSymLink() || journal.size() == 0)
        return;
    try {
        const std::shared_ptr<sqlite3> db = openKeyed(path, EngineMode::ReadWrite);
        exec(db.get(), "select count(*) from sqlite_schema;", path);
    } catch (const StoreError &) {
        // The reader that follows reports the file.
    }
}

// The text buffer of the last record set released on this thread. Every scan loads a whole table
// into one large buffer; reusing it spares the system the work of handing out fresh pages for each
// dictionary of a scan over many. Only memory is kept, never text.
struct SpareText {
    QString text;
    bool alive = true;
    ~SpareText() { alive = false; }
};
thread_local SpareText t_spare;

// Collects the text of all cells in one QString. It grows in large steps without initialising the
// new characters, and takes its final size once at the end.
class TextBuilder {
public:
    TextBuilder(QString &text, qsizetype expected)
        : m_text(text) {
        if (t_spare.alive && m_text.capacity() < t_spare.text.capacity())
            m_text.swap(t_spare.text);
        // Reserved, not touched: only the pages written to cost memory. Larger tables grow.
        m_text.resize(std::clamp<qsizetype>(expected, 256, qsizetype(1) << 26));
        m_data = m_text.data();
    }
    qsizetype size() const { return m_used; }

    // Plain ASCII, most of every dictionary, is widened directly; the rest goes through Qt's
    // decoder.
    void appendUtf8(const char *text, int bytes) {
        if (m_used + bytes > m_text.size()) {
            m_text.resize(std::max<qsizetype>(m_used + bytes, m_text.size() * 2));
            m_data = m_text.data();
        }
        QChar *out = m_data + m_used;
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= bytes; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            if (_mm_movemask_epi8(chunk) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
        }
        if (i + 8 <= bytes) {
            const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + i));
            if (_mm_movemask_epi8(chunk) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(chunk, zero));
                i += 8;
            }
        }
#endif
        for (; i < bytes; ++i) {
            const uchar c = uchar(text[i]);
            if (c >= 0x80)
                break;
            out[i] = QChar(c);
        }
        if (i == bytes) {
            m_used += bytes;
            return;
        }
        // Without ConvertInitialBom the decoder takes a U+FEFF at the start of its input for a
        // byte-order mark and drops it: here that start is wherever the ASCII run ended.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        m_used = decoder.appendToBuffer(out + i, QByteArrayView(text + i, bytes - i)) - m_data;
    }

    void finish() {
        m_text.resize(m_used);
        // Give back a large unused tail, but spare the copy when little would be gained.
        if (m_text.capacity() - m_used > m_used / 4)
            m_text.squeeze();
    }

private:
    QString &m_text;
    QChar *m_data = nullptr;
    qsizetype m_used = 0;
};

const QString &jetReadOnly() {
    static const QString reason = QStringLiteral(
        "the file is in the Jet (Access .mdb) format of the first releases, which the program reads "
        "but never writes; convert the program folder to the program's own format first "
        "(augurdex-dict convert)");
    return reason;
}

// A Jet file is read whole, by the reader process, when it is opened.
std::shared_ptr<const jet::Table> openJet(const QString &path, jet::Format format, Access access) {
    if (format == jet::Format::Ace)
        throw StoreError(path,
                         QStringLiteral("an Access 2007 or later database, which the program does not read"));
    if (access == Access::ReadWrite)
        throw StoreError(path, jetReadOnly());
    try {
        return std::make_shared<const jet::Table>(
            jet::ReadTable(path, QStringLiteral("data"), QString::fromLatin1(kPassword)));
    } catch (const jet::ReadError &error) {
        // The reason may quote the reader process, which is no more trusted than the file.
        throw StoreError(path, Printable(error.reason()));
    }
}

} // namespace

StoreError::StoreError(const QString &file, const QString &reason)
    : std::runtime_error((file + QStringLiteral(": ") + reason).toStdString())
    , m_file(file)
    , m_reason(reason) {}

QByteArray RawKeyHex() {
    static const QByteArray hex =
        pbkdf2(QCryptographicHash::Sha256, kPassword, kKeySalt, kKeyIterations, 32).toHex();
    return hex;
}

QByteArray KeyStatements() {
    // The format earlier builds wrote with SQLCipher 3: 4 KiB pages with HMAC-SHA1. Compatibility resets
    // the page size, so it comes between the key and the page size.
    static const QByteArray statements =
        "PRAGMA key = \"x'" + RawKeyHex() +
        "'\";\nPRAGMA cipher_compatibility = 3;\nPRAGMA cipher_page_size = " + QByteArray::number(kPageSize) +
        ";\n";
    return statements;
}

QString EngineVersion() {
    QString cipher;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            cipher = columnText(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return QStringLiteral("SQLCipher %1 (SQLite %2)")
        .arg(cipher.isEmpty() ? QStringLiteral("unknown") : cipher,
             QString::fromLatin1(sqlite3_libversion()));
}

QString Printable(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (c.category() != QChar::Other_Control && u != 0x2028 && u != 0x2029 && !bidi) {
            out += c;
            continue;
        }
        switch (u) {
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\x{%1}").arg(uint(u), 0, 16);
        }
    }
    return out;
}

// ---- Connection ---------------------------------------------------------------------------

Connection::~Connection() = default;

Connection::Connection(Connection &&other) noexcept = default;

Connection &Connection::operator=(Connection &&other) noexcept = default;

void Connection::beginTransaction() {
    if (m_jet)
        throw StoreError(m_path, jetReadOnly());
    if (!m_db)
        throw StoreError(m_path, QStringLiteral("no open dictionary file"));
    exec(m_db.get(), "BEGIN IMMEDIATE", m_path);
}

void Connection::commit() {
    if (!m_db)
        throw StoreError(m_path, QStringLiteral("no open dictionary file"));
    exec(m_db.get(), "COMMIT", m_path);
}

void Connection::rollback() {
    if (m_db && !sqlite3_get_autocommit(m_db.get()))
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Connection OpenDictionary(const QString &path, Access access) {
    return Connection::open(path, access, false);
}

Connection OpenDictionaryLazily(const QString &path) {
    return Connection::open(path, Access::ReadOnly, true);
}

Connection Connection::open(const QString &path, Access access, bool jetRowsLater) {
    const QFileInfo info(path);
    if (!info.exists())
        throw StoreError(path, QStringLiteral("the file does not exist"));
    if (!info.isFile())
        throw StoreError(path, QStringLiteral("not a file"));
    if (!info.isReadable())
        throw StoreError(path, QStringLiteral("the file cannot be read (permission denied)"));
    if (const jet::Format format = jet::FileFormat(path); format != jet::Format::NotJet) {
        Connection connection;
        connection.m_path = path;
        if (jetRowsLater && format != jet::Format::Ace)
            connection.m_jetUnread = true;
        else
            connection.m_jet = openJet(path, format, access);
        return connection;
    }
    if (info.size() == 0 || info.size() % kPageSize != 0)
        throw StoreError(path, QStringLiteral("not a dictionary file, or the file is damaged (truncated)"));
    checkHeader(path);

    // A writer whose file turns out to be read-only still opens it: the write then fails with
    // that reason.
    if (access == Access::ReadWrite && !info.isWritable())
        access = Access::ReadOnly;
    if (access == Access::ReadOnly)
        rollBackInterruptedWrite(path, info);
    Connection connection;
    connection.m_path = path;
    connection.m_db = openKeyed(path, engineMode(access));
    checkSchema(connection.handle(), path);
    return connection;
}

void QuickCheck(Connection &connection) {
    if (!connection.isOpen())
        throw StoreError(connection.path(), QStringLiteral("no open dictionary file"));
    if (connection.isJet())
        return;
    sqlite3 *db = connection.handle();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    QString verdict;
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        verdict = columnText(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        throw StoreError(connection.path(), openFailureReason(rc, sqliteMessage(db)));
    if (verdict != QLatin1String("ok"))
        throw StoreError(connection.path(),
                         QStringLiteral("the file is damaged (%1)").arg(Printable(verdict)));
}

Connection CreateDictionary(const QString &path, const QStringList &fields) {
    if (QFileInfo::exists(path))
        throw StoreError(path, QStringLiteral("the file already exists"));
    if (fields.isEmpty())
        throw StoreError(path, QStringLiteral("a dictionary table needs at least one field"));
    Connection connection;
    connection.m_path = path;
    connection.m_db = openKeyed(path, EngineMode::Create);
    QStringList columns;
    for (const QString &field : fields)
        columns << quoteIdentifier(field) + QStringLiteral(" TEXT");
    const QByteArray sql =
        QStringLiteral("create table data (%1)").arg(columns.join(QStringLiteral(", "))).toUtf8();
    try {
        exec(connection.handle(), sql.constData(), path);
    } catch (...) {
        connection = Connection();
        QFile::remove(path);
        throw;
    }
    return connection;
}

// ---- Stamps -------------------------------------------------------------------------------

namespace {

// The header page of a Jet file is 2 KiB (Jet 3) or 4 KiB (Jet 4).
constexpr int kJetFirstPageBytes = 4096;

qint64 nanoseconds(const timespec &time) {
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileState stateOf(const struct stat &st) {
    FileState state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.mode = st.st_mode;
    state.modified = nanoseconds(st.st_mtim);
    state.changed = nanoseconds(st.st_ctim);
    return state;
}

FileState stateOf(const QByteArray &name) {
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return {};
    return stateOf(st);
}

// The first page as stored, read through the connection's own handle of the file: below the
// cipher, so the bytes are those on disk.
QByteArray storedFirstPage(sqlite3 *db) {
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return {};
    QByteArray page(kPageSize, Qt::Uninitialized);
    if (file->pMethods->xRead(file, page.data(), kPageSize, 0) != SQLITE_OK)
        return {};
    return page;
}

} // namespace

bool FileState::operator==(const FileState &other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           mode == other.mode && modified == other.modified && changed == other.changed;
}

qint64 FileStamp::lastChange() const {
    return std::max({file.changed, journal.changed, wal.changed});
}

bool FileStamp::operator==(const FileStamp &other) const {
    return valid && other.valid && file == other.file && journal == other.journal && wal == other.wal &&
           firstPage == other.firstPage;
}

FileStamp Stamp(const Connection &connection) {
    FileStamp stamp;
    const QByteArray name = QFile::encodeName(connection.path());
    if (sqlite3 *db = connection.handle()) {
        stamp.file = stateOf(name);
        stamp.journal = stateOf(name + "-journal");
        stamp.wal = stateOf(name + "-wal");
        stamp.firstPage = storedFirstPage(db);
    } else if (connection.isJet()) {
        // Not blocking: the name may have been given to a pipe since the file was opened.
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            stamp.file = stateOf(st);
            QByteArray page(kJetFirstPageBytes, Qt::Uninitialized);
            const ssize_t read = ::pread(fd, page.data(), size_t(page.size()), 0);
            if (read > 0)
                stamp.firstPage = page.left(read);
        }
        if (fd >= 0)
            ::close(fd);
    }
    stamp.valid = stamp.file.exists && !stamp.firstPage.isEmpty();
    return stamp;
}

// ---- Recordset ----------------------------------------------------------------------------

Recordset OpenRecords(Connection &connection, const QString &sql, const QStringList &fields) {
    if (!connection.isOpen())
        throw StoreError(QString(), QStringLiteral("no open dictionary file"));
    if (sql.trimmed().compare(QLatin1String(kSelectAll), Qt::CaseInsensitive) != 0)
        throw StoreError(connection.path(), QStringLiteral("unsupported query: %1").arg(sql));
    if (connection.m_jetUnread) {
        connection.m_jet = openJet(connection.path(), jet::FileFormat(connection.path()), Access::ReadOnly);
        connection.m_jetUnread = false;
    }
    if (connection.isJet())
        return Recordset::fromJet(connection.path(), *connection.m_jet, fields);

    sqlite3 *db = connection.handle();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "select * from data order by rowid", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError(connection.path(), openFailureReason(rc, sqliteMessage(db)));

    Recordset records;
    records.m_db = connection.m_db;
    records.m_path = connection.path();
    // The table's columns that the record set loads, in table order.
    std::vector<int> loaded;
    const int tableColumns = sqlite3_column_count(stmt);
    for (int c = 0; c < tableColumns; ++c) {
        const QString name = decodeUtf8(sqlite3_column_name(stmt, c));
        if (!fields.isEmpty() && !fields.contains(name, Qt::CaseInsensitive))
            continue;
        loaded.push_back(c);
        records.m_fields << name;
    }
    const int columns = int(loaded.size());

    // The text is read as stored (UTF-8) and widened here: SQLite's own UTF-16 conversion
    // allocates for every cell. The file's size bounds the bytes of its text.
    const qint64 fileSize = QFileInfo(connection.path()).size();
    TextBuilder text(records.m_text, fileSize);
    // Every cell a row stores takes a byte of the file and reads as at most a few, but the engine
    // fills in the fields a row lacks (nulls, or the table's defaults): a crafted file of kilobytes
    // would load gigabytes. A load far beyond what the file can hold stops.
    const qint64 budget = 4 * fileSize + (qint64(1) << 20);
    qint64 spent = 0;
    auto fail = [&](const QString &reason) {
        sqlite3_finalize(stmt);
        throw StoreError(connection.path(), reason);
    };
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // One lookup of the cell instead of one per call; the value is only read here.
            sqlite3_value *value = sqlite3_column_value(stmt, loaded[c]);
            const auto *cell = reinterpret_cast<const char *>(sqlite3_value_text(value));
            const int bytes = cell ? sqlite3_value_bytes(value) : 0;
            spent += 1 + bytes;
            if (spent > budget)
                fail(QStringLiteral("the file is damaged (its table reads as far more than the file holds)"));
            if (!cell && sqlite3_value_type(value) == SQLITE_NULL) {
                records.m_ends.push_back(-qint32(text.size()) - 1);
                continue;
            }
            if (text.size() + bytes > std::numeric_limits<qint32>::max() - 1)
                fail(QStringLiteral("the table is too large to load"));
            text.appendUtf8(cell, bytes);
            records.m_ends.push_back(qint32(text.size()));
        }
        ++records.m_rowCount;
    }
    sqlite3_finalize(stmt);
    text.finish();
    if (rc != SQLITE_DONE)
        throw StoreError(connection.path(), openFailureReason(rc, sqliteMessage(db)));
    records.m_ends.shrink_to_fit();
    return records;
}

Recordset Recordset::fromJet(const QString &path, const jet::Table &table, const QStringList &fields) {
    Recordset records;
    records.m_path = path;
    records.m_jet = true;
    records.m_rowCount = table.rows;
    if (fields.isEmpty()) {
        records.m_fields = table.fields;
        records.m_text = table.text;
        records.m_ends = table.ends;
        return records;
    }
    std::vector<int> loaded;
    for (int c = 0; c < table.fields.size(); ++c) {
        if (fields.contains(table.fields.at(c), Qt::CaseInsensitive)) {
            loaded.push_back(c);
            records.m_fields << table.fields.at(c);
        }
    }
    records.m_ends.reserve(size_t(table.rows) * loaded.size());
    for (qsizetype row = 0; row < table.rows; ++row) {
        for (const int c : loaded) {
            bool isNull = false;
            const QStringView text = table.cell(row, c, &isNull);
            records.m_text.append(text);
            records.m_ends.push_back(isNull ? -qint32(records.m_text.size()) - 1
                                            : qint32(records.m_text.size()));
        }
    }
    return records;
}

Recordset::~Recordset() {
    // A record set released while the thread ends keeps its buffer to itself.
    if (t_spare.alive && m_text.capacity() > t_spare.text.capacity() && m_text.isDetached()) {
        m_text.resize(0);
        t_spare.text.swap(m_text);
    }
}

int Recordset::fieldIndex(QStringView name) const {
    // Callers nearly always spell the field as the table does; that test is much cheaper.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (QStringView(m_fields.at(i)) == name)
            return i;
    }
    for (int i = 0; i < m_fields.size(); ++i) {
        if (QStringView(m_fields.at(i)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Recordset::requireField(QStringView name) const {
    const int index = fieldIndex(name);
    if (index < 0) {
        throw StoreError(m_path, QStringLiteral("the table \"data\" has no field \"%1\"").arg(name));
    }
    return index;
}

Value Recordset::valueAt(qsizetype row, int fieldIndex) const {
    if (row < 0 || row >= m_rowCount || fieldIndex < 0 || fieldIndex >= m_fields.size()) {
        throw StoreError(m_path, QStringLiteral("no current row"));
    }
    const qsizetype cell = row * m_fields.size() + fieldIndex;
    const qint32 end = m_ends[size_t(cell)];
    if (end < 0)
        return Value{QStringView(), true};
    qint32 begin = cell == 0 ? 0 : m_ends[size_t(cell - 1)];
    if (begin < 0)
        begin = -begin - 1;
    return Value{QStringView(m_text).mid(begin, end - begin), false};
}

void Recordset::AddNew() {
    if (m_jet)
        throw StoreError(m_path, jetReadOnly());
    m_adding = true;
    m_newValues = QVector<QString>(m_fields.size());
    m_newNulls = QVector<bool>(m_fields.size(), true);
}

void Recordset::setField(QStringView name, const QString &value) {
    if (!m_adding)
        throw StoreError(m_path, QStringLiteral("no new row started"));
    const int index = requireField(name);
    m_newValues[index] = value;
    m_newNulls[index] = false;
}

void Recordset::Update() {
    const QString &path = m_path;
    if (!m_adding || !m_db)
        throw StoreError(path, QStringLiteral("no new row started"));

    QStringList columns;
    QStringList marks;
    for (const QString &field : std::as_const(m_fields)) {
        columns << quoteIdentifier(field);
        marks << QStringLiteral("?");
    }
    const QByteArray sql = QStringLiteral("insert into data (%1) values (%2)")
                               .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                               .toUtf8();
    sqlite3 *db = m_db.get();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        for (int c = 0; c < m_fields.size(); ++c) {
            if (m_newNulls.at(c))
                sqlite3_bind_null(stmt, c + 1);
            else
                bindText(stmt, c + 1, m_newValues.at(c));
        }
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        QString reason;
        switch (rc & 0xff) {
        case SQLITE_READONLY:
            reason = QStringLiteral("the file is read-only");
            break;
        case SQLITE_FULL:
            reason = QStringLiteral("the disk is full");
            break;
        default:
            reason = openFailureReason(rc, sqliteMessage(db));
        }
        throw StoreError(path, QStringLiteral("the row cannot be stored: %1").arg(reason));
    }
    appendRow(m_newValues, m_newNulls);
    m_adding = false;
}

void Recordset::appendRow(const QVector<QString> &values, const QVector<bool> &nulls) {
    qint32 end = m_ends.empty() ? 0 : m_ends.back();
    if (end < 0)
        end = -end - 1;
    for (int c = 0; c < values.size(); ++c) {
        if (nulls.at(c)) {
            m_ends.push_back(-end - 1);
        } else {
            m_text.append(values.at(c));
            end += qint32(values.at(c).size());
            m_ends.push_back(end);
        }
    }
    ++m_rowCount;
}

void Recordset::takeCells(QString &text, std::vector<qint32> &ends) {
    text = std::exchange(m_text, QString());
    ends = std::exchange(m_ends, std::vector<qint32>());
    m_rowCount = 0;
    m_current = 0;
}

qsizetype Recordset::memoryUsed() const {
    return m_text.capacity() * qsizetype(sizeof(QChar)) + qsizetype(m_ends.capacity() * sizeof(qint32));
}

// ---- Paths and scans ----------------------------------------------------------------------

namespace {

bool isDeviceName(QStringView lower) {
    static const QSet<QString> devices = [] {
        QSet<QString> names{QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"),
                            QStringLiteral("nul")};
        for (int i = 1; i <= 9; ++i) {
            names.insert(QStringLiteral("com%1").arg(i));
            names.insert(QStringLiteral("lpt%1").arg(i));
        }
        return names;
    }();
    return devices.contains(lower.toString());
}

// Characters that are not shown but are not format characters either (Unicode's
// Default_Ignorable_Code_Point beside category Cf): the combining grapheme joiner, the Hangul
// fillers, the Khmer inherent vowels, the Mongolian variation selectors, the variation selectors
// and the reserved ranges kept for further ignorable characters.
bool isIgnorableWhenShown(char32_t c) {
    static constexpr char32_t ranges[][2] = {
        {0x034F, 0x034F}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2065, 0x2065},
        {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0xE0000, 0xE0FFF},
    };
    for (const auto &range : ranges) {
        if (c >= range[0] && c <= range[1])
            return true;
    }
    return false;
}

// Why a character cannot stand in a dictionary name because it shows nothing, or changes how
// the text around it shows; an empty text when it can.
QString invisibleCharacterProblem(char32_t c) {
    const QString code = QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    auto problem = [&](const char *what) {
        return QStringLiteral("the dictionary name contains %1 (%2), by which it could pass for another name")
            .arg(QLatin1String(what), code);
    };
    if (QChar::isNonCharacter(c))
        return problem("a non-character");
    switch (QChar::category(c)) {
    case QChar::Other_Format:
        return problem("an invisible formatting character");
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return problem("a line or paragraph separator");
    case QChar::Other_PrivateUse:
        return problem("a private-use character");
    case QChar::Other_NotAssigned:
        return problem("an unassigned character");
    default:
        break;
    }
    if (isIgnorableWhenShown(c))
        return problem("a character that is not shown");
    return QString();
}

} // namespace

QString DictionaryNameProblem(QStringView name) {
    if (name.isEmpty())
        return QStringLiteral("the dictionary name is empty");
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the dictionary name contains a path separator");
        if (c == QLatin1Char(':'))
            return QStringLiteral("the dictionary name contains a drive mark (:)");
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the dictionary name contains a control character");
        if (QStringView(u"<>\"|?*").contains(c))
            return QStringLiteral("the dictionary name contains a character that file names cannot hold");
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, name.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            return QStringLiteral("the dictionary name contains half of a surrogate pair (not valid text)");
        }
        if (const QString problem = invisibleCharacterProblem(code); !problem.isEmpty())
            return problem;
    }
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("the dictionary name contains \"..\"");
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("the dictionary name starts with a dot");
    if (name.endsWith(QLatin1Char('.')))
        return QStringLiteral("the dictionary name ends with a dot");
    if (name.front().isSpace() || name.back().isSpace())
        return QStringLiteral("the dictionary name starts or ends with a space");
    const QString lower = name.toString().toLower();
    if (lower == QLatin1String("divination") || lower == QLatin1String("clone"))
        return QStringLiteral("the name belongs to the dictionary catalogue or the template");
    if (lower == QLatin1String("all"))
        return QStringLiteral("the name belongs to the dictionary list's entry for every dictionary");
    if (isDeviceName(lower))
        return QStringLiteral("the name is a system device name");
    return QString();
}

QString DictionaryFileName(QStringView name) {
    return name.toString().toLower() + QStringLiteral(".dll");
}

QString DictionaryPath(const QString &programDir, const QString &name) {
    return programDir + QLatin1Char('/') + DictionaryFileName(name);
}
QString CataloguePath(const QString &programDir) {
    return programDir + QStringLiteral("/divination.dll");
}

QString TemplatePath(const QString &programDir) {
    return programDir + QStringLiteral("/clone.dll");
}

bool IsPlainFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

bool IsJetFile(const QString &path) {
    return jet::FileFormat(path) != jet::Format::NotJet;
}

bool ScanFile(const QString &path, const ScanStep &step, const QStringList &fields) {
    Connection connection = OpenDictionary(path);
    Recordset records = OpenRecords(connection, QString::fromLatin1(kSelectAll), fields);
    const int count = records.RecordCount();
    if (count == 0)
        return true;
    records.MoveFirst();
    for (int i = 0; i < count; ++i) {
        if (!step(records))
            return false;
        records.MoveNext();
    }
    return true;
}

bool ScanDictionary(const QString &programDir, const QString &name, const ScanStep &step,
                    const QStringList &fields) {
    return ScanFile(DictionaryPath(programDir, name), step, fields);
}

} // namespace store
