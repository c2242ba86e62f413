// What Folvane learned about each picture, kept between runs, so that a
// picture that has not changed is not opened and parsed again.
//
// One SQLite file, $XDG_CACHE_HOME/folvane/pictures.sqlite (by default
// ~/.cache/folvane/pictures.sqlite), one row per picture, found by its
// device and inode number. A row holds what proves the file unchanged (its
// size, and its modification and change times in nanoseconds) and what was
// learned from it: its date with the date's source, and its checksum
// (XXH3-128) once one was computed. A lookup whose size or times differ
// from the row's is a miss: the caller reads the picture again and puts the
// new facts, which replace the row. Every change of a file's content
// updates its change time, which no program can set back, and a renamed
// or moved file keeps its inode and times: moving folders within a file
// system keeps their pictures' rows; a copy is a new file.
//
// It is only a cache: nothing fails because of it. When the index cannot
// be used (its folder cannot be made, it is read-only, locked, damaged
// beyond setting aside, or the disk is full), open() says why, once, and
// every lookup misses, so that the caller reads the pictures as without an
// index. A damaged file is renamed to pictures.sqlite.corrupt-<time> (kept,
// never deleted) and a new index started in its place.
//
// Writing: put() collects the facts of a run in memory; commit() writes
// them in one transaction. Several processes may use one index at once
// (WAL): readers never wait for a writer, and a writer that cannot get the
// file within a short wait drops its facts and says so. A process killed
// while writing leaves its transaction unwritten, the index as before.
//
// Every member function may be called from any thread; the calls are
// serialized on one lock (one SQLite connection, used by one thread at a
// time).
#ifndef FOLVANE_PICTUREINDEX_H
#define FOLVANE_PICTUREINDEX_H

#include "engine/dates/photodate.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>
#include <vector>

#include <sys/stat.h>

struct sqlite3;
struct sqlite3_stmt;

// What identifies one version of a file: the file (device and inode
// number) and what changes with its content (size, modification time and
// change time, in nanoseconds since the epoch).
struct PictureKey {
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;

    friend bool operator==(const PictureKey &a, const PictureKey &b)
    {
        return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeNs == b.mtimeNs
            && a.ctimeNs == b.ctimeNs;
    }
    friend bool operator!=(const PictureKey &a, const PictureKey &b) { return !(a == b); }
};

inline size_t qHash(const PictureKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.dev, k.ino, k.size, k.mtimeNs, k.ctimeNs);
}

// The key of the file st describes. Times beyond the years 1677 to 2262
// (not representable in nanoseconds) are clamped; such a key is never
// stored.
PictureKey pictureKey(const struct stat &st);
// The key of the file name in the folder open as dirFd (AT_FDCWD: name is
// a path), links followed; none when it cannot be stat'ed or is not a
// regular file.
std::optional<PictureKey> pictureKeyAt(int dirFd, const char *name);
std::optional<PictureKey> pictureKey(const QString &fpath);

// What the index knows about one picture. A field not known (not read yet,
// or not put) is empty.
struct PictureFacts {
    // The date as pictureDate() or folderPhotoDate() read it. An EXIF or
    // file-name date is a wall-clock time without a zone: it comes back as
    // written whatever the time zone is now; a file time comes back as the
    // same instant, its wall time the local time of that instant now.
    std::optional<PictureDate> date;
    // The XXH3-128 checksum of the file's content, 16 bytes in its
    // canonical (big-endian) form; any other length counts as none.
    QByteArray checksum;
};

class PictureIndex
{
public:
    // What open() or commit() came to.
    struct Status {
        enum Code {
            Ok,         // open: in use; commit: written (or nothing to write)
            SetAside,   // a damaged index was set aside and a new one started: in use
            NotOpen,    // commit: the index is not in use, as was said before
            NoFolder,   // its folder cannot be made
            ReadOnly,   // it or its folder cannot be written
            Locked,     // another process kept it locked past the wait
            DiskFull,
            Damaged,    // damaged, and it could not be set aside
            Failed      // any other failure of the file or of SQLite
        };
        Code code = Ok;
        // Why, in one sentence for the user, translated; empty for Ok and
        // NotOpen (nothing new to say).
        QString message;
        bool used() const { return code == Ok || code == SetAside; }
    };

    PictureIndex();
    // Closes the index; facts put but not committed are dropped.
    ~PictureIndex();
    PictureIndex(const PictureIndex &) = delete;
    PictureIndex &operator=(const PictureIndex &) = delete;

    // $XDG_CACHE_HOME/folvane/pictures.sqlite (~/.cache/folvane/ when the
    // variable is unset or not absolute).
    static QString defaultPath();

    // Opens (or creates, with its missing folders) the index at path.
    // Never fails the caller: when the status is not used(), the index
    // stays closed, every lookup misses and put() and commit() do nothing.
    Status open(const QString &path = defaultPath());
    // Closes the index; facts put but not committed are dropped.
    void close();
    bool isOpen() const;
    QString path() const;

    // The facts of each key, in the order of the keys: none for a picture
    // the index does not know in that version. Only what was committed is
    // seen. Damage found on the way sets the index aside and starts a new
    // one (commit() says so); any other failure stops using the index (and
    // commit() says why). Either way the whole batch misses.
    QList<std::optional<PictureFacts>> lookup(const QList<PictureKey> &keys);

    // Keeps facts for the next commit(). A field left empty keeps what the
    // index holds for the same version of the file; facts for another
    // version replace the row. Facts of a file changed less than
    // settleTime before open() are not kept: a second change within the
    // same tick of the file system's clock would leave its key as it was.
    // So the key must have been taken after open(), before the picture
    // was read.
    void put(const PictureKey &key, const PictureFacts &facts);
    // The facts kept for the next commit().
    int pending() const;
    // Writes the kept facts in one transaction, and forgets them whatever
    // the outcome. A failure (another process writing past the wait, a
    // full disk) writes none of them and says so; the index stays in use.
    Status commit();

    // The time a file must have been left unchanged before open() for its
    // facts to be kept (3 seconds: more than the coarsest file time, FAT's
    // two seconds). Tests that set their files' times themselves use 0.
    void setSettleTime(qint64 ns);
    // How long a write waits for another process's write to end (1 s).
    void setBusyTimeout(int ms);

private:
    struct Entry {
        PictureKey key;
        PictureFacts facts;
    };

    Status connectDb();
    Status setAsideAndRestart(const Status &cause);
    Status failure(int rc, Status::Code fallback = Status::Failed) const;
    Status commitPending(bool mayRetry);
    void closeDb();
    int systemError(int rc) const;
    QString reason(int rc) const;

    mutable QMutex mutex;
    QString filePath;
    sqlite3 *db = nullptr;
    sqlite3_stmt *selectStmt = nullptr;
    sqlite3_stmt *rangeStmt = nullptr;
    sqlite3_stmt *upsertStmt = nullptr;
    // A batch's read transaction, prepared once: a lookup per folder
    // would spend more on preparing them than on the rows.
    sqlite3_stmt *beginStmt = nullptr;
    sqlite3_stmt *endStmt = nullptr;
    std::vector<Entry> entries;
    bool holdsRows = false;
    // Something a lookup came across, for commit() to report.
    Status deferred;
    qint64 openedAtNs = 0;
    qint64 settleNs = 3'000'000'000;
    int busyMs = 1000;
};

#endif
