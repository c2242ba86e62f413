#include "engine/dates/pictureindex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The file: one table, a row per file, keyed on (dev, ino) without a rowid
// so that the key is stored once. Integers take the fewest bytes that hold
// them, NULL none.
//
//   dev, ino          the file's device and inode number (as signed 64-bit)
//   size              its size in bytes
//   mtime, ctime      its modification and change time, in ns since the epoch
//   source            how the date was found (see SourceCode), NULL: no date read
//   date              the date in ms since the epoch, NULL when the source found none
//   utc               1: date is an instant; 0: a wall-clock date, its
//                     fields counted as if in UTC
//   checksum          16 bytes of XXH3-128, NULL until computed
//
// PRAGMA user_version is the layout's version: the table of another version
// (older or newer) is emptied and started again; application_id marks the
// file as Folvane's. A new date source takes the next SourceCode. Version 2:
// version 1 was written by readers that lost EXIF and file-name times a
// clock change skips, and kept the file time for such pictures instead.

namespace {

constexpr int SCHEMA_VERSION = 2;
constexpr int APPLICATION_ID = 0x466f6c76;   // "Folv"
constexpr int CHECKSUM_SIZE = 16;

// PhotoDateSource as stored. A new source takes the next free number;
// numbers are never reused, and a number this build does not know (written
// by a newer one) reads as no date.
enum SourceCode { SOURCE_NONE = 0, SOURCE_EXIF = 1, SOURCE_FILE_TIME = 2, SOURCE_FILE_NAME = 3 };

int sourceCode(PhotoDateSource s)
{
    switch (s) {
    case PhotoDateSource::Exif:
        return SOURCE_EXIF;
    case PhotoDateSource::FileTime:
        return SOURCE_FILE_TIME;
    case PhotoDateSource::FileName:
        return SOURCE_FILE_NAME;
    case PhotoDateSource::None:
        break;
    }
    return SOURCE_NONE;
}

std::optional<PhotoDateSource> sourceFromCode(qint64 code)
{
    switch (code) {
    case SOURCE_NONE:
        return PhotoDateSource::None;
    case SOURCE_EXIF:
        return PhotoDateSource::Exif;
    case SOURCE_FILE_TIME:
        return PhotoDateSource::FileTime;
    case SOURCE_FILE_NAME:
        return PhotoDateSource::FileName;
    default:
        return std::nullopt;
    }
}

const char *const CREATE_TABLE =
    "CREATE TABLE pictures(dev INTEGER NOT NULL, ino INTEGER NOT NULL, size INTEGER NOT NULL,"
    " mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, source INTEGER, date INTEGER, utc INTEGER,"
    " checksum BLOB, PRIMARY KEY(dev, ino)) WITHOUT ROWID";

const char *const SELECT_ROW =
    "SELECT source, date, utc, checksum FROM pictures"
    " WHERE dev = ?1 AND ino = ?2 AND size = ?3 AND mtime = ?4 AND ctime = ?5";
// The rows of a run of nearby inode numbers, in inode order.
const char *const SELECT_RANGE =
    "SELECT ino, size, mtime, ctime, source, date, utc, checksum FROM pictures"
    " WHERE dev = ?1 AND ino BETWEEN ?2 AND ?3 ORDER BY ino";
// Keys whose inode numbers are at most this far apart are looked up in one
// run: a few rows of other files between them cost less than a lookup.
constexpr quint64 RUN_GAP = 8;

// Facts for the same version of the file are merged field by field (an
// empty field keeps the stored one); another version replaces the row.
#define SAME_VERSION "(size = excluded.size AND mtime = excluded.mtime AND ctime = excluded.ctime)"
const char *const UPSERT_ROW =
    "INSERT INTO pictures(dev, ino, size, mtime, ctime, source, date, utc, checksum)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
    " ON CONFLICT(dev, ino) DO UPDATE SET"
    "  source = iif(excluded.source IS NULL AND " SAME_VERSION ", source, excluded.source),"
    "  date = iif(excluded.source IS NULL AND " SAME_VERSION ", date, excluded.date),"
    "  utc = iif(excluded.source IS NULL AND " SAME_VERSION ", utc, excluded.utc),"
    "  checksum = iif(excluded.checksum IS NULL AND " SAME_VERSION ", checksum, excluded.checksum),"
    "  size = excluded.size, mtime = excluded.mtime, ctime = excluded.ctime";

qint64 nanoseconds(const struct timespec &t)
{
    qint64 ns;
    if (__builtin_mul_overflow(qint64(t.tv_sec), qint64(1000000000), &ns)
        || __builtin_add_overflow(ns, qint64(t.tv_nsec), &ns))
        return t.tv_sec < 0 ? LLONG_MIN : LLONG_MAX;
    return ns;
}

qint64 nowNs()
{
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

// Makes the missing folders of dir (new ones only for the user, as a
// cache should be); 0 or the errno of the failure.
int makeFolders(const QByteArray &dir)
{
    struct stat st;
    if (::stat(dir.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const int slash = dir.lastIndexOf('/');
    if (slash > 0) {
        if (const int e = makeFolders(dir.left(slash)))
            return e;
    }
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Runs sql; *out gets the first column of its first row when asked for.
int exec(sqlite3 *db, const char *sql, qint64 *out = nullptr, QByteArray *text = nullptr)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (out)
            *out = sqlite3_column_int64(stmt, 0);
        if (text)
            *text = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        out = nullptr;
        text = nullptr;
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool isStorable(const PictureKey &k)
{
    auto sane = [](qint64 ns) { return ns != LLONG_MIN && ns != LLONG_MAX; };
    return sane(k.mtimeNs) && sane(k.ctimeNs);
}

// EXIF and file-name dates are wall-clock dates, whatever form the reader
// gave them in; a file time is an instant.
bool isWallClock(PhotoDateSource s)
{
    return s == PhotoDateSource::Exif || s == PhotoDateSource::FileName;
}

// The facts in the columns from, from + 1, ... of the row: source, date,
// utc, checksum. None when the row holds nothing this build can use.
std::optional<PictureFacts> factsOf(sqlite3_stmt *st, int from)
{
    PictureFacts facts;
    if (sqlite3_column_type(st, from) != SQLITE_NULL) {
        const std::optional<PhotoDateSource> source = sourceFromCode(sqlite3_column_int64(st, from));
        if (source) {
            PictureDate d;
            d.source = *source;
            if (sqlite3_column_type(st, from + 1) != SQLITE_NULL) {
                const qint64 ms = sqlite3_column_int64(st, from + 1);
                d = sqlite3_column_int64(st, from + 2) != 0 ? PictureDate::fromFileTime(ms)
                                                            : PictureDate::fromWallTime(WallTime::fromMSecs(ms), *source);
            }
            d.source = *source;
            facts.date = d;
        }
    }
    if (sqlite3_column_bytes(st, from + 3) == CHECKSUM_SIZE)
        facts.checksum = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, from + 3)), CHECKSUM_SIZE);
    if (!facts.date && facts.checksum.isEmpty())
        return std::nullopt;
    return facts;
}

bool keyLess(const PictureKey &a, const PictureKey &b)
{
    return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
}

void bindKey(sqlite3_stmt *stmt, const PictureKey &k)
{
    sqlite3_bind_int64(stmt, 1, sqlite3_int64(k.dev));
    sqlite3_bind_int64(stmt, 2, sqlite3_int64(k.ino));
    sqlite3_bind_int64(stmt, 3, k.size);
    sqlite3_bind_int64(stmt, 4, k.mtimeNs);
    sqlite3_bind_int64(stmt, 5, k.ctimeNs);
}

} // namespace

PictureKey pictureKey(const struct stat &st)
{
    PictureKey k;
    k.dev = quint64(st.st_dev);
    k.ino = quint64(st.st_ino);
    k.size = qint64(st.st_size);
    k.mtimeNs = nanoseconds(st.st_mtim);
    k.ctimeNs = nanoseconds(st.st_ctim);
    return k;
}

std::optional<PictureKey> pictureKeyAt(int dirFd, const char *name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return pictureKey(st);
}

std::optional<PictureKey> pictureKey(const QString &fpath)
{
    return pictureKeyAt(AT_FDCWD, QFile::encodeName(fpath).constData());
}

PictureIndex::PictureIndex() = default;

PictureIndex::~PictureIndex()
{
    closeDb();
}

QString PictureIndex::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String("/.cache");
    return base + QLatin1String("/folvane/pictures.sqlite");
}

PictureIndex::Status PictureIndex::open(const QString &path)
{
    QMutexLocker lock(&mutex);
    closeDb();
    entries.clear();
    deferred = {};
    filePath = path;
    openedAtNs = nowNs();

    const QString dir = QFileInfo(path).absolutePath();
    if (const int e = makeFolders(QFile::encodeName(dir))) {
        Status s;
        s.code = (e == EACCES || e == EPERM || e == EROFS) ? Status::ReadOnly
                 : (e == ENOSPC || e == EDQUOT)            ? Status::DiskFull
                                                           : Status::NoFolder;
        s.message = QCoreApplication::translate("PictureIndex", "The picture index is not used: its folder %1 cannot be made (%2).")
                        .arg(QDir::toNativeSeparators(dir), QString::fromLocal8Bit(std::strerror(e)));
        return s;
    }
    const Status s = connectDb();
    if (s.code == Status::Damaged)
        return setAsideAndRestart(s);
    return s;
}

void PictureIndex::close()
{
    QMutexLocker lock(&mutex);
    closeDb();
    entries.clear();
    deferred = {};
}

bool PictureIndex::isOpen() const
{
    QMutexLocker lock(&mutex);
    return db != nullptr;
}

QString PictureIndex::path() const
{
    QMutexLocker lock(&mutex);
    return filePath;
}

void PictureIndex::setSettleTime(qint64 ns)
{
    QMutexLocker lock(&mutex);
    settleNs = ns;
}

void PictureIndex::setBusyTimeout(int ms)
{
    QMutexLocker lock(&mutex);
    busyMs = ms;
    if (db)
        sqlite3_busy_timeout(db, busyMs);
}

void PictureIndex::closeDb()
{
    for (sqlite3_stmt **st : {&selectStmt, &rangeStmt, &upsertStmt, &beginStmt, &endStmt}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    // Closing the last connection checkpoints the WAL into the file and
    // removes it.
    sqlite3_close_v2(db);
    db = nullptr;
}

// The errno behind rc when a system call failed: SQLite's last one or, for
// a file it could not open or opened only for reading, why it or its
// folder cannot be written (SQLite's last try, to open it for reading,
// says nothing about that).
int PictureIndex::systemError(int rc) const
{
    const int primary = rc & 0xff;
    if (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
        const QByteArray file = QFile::encodeName(filePath);
        const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
        if (::access(file.constData(), F_OK) == 0 ? ::access(file.constData(), W_OK) != 0
                                                  : ::access(dir.constData(), W_OK) != 0)
            return errno;
    }
    if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN && primary != SQLITE_FULL)
        return 0;
    return db ? sqlite3_system_errno(db) : 0;
}

QString PictureIndex::reason(int rc) const
{
    if (const int e = systemError(rc))
        return QString::fromLocal8Bit(std::strerror(e));
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// The status for the SQLite result rc (its message for open(); commit()
// words its own).
PictureIndex::Status PictureIndex::failure(int rc, Status::Code fallback) const
{
    const int primary = rc & 0xff;
    const int e = systemError(rc);
    Status s;
    const QString file = QDir::toNativeSeparators(filePath);
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        s.code = Status::Damaged;
        s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 is damaged.").arg(file);
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        s.code = Status::Locked;
        s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 is not used: another program keeps it locked.").arg(file);
    } else if (primary == SQLITE_FULL || e == ENOSPC || e == EDQUOT) {
        s.code = Status::DiskFull;
        s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 is not used: the disk is full.").arg(file);
    } else if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH || e == EACCES
               || e == EPERM || e == EROFS) {
        s.code = Status::ReadOnly;
        s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 is not used: it cannot be written (%2).").arg(file, reason(rc));
    } else {
        s.code = fallback;
        s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 is not used: %2.").arg(file, reason(rc));
    }
    return s;
}

PictureIndex::Status PictureIndex::connectDb()
{
    const QByteArray p = QFile::encodeName(filePath);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(p.constData(), &db, flags, nullptr);
    auto fail = [this](int code) {
        const Status s = failure(code);
        closeDb();
        return s;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyMs);
    // A file it may read but not write is opened read-only.
    if (sqlite3_db_readonly(db, "main") == 1)
        return fail(SQLITE_READONLY);

    // The first statement reads the header: a file that is no database
    // fails here. Someone else's database is set aside like a damaged one,
    // untouched, not added to.
    qint64 appId = 0, version = 0, others = 0;
    if ((rc = exec(db, "PRAGMA application_id", &appId)) != SQLITE_OK
        || (rc = exec(db, "PRAGMA user_version", &version)) != SQLITE_OK
        || (rc = exec(db, "SELECT count(*) FROM sqlite_master WHERE name <> 'pictures'", &others)) != SQLITE_OK)
        return fail(rc);
    if (appId != APPLICATION_ID && (appId != 0 || others != 0))
        return fail(SQLITE_NOTADB);
    QByteArray mode;
    if ((rc = exec(db, "PRAGMA journal_mode = WAL", nullptr, &mode)) != SQLITE_OK)
        return fail(rc);
    if (mode != "wal")
        return fail(SQLITE_READONLY);
    if (version != SCHEMA_VERSION) {
        // Made afresh under the write lock, after looking again: another
        // process may have made it meanwhile.
        if ((rc = exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK)
            return fail(rc);
        if ((rc = exec(db, "PRAGMA user_version", &version)) == SQLITE_OK && version != SCHEMA_VERSION) {
            const QByteArray set = QByteArrayLiteral("PRAGMA application_id = ") + QByteArray::number(APPLICATION_ID)
                                   + "; PRAGMA user_version = " + QByteArray::number(SCHEMA_VERSION);
            if ((rc = sqlite3_exec(db, "DROP TABLE IF EXISTS pictures", nullptr, nullptr, nullptr)) == SQLITE_OK
                && (rc = sqlite3_exec(db, CREATE_TABLE, nullptr, nullptr, nullptr)) == SQLITE_OK)
                rc = sqlite3_exec(db, set.constData(), nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK)
            rc = exec(db, "COMMIT");
        if (rc != SQLITE_OK) {
            const Status s = failure(rc);
            exec(db, "ROLLBACK");
            closeDb();
            return s;
        }
    }
    // NORMAL: a commit is not flushed to the disk (a power cut may lose
    // the last runs' facts, never damage the file). The WAL is cut back
    // after each checkpoint, not left at its largest. A cache of up to
    // 16 MiB holds the index of some 300,000 pictures: the lookups of a
    // large run read each page from the file once.
    if ((rc = exec(db, "PRAGMA synchronous = NORMAL")) != SQLITE_OK
        || (rc = exec(db, "PRAGMA journal_size_limit = 4194304")) != SQLITE_OK
        || (rc = exec(db, "PRAGMA cache_size = -16384")) != SQLITE_OK
        || (rc = sqlite3_prepare_v3(db, SELECT_ROW, -1, SQLITE_PREPARE_PERSISTENT, &selectStmt, nullptr)) != SQLITE_OK
        || (rc = sqlite3_prepare_v3(db, UPSERT_ROW, -1, SQLITE_PREPARE_PERSISTENT, &upsertStmt, nullptr))
               != SQLITE_OK
        || (rc = sqlite3_prepare_v3(db, SELECT_RANGE, -1, SQLITE_PREPARE_PERSISTENT, &rangeStmt, nullptr)) != SQLITE_OK
        || (rc = sqlite3_prepare_v3(db, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &beginStmt, nullptr)) != SQLITE_OK
        || (rc = sqlite3_prepare_v3(db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &endStmt, nullptr)) != SQLITE_OK)
        return fail(rc);
    // A new index answers every lookup with a miss without asking SQLite
    // (what another process writes meanwhile is seen from the next open).
    qint64 rows = 0;
    if ((rc = exec(db, "SELECT EXISTS(SELECT 1 FROM pictures)", &rows)) != SQLITE_OK)
        return fail(rc);
    holdsRows = rows != 0;
    return {};
}

// Closes the damaged index, renames it (with its WAL) aside and starts a
// new one in its place.
PictureIndex::Status PictureIndex::setAsideAndRestart(const Status &cause)
{
    closeDb();
    const QString file = QDir::toNativeSeparators(filePath);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = filePath + QLatin1String(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = filePath + QLatin1String(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    const QByteArray from = QFile::encodeName(filePath), to = QFile::encodeName(aside);
    if (::rename(from.constData(), to.constData()) != 0) {
        Status s;
        s.code = Status::Damaged;
        s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 is damaged and could not be set aside (%2); it is not used.")
                        .arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return s;
    }
    // The WAL of the old file must not be played into the new one.
    ::rename((from + "-wal").constData(), (to + "-wal").constData());
    ::unlink((from + "-shm").constData());
    Status s = connectDb();
    if (!s.used()) {
        s.message = cause.message + QLatin1Char(' ') + s.message;
        return s;
    }
    s.code = Status::SetAside;
    s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 was damaged: it was set aside as %2 and a new one was started.")
                    .arg(file, QDir::toNativeSeparators(aside));
    return s;
}

QList<std::optional<PictureFacts>> PictureIndex::lookup(const QList<PictureKey> &keys)
{
    QList<std::optional<PictureFacts>> out(keys.size());
    QMutexLocker lock(&mutex);
    if (!db || keys.isEmpty() || !holdsRows)
        return out;
    // In key order: the rows are found in the order they are stored.
    std::vector<int> order(size_t(keys.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&keys](int a, int b) { return keyLess(keys[a], keys[b]); });

    // One read transaction for the batch.
    const auto step = [](sqlite3_stmt *st) {
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    };
    int rc = step(beginStmt);
    for (size_t n = 0; rc == SQLITE_OK && n < order.size();) {
        // Pictures copied or made together have nearby inode numbers: a
        // run of them is read in one walk over their rows, which costs far
        // less than finding each row from the top.
        size_t end = n + 1;
        const PictureKey &first = keys[order[n]];
        while (end < order.size() && keys[order[end]].dev == first.dev
               && keys[order[end]].ino - keys[order[end - 1]].ino <= RUN_GAP && keys[order[end]].ino <= quint64(LLONG_MAX))
            ++end;
        if (end - n == 1 || first.ino > quint64(LLONG_MAX)) {
            end = n + 1;
            const int i = order[n];
            bindKey(selectStmt, keys[i]);
            rc = sqlite3_step(selectStmt);
            if (rc == SQLITE_ROW) {
                out[i] = factsOf(selectStmt, 0);
                rc = SQLITE_DONE;
            }
            sqlite3_reset(selectStmt);
        } else {
            sqlite3_bind_int64(rangeStmt, 1, sqlite3_int64(first.dev));
            sqlite3_bind_int64(rangeStmt, 2, sqlite3_int64(first.ino));
            sqlite3_bind_int64(rangeStmt, 3, sqlite3_int64(keys[order[end - 1]].ino));
            // Both in inode order: each row is matched with the keys of
            // its inode (a file asked for twice has two).
            size_t k = n;
            while (k < end && (rc = sqlite3_step(rangeStmt)) == SQLITE_ROW) {
                const quint64 ino = quint64(sqlite3_column_int64(rangeStmt, 0));
                while (k < end && keys[order[k]].ino < ino)
                    ++k;
                for (size_t m = k; m < end && keys[order[m]].ino == ino; ++m) {
                    const PictureKey &key = keys[order[m]];
                    if (sqlite3_column_int64(rangeStmt, 1) == key.size && sqlite3_column_int64(rangeStmt, 2) == key.mtimeNs
                        && sqlite3_column_int64(rangeStmt, 3) == key.ctimeNs)
                        out[order[m]] = factsOf(rangeStmt, 4);
                }
            }
            if (rc == SQLITE_ROW)
                rc = SQLITE_DONE;
            sqlite3_reset(rangeStmt);
        }
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
        n = end;
    }
    if (rc == SQLITE_OK)
        rc = step(endStmt);
    if (rc == SQLITE_OK)
        return out;

    // Nothing of a batch that failed is trusted.
    for (auto &o : out)
        o.reset();
    const Status s = failure(rc);
    if (!sqlite3_get_autocommit(db))
        exec(db, "ROLLBACK");
    if (s.code == Status::Damaged) {
        deferred = setAsideAndRestart(s);
    } else {
        // Not tried again: every batch would wait or fail the same way.
        closeDb();
        deferred = s;
    }
    if (!db)
        entries.clear();
    return out;
}

void PictureIndex::put(const PictureKey &key, const PictureFacts &facts)
{
    QMutexLocker lock(&mutex);
    if (!db || !isStorable(key) || key.ctimeNs >= openedAtNs - settleNs)
        return;
    if (!facts.date && facts.checksum.size() != CHECKSUM_SIZE)
        return;
    entries.push_back({key, facts});
}

int PictureIndex::pending() const
{
    QMutexLocker lock(&mutex);
    return int(entries.size());
}

PictureIndex::Status PictureIndex::commit()
{
    QMutexLocker lock(&mutex);
    const Status note = deferred;
    deferred = {};
    if (!db) {
        entries.clear();
        if (note.code != Status::Ok)
            return note;
        Status s;
        s.code = Status::NotOpen;
        return s;
    }
    Status s = commitPending(true);
    if (note.code == Status::Ok)
        return s;
    if (s.code == Status::Ok)
        return note;
    s.message = note.message + QLatin1Char(' ') + s.message;
    return s;
}

PictureIndex::Status PictureIndex::commitPending(bool mayRetry)
{
    if (entries.empty())
        return {};
    // In key order, one after the other in the table; a later put for the
    // same file after an earlier one.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return keyLess(a.key, b.key); });
    int rc = exec(db, "BEGIN IMMEDIATE");
    for (size_t n = 0; rc == SQLITE_OK && n < entries.size(); ++n) {
        const Entry &e = entries[n];
        sqlite3_stmt *st = upsertStmt;
        bindKey(st, e.key);
        if (e.facts.date) {
            const PictureDate &d = *e.facts.date;
            sqlite3_bind_int(st, 6, sourceCode(d.source));
            const bool instant = !isWallClock(d.source);
            if (instant ? d.fileTime.isValid() : d.wallTime.isValid()) {
                sqlite3_bind_int64(st, 7, instant ? d.fileTime.toMSecsSinceEpoch() : d.wallTime.toMSecs());
                sqlite3_bind_int(st, 8, instant ? 1 : 0);
            } else {
                sqlite3_bind_null(st, 7);
                sqlite3_bind_null(st, 8);
            }
        } else {
            sqlite3_bind_null(st, 6);
            sqlite3_bind_null(st, 7);
            sqlite3_bind_null(st, 8);
        }
        if (e.facts.checksum.size() == CHECKSUM_SIZE)
            sqlite3_bind_blob(st, 9, e.facts.checksum.constData(), CHECKSUM_SIZE, SQLITE_STATIC);
        else
            sqlite3_bind_null(st, 9);
        rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK)
        rc = exec(db, "COMMIT");
    const int count = int(entries.size());
    if (rc == SQLITE_OK) {
        entries.clear();
        holdsRows = true;
        return {};
    }

    Status s = failure(rc);
    const QString why = reason(rc);
    if (!sqlite3_get_autocommit(db))
        exec(db, "ROLLBACK");
    const QString file = QDir::toNativeSeparators(filePath);
    switch (s.code) {
    case Status::Damaged: {
        if (!mayRetry)
            break;
        // Written again into a new index once the old one is set aside.
        const Status restarted = setAsideAndRestart(s);
        if (!restarted.used()) {
            entries.clear();
            return restarted;
        }
        Status again = commitPending(false);
        again.message = again.code == Status::Ok ? restarted.message : restarted.message + QLatin1Char(' ') + again.message;
        again.code = again.code == Status::Ok ? Status::SetAside : again.code;
        return again;
    }
    case Status::Locked:
        s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 was being written by another program; pictures of this run not added "
                        "to it: %n.", nullptr, count)
                        .arg(file);
        break;
    case Status::DiskFull:
        s.message = QCoreApplication::translate("PictureIndex", "The disk holding the picture index %1 is full; pictures of this run not added to it: %n.", nullptr, count)
                        .arg(file);
        break;
    default:
        s.message = QCoreApplication::translate("PictureIndex", "The picture index %1 could not be written (%2); pictures of this run not added to it: %n.", nullptr, count)
                        .arg(file, why);
        break;
    }
    entries.clear();
    return s;
}
