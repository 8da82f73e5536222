#include "store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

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

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt);
    mac.addData(QByteArray::fromHex("00000001"));
    QByteArray u = mac.result();
    QByteArray out = u;
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (int j = 0; j < out.size(); ++j)
            out[j] = char(out[j] ^ u[j]);
    }
    return out;
}

const QByteArray &keyPragma() {
    static const QByteArray pragma = "PRAGMA key = \"x'" + RawKeyHex() + "'\";";
    return pragma;
}

QString sqliteMessage(sqlite3 *db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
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
    default:
        return engineMessage;
    }
}

void exec(sqlite3 *db, const char *sql, const QString &path) {
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : sqliteMessage(db);
        sqlite3_free(error);
        throw StoreError(path, openFailureReason(rc, message));
    }
}

QString quoteIdentifier(const QString &name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Opens the database handle and applies the key; throws with the reason on failure.
std::shared_ptr<sqlite3> openKeyed(const QString &path, int flags) {
    sqlite3 *db = nullptr;
    const QByteArray nativePath = QFile::encodeName(path);
    // A connection is used by one thread at a time, so SQLite's own locking per call is not needed.
    const int rc = sqlite3_open_v2(nativePath.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = openFailureReason(rc, sqliteMessage(db));
        sqlite3_close(db);
        throw StoreError(path, reason);
    }
    // close_v2 lets statements still being finalised outlive the handle.
    std::shared_ptr<sqlite3> handle(db, [](sqlite3 *p) { sqlite3_close_v2(p); });
    exec(db, keyPragma().constData(), path);
    exec(db, "PRAGMA cipher_page_size = 4096;", path);
    return handle;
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
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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

} // namespace

StoreError::StoreError(const QString &file, const QString &reason)
    : std::runtime_error((file + QStringLiteral(": ") + reason).toStdString())
    , m_file(file)
    , m_reason(reason) {}

QByteArray RawKeyHex() {
    static const QByteArray hex = pbkdf2Sha256(kPassword, kKeySalt, kKeyIterations).toHex();
    return hex;
}

// ---- Connection ---------------------------------------------------------------------------

Connection::~Connection() = default;

Connection::Connection(Connection &&other) noexcept = default;

Connection &Connection::operator=(Connection &&other) noexcept = default;

void Connection::beginTransaction() {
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

Connection OpenDictionary(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw StoreError(path, QStringLiteral("the file does not exist"));
    if (!info.isFile())
        throw StoreError(path, QStringLiteral("not a file"));
    if (!info.isReadable())
        throw StoreError(path, QStringLiteral("the file cannot be read (permission denied)"));
    if (info.size() == 0 || info.size() % kPageSize != 0)
        throw StoreError(path, QStringLiteral("not a dictionary file, or the file is damaged (truncated)"));

    Connection connection;
    connection.m_path = path;
    // Read-write when the file allows it, so that an update can append rows; SQLite never writes
    // unless asked to.
    const int flags = info.isWritable() ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    connection.m_db = openKeyed(path, flags);

    // The first read decrypts page 1: a wrong key, plain SQLite or random bytes fail here.
    sqlite3 *db = connection.handle();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "select 1 from sqlite_master where type = 'table' and name = 'data' "
                                "collate nocase",
                                -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError(path, openFailureReason(rc, sqliteMessage(db)));
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc == SQLITE_DONE)
        throw StoreError(path, QStringLiteral("the file has no table \"data\""));
    if (rc != SQLITE_ROW)
        throw StoreError(path, openFailureReason(rc, sqliteMessage(db)));
    return connection;
}

Connection CreateDictionary(const QString &path, const QStringList &fields) {
    if (QFileInfo::exists(path))
        throw StoreError(path, QStringLiteral("the file already exists"));
    if (fields.isEmpty())
        throw StoreError(path, QStringLiteral("a dictionary table needs at least one field"));
    Connection connection;
    connection.m_path = path;
    connection.m_db = openKeyed(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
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

// ---- Recordset ----------------------------------------------------------------------------

Recordset OpenRecords(Connection &connection, const QString &sql, const QStringList &fields) {
    if (!connection.isOpen())
        throw StoreError(QString(), QStringLiteral("no open dictionary file"));
    if (sql.trimmed().compare(QLatin1String(kSelectAll), Qt::CaseInsensitive) != 0)
        throw StoreError(connection.path(), QStringLiteral("unsupported query: %1").arg(sql));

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
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt, c));
        if (!fields.isEmpty() && !fields.contains(name, Qt::CaseInsensitive))
            continue;
        loaded.push_back(c);
        records.m_fields << name;
    }
    const int columns = int(loaded.size());

    // The text is read as stored (UTF-8) and widened here: SQLite's own UTF-16 conversion
    // allocates for every cell. The file's size bounds the bytes of its text.
    TextBuilder text(records.m_text, QFileInfo(connection.path()).size());
    auto fail = [&](const QString &reason) {
        sqlite3_finalize(stmt);
        throw StoreError(connection.path(), reason);
    };
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // One lookup of the cell instead of one per call; the value is only read here.
            sqlite3_value *value = sqlite3_column_value(stmt, loaded[c]);
            const auto *cell = reinterpret_cast<const char *>(sqlite3_value_text(value));
            if (!cell && sqlite3_value_type(value) == SQLITE_NULL) {
                records.m_ends.push_back(-qint32(text.size()) - 1);
                continue;
            }
            const int bytes = cell ? sqlite3_value_bytes(value) : 0;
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
                sqlite3_bind_text16(stmt, c + 1, m_newValues.at(c).utf16(), int(m_newValues.at(c).size() * 2),
                                    SQLITE_TRANSIENT);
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

qsizetype Recordset::memoryUsed() const {
    return m_text.capacity() * qsizetype(sizeof(QChar)) + qsizetype(m_ends.capacity() * sizeof(qint32));
}

// ---- Paths and scans ----------------------------------------------------------------------

QString DictionaryPath(const QString &programDir, const QString &name) {
    return programDir + QLatin1Char('/') + name.toLower() + QStringLiteral(".dll");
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
