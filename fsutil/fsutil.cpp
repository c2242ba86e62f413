#include "fsutil/fsutil.h"
#include "fsutil/fsutil_p.h"
#include "fsutil/folderlisting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QReadWriteLock>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

const QStringList IMAGE_SUFFIXES = {
    QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg"),
    QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("pbm"),
    QStringLiteral("pgm"), QStringLiteral("tiff"), QStringLiteral("xbm"),
    QStringLiteral("xpm")};

namespace {

QReadWriteLock suffixLock;

QStringList &currentImageSuffixes()
{
    static QStringList all = IMAGE_SUFFIXES + defaultExtraImageSuffixes();
    return all;
}

} // namespace

QStringList defaultExtraImageSuffixes()
{
    return {QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("heic"),
            QStringLiteral("heif"), QStringLiteral("avif"), QStringLiteral("dng"),
            QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("nef"),
            QStringLiteral("arw"), QStringLiteral("orf"), QStringLiteral("rw2"),
            QStringLiteral("raf"), QStringLiteral("pef"), QStringLiteral("srw")};
}

void setExtraImageSuffixes(const QStringList &suffixes)
{
    QStringList all = IMAGE_SUFFIXES;
    for (QString suffix : suffixes) {
        // "*.webp" and ".webp" are what a user may well type.
        suffix = suffix.trimmed().toLower();
        while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        if (!suffix.isEmpty() && !all.contains(suffix))
            all << suffix;
    }
    QWriteLocker lock(&suffixLock);
    currentImageSuffixes() = all;
}

QStringList imageSuffixes()
{
    QReadLocker lock(&suffixLock);
    return currentImageSuffixes();
}

namespace {

const char FAILED_REMOVE_DIR[] = "FAILED: remove dir=";

// What a folder entry is, taken from the entry itself (links not followed).
// Special files (sockets, FIFOs, devices) are the "system" entries that
// listings leave out.
enum class Kind { File, Dir, Link, Special };

struct Entry {
    QByteArray name;
    Kind kind;
    bool linkToFile; // only filled when asked for
};

inline QByteArray enc(const QString &path) { return QFile::encodeName(path); }
inline QString dec(const char *name) { return QFile::decodeName(name); }

Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::File;
    if (S_ISDIR(mode))
        return Kind::Dir;
    if (S_ISLNK(mode))
        return Kind::Link;
    return Kind::Special;
}

inline bool isHiddenName(const char *name) { return name[0] == '.'; }

// Reads the entries of a folder. The type comes from the listing itself
// (d_type), so a plain walk costs no stat per entry; only file systems that
// do not report types, and links when statLinks is set, are asked again.
// Hidden entries are skipped unless withHidden. Fails on any read error, and
// on an entry whose type cannot be learnt, so a copy is never taken from a
// listing that stopped half way or left something out.
bool readEntries(FolderListing &listing, bool withHidden, bool statLinks, std::vector<Entry> &out)
{
    out.clear();
    if (!listing.isOpen()) {
        errno = listing.error();
        return false;
    }
    int statErr = 0;
    while (const FolderEntry *e = listing.next()) {
        if (!withHidden && e->isHidden())
            continue;
        Kind kind;
        switch (listing.typeOf(*e)) {
        case DT_REG: kind = Kind::File; break;
        case DT_DIR: kind = Kind::Dir; break;
        case DT_LNK: kind = Kind::Link; break;
        case DT_UNKNOWN:
            // Vanished meanwhile: simply gone. Any other error leaves the
            // entry out but fails the listing, so a copy is never called
            // whole without it.
            if (errno != ENOENT)
                statErr = errno;
            continue;
        default: kind = Kind::Special; break;
        }
        bool linkToFile = false;
        if (kind == Kind::Link && statLinks) {
            struct stat st;
            linkToFile = ::fstatat(listing.dirFd(), e->name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        out.push_back({QByteArray(e->name, qsizetype(e->size)), kind, linkToFile});
    }
    const int err = listing.error() ? listing.error() : statErr;
    errno = err;
    return err == 0;
}

bool readDir(const QByteArray &path, bool withHidden, bool statLinks, std::vector<Entry> &out)
{
    FolderListing listing(path);
    return readEntries(listing, withHidden, statLinks, out);
}

// Does the folder list anything a user would see (a file, a link or a
// sub-folder)? Hidden and special entries do not count.
bool listsAnything(const QByteArray &path)
{
    std::vector<Entry> entries;
    readDir(path, false, false, entries);
    for (const Entry &e : entries)
        if (e.kind != Kind::Special)
            return true;
    return false;
}

// removeDirTree's walk: only listed entries go; links are unlinked, never
// followed.
bool removeListedTree(const QByteArray &path)
{
    std::vector<Entry> entries;
    readDir(path, false, false, entries);
    for (const Entry &e : entries) {
        if (e.kind == Kind::Special)
            continue;
        const QByteArray child = joinPath(path, e.name);
        if (e.kind == Kind::Dir) {
            if (!removeListedTree(child))
                return false;
        } else if (::unlink(child.constData()) != 0) {
            return false;
        }
    }
    return ::rmdir(path.constData()) == 0;
}

// Removes an entry with everything below it, hidden and special entries
// included: used for a moved source and for a partial copy, both of which
// the program owns completely at that moment. A partial copy (ownCopy) may
// hold folders that already got a read-only mode from their source; they
// are opened up first, or a user who is not root could not empty them. A
// source keeps its modes: a folder its owner made read-only stays whole.
bool removeWhole(const QByteArray &path, bool ownCopy)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    if (ownCopy)
        ::chmod(path.constData(), 0700);
    std::vector<Entry> entries;
    if (!readDir(path, true, false, entries))
        return false;
    for (const Entry &e : entries) {
        const QByteArray child = joinPath(path, e.name);
        if (e.kind == Kind::Dir) {
            if (!removeWhole(child, ownCopy))
                return false;
        } else if (::unlink(child.constData()) != 0) {
            return false;
        }
    }
    return ::rmdir(path.constData()) == 0;
}

// Owner, mode and times of the source, given to a copy. Best effort as mv
// does: file systems such as FAT refuse owners and modes, and a move there
// must still be possible.
void keepAttributes(const QByteArray &dst, const struct stat &st, bool isLink)
{
    if (::lchown(dst.constData(), st.st_uid, st.st_gid) != 0) {
        // not root, or the file system has no owners
    }
    if (!isLink)
        ::chmod(dst.constData(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.constData(), times, AT_SYMLINK_NOFOLLOW);
}

bool copyFileData(int in, int out)
{
    bool useCopyRange = true;
    for (;;) {
        if (useCopyRange) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            // Not offered between these two file systems: copy by hand from
            // where the kernel stopped (offsets moved with what it copied).
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
                || errno == EBADF || errno == EPERM) {
                useCopyRange = false;
                continue;
            }
            if (errno == EINTR)
                continue;
            return false;
        }
        char buf[1 << 16];
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

// made gets the copy's own device and inode.
bool copyRegularFile(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool &created,
                     struct stat &made)
{
    const int in = ::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    created = true;
    bool ok = copyFileData(in, out);
    // A short copy must never count as whole, since the source is deleted
    // next: an early end of the kernel copy, or a file that changed meanwhile.
    struct stat stIn;
    if (ok && (::fstat(in, &stIn) != 0 || ::fstat(out, &made) != 0 || stIn.st_size != made.st_size))
        ok = false;
    ::close(in);
    if (::close(out) != 0) // late write errors (NFS, quota) show up here
        ok = false;
    if (ok)
        keepAttributes(dst, st, false);
    return ok;
}

// made, when given, gets the copy's own device and inode.
bool copyLink(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool &created,
              struct stat *made)
{
    QByteArray target(qMax<qsizetype>(st.st_size, 64) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(src.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return false;
        if (n < target.size()) {
            target.truncate(n);
            break;
        }
        target.resize(target.size() * 2); // the link grew meanwhile
    }
    if (::symlink(target.constData(), dst.constData()) != 0)
        return false;
    created = true;
    keepAttributes(dst, st, true);
    return !made || ::lstat(dst.constData(), made) == 0;
}

// One source entry that a copy carried, as it was when it was read: a
// move removes exactly these afterwards, and only while they are unchanged.
struct Copied {
    QByteArray path;
    bool dir;
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
};
using CopyLog = std::vector<Copied>;

inline void logCopied(CopyLog *log, const QByteArray &src, const struct stat &st)
{
    if (log)
        log->push_back({src, S_ISDIR(st.st_mode), st.st_dev, st.st_ino, st.st_size, st.st_mtim});
}

// The first copy of each source file that has further names (hard links),
// by the source's device and inode, so that the next name of the same file
// becomes another name of that copy instead of a second copy of its bytes.
struct FirstCopy {
    QByteArray dst;
    struct stat source; // the source as it was copied
    dev_t dev;          // the copy's own device and inode
    ino_t ino;
};
using LinkMemo = QHash<std::pair<quint64, quint64>, FirstCopy>;

inline std::pair<quint64, quint64> inodeKey(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

// Makes dst another name of the first copy. False when the destination
// refuses (too many links, no room, no hard links at all) or the first copy
// is no longer what was made there; dst is then free again, for a copy.
bool linkToFirstCopy(const FirstCopy &first, const QByteArray &dst, bool &created)
{
    if (::linkat(AT_FDCWD, first.dst.constData(), AT_FDCWD, dst.constData(), 0) != 0)
        return false;
    struct stat st;
    if (::lstat(dst.constData(), &st) == 0 && st.st_dev == first.dev && st.st_ino == first.ino) {
        created = true;
        return true;
    }
    ::unlink(dst.constData());
    return false;
}

// Copies a file or a symbolic link. A file with further names whose first
// copy was made already (links, when given) becomes another name of it, as
// mv keeps hard links; where the destination refuses that link the bytes
// are copied, and that copy is the one later names link to.
bool copyNonDir(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool &created,
                CopyLog *log, LinkMemo *links)
{
    const bool remember = links && st.st_nlink > 1;
    if (remember) {
        const auto it = links->constFind(inodeKey(st));
        if (it != links->cend() && linkToFirstCopy(*it, dst, created)) {
            // Logged as the file was when its bytes were copied: should it
            // have changed since, every name of it stays in the source.
            logCopied(log, src, it->source);
            return true;
        }
    }
    struct stat made;
    if (!(S_ISLNK(st.st_mode) ? copyLink(src, dst, st, created, remember ? &made : nullptr)
                              : copyRegularFile(src, dst, st, created, made)))
        return false;
    if (remember)
        links->insert(inodeKey(st), {dst, st, made.st_dev, made.st_ino});
    logCopied(log, src, st);
    return true;
}

// Copies one entry with everything below it: hidden entries too, links as
// links, hard links among its files as hard links (with links given),
// owner, modes and times kept (a folder's after its content, since filling
// it changes its time). Special files cannot be carried and fail the copy.
// created tells whether dst itself was made, so the caller removes only
// what it made. log gets every copied source entry, children before their
// folder.
bool copyWhole(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool &created,
               CopyLog *log, LinkMemo *links)
{
    switch (kindOfMode(st.st_mode)) {
    case Kind::File:
    case Kind::Link:
        return copyNonDir(src, dst, st, created, log, links);
    case Kind::Special: errno = ENOTSUP; return false;
    case Kind::Dir: break;
    }
    if (::mkdir(dst.constData(), 0700) != 0)
        return false;
    created = true;
    std::vector<Entry> entries;
    if (!readDir(src, true, false, entries))
        return false;
    for (const Entry &e : entries) {
        const QByteArray from = joinPath(src, e.name);
        struct stat cst;
        if (::lstat(from.constData(), &cst) != 0)
            return false;
        bool childCreated = false;
        if (!copyWhole(from, joinPath(dst, e.name), cst, childCreated, log, links))
            return false;
    }
    keepAttributes(dst, st, false);
    logCopied(log, src, st);
    return true;
}

// Removes the source entries that a copy carried, children first. An entry
// that changed since it was copied, and a folder that still holds something
// (a newcomer, or what could not go), stay; the reason names them.
bool removeCopied(const CopyLog &log, const QByteArray &top, QString &reason)
{
    QSet<QByteArray> carried;
    carried.reserve(qsizetype(log.size()));
    for (const Copied &c : log)
        carried.insert(c.path);
    QStringList newcomers;
    QStringList changed;
    QString firstError;
    auto shown = [&top](const QByteArray &path) {
        return QFile::decodeName(path.mid(top.size() + 1));
    };
    for (const Copied &c : log) {
        const char *p = c.path.constData();
        struct stat st;
        if (::lstat(p, &st) != 0)
            continue; // gone already: nothing of it can be lost
        if (c.dir) {
            if (::rmdir(p) == 0)
                continue;
            const int err = errno;
            if (err != ENOTEMPTY && err != EEXIST) {
                if (firstError.isEmpty())
                    firstError = shown(c.path) + QLatin1String(": ") + systemErrorText(err);
                continue;
            }
            std::vector<Entry> entries;
            readDir(c.path, true, false, entries);
            for (const Entry &e : entries) {
                const QByteArray child = joinPath(c.path, e.name);
                if (!carried.contains(child))
                    newcomers << shown(child);
            }
            continue;
        }
        if (st.st_dev != c.dev || st.st_ino != c.ino || st.st_size != c.size
            || st.st_mtim.tv_sec != c.mtime.tv_sec || st.st_mtim.tv_nsec != c.mtime.tv_nsec) {
            changed << shown(c.path);
            continue;
        }
        if (::unlink(p) != 0 && errno != ENOENT && firstError.isEmpty())
            firstError = shown(c.path) + QLatin1String(": ") + systemErrorText(errno);
    }
    QStringList parts;
    if (!newcomers.isEmpty())
        parts << QCoreApplication::translate("FsUtil", "Added to the source during the copy, left there: %1").arg(newcomers.join(QLatin1String(", ")));
    if (!changed.isEmpty())
        parts << QCoreApplication::translate("FsUtil", "Changed during the copy, left in the source: %1").arg(changed.join(QLatin1String(", ")));
    if (!firstError.isEmpty())
        parts << QCoreApplication::translate("FsUtil", "Could not remove from the source: %1").arg(firstError);
    reason = parts.join(QLatin1String("; "));
    return parts.isEmpty();
}

// Is dst the entry src itself or somewhere below it? Decided by device and
// inode: the nearest existing folder on dst's way is walked up through ".."
// to the root, so links, bind mounts and odd spellings all count as what
// they really are. src's own name is not followed: moving a link never
// carries what it points to. Only needed before a copy; a rename is checked
// by the kernel itself.
bool isInsideOrSame(const struct stat &srcSt, const QByteArray &dst)
{
    if (!S_ISDIR(srcSt.st_mode)) {
        struct stat st;
        return ::lstat(dst.constData(), &st) == 0 && st.st_dev == srcSt.st_dev && st.st_ino == srcSt.st_ino;
    }
    QByteArray p = dst;
    int fd = -1;
    for (;;) {
        fd = ::open(p.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 || p == "/" || p == ".")
            break;
        p = parentPath(p);
        if (p.isEmpty())
            p = QByteArrayLiteral(".");
    }
    if (fd < 0)
        return false;
    bool inside = false;
    for (int steps = 0; steps < 4096; ++steps) {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            break;
        if (st.st_dev == srcSt.st_dev && st.st_ino == srcSt.st_ino) {
            inside = true;
            break;
        }
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0)
            break;
        struct stat upSt;
        const bool atRoot = ::fstat(up, &upSt) == 0 && upSt.st_dev == st.st_dev && upSt.st_ino == st.st_ino;
        ::close(fd);
        fd = up;
        if (atRoot)
            break;
    }
    ::close(fd);
    return inside;
}

// Copies src to the free place dst and removes the partial copy when that
// fails, so a failed copy leaves nothing behind. Files that are hard links
// of each other within src stay one file with several names; a name whose
// other names lie outside src is copied on its own.
bool copyToFreePlace(const QByteArray &src, const QByteArray &dst, const struct stat &st, CopyLog *log = nullptr)
{
    bool created = false;
    LinkMemo links;
    if (copyWhole(src, dst, st, created, log, &links))
        return true;
    const int err = errno;
    if (created)
        removeWhole(dst, true);
    errno = err;
    return false;
}

} // namespace

// ---- path texts ----

QString absoluteCleanPath(const QString &path)
{
    QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                    : QDir::currentPath() + QLatin1Char('/') + path);
    // cleanPath keeps ".." that climb above the root ("/.." stays); the
    // root's parent is the root itself.
    while (clean == QLatin1String("/..") || clean.startsWith(QLatin1String("/../")))
        clean.remove(0, 3);
    return clean.isEmpty() ? QStringLiteral("/") : clean;
}

QString uniquePath(const QString &path)
{
    return firstFreeName(path, pathTaken);
}

QString freeRenamePath(const QString &dpath, const QString &dname)
{
    if (dpath.isEmpty() || !isValidFolderName(dname))
        return QString();
    const QString parent = parentPath(dpath);
    return uniquePath(parent.isEmpty() ? dname : joinPath(parent, dname));
}

// ---- path tests ----

bool isDirPath(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFilePath(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

static QString fileNameSuffix(const QString &path)
{
    const QString name = lastPathName(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool isImageFile(const QString &path)
{
    const QString suffix = fileNameSuffix(path).toLower();
    QReadLocker lock(&suffixLock);
    return currentImageSuffixes().contains(suffix);
}

bool hasSuffix(const QString &path, const QString &suffix)
{
    return fileNameSuffix(path) == suffix;
}

bool pathTaken(const QString &path)
{
    return pathTakenBytes(enc(path));
}

bool pathTakenBytes(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool writeWholeFile(const QString &fpath, const QByteArray &data, QString *error)
{
    QSaveFile f(fpath);
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

// ---- folder operations ----

bool listFiles(const QString &dir, QStringList &out, bool recursive)
{
    struct stat st;
    if (dir.isEmpty() || ::stat(enc(dir).constData(), &st) != 0)
        return false;
    out.clear();

    std::vector<QString> pending; // back() is the next folder: depth-first, pre-order
    std::vector<Entry> entries;
    std::vector<QString> files;
    std::vector<QString> subs;
    auto listOne = [&](const QString &folder) {
        readDir(enc(folder), false, true, entries);
        files.clear();
        subs.clear();
        for (const Entry &e : entries) {
            if (e.kind == Kind::File || (e.kind == Kind::Link && e.linkToFile))
                files.push_back(dec(e.name.constData()));
            else if (e.kind == Kind::Dir && recursive)
                subs.push_back(dec(e.name.constData()));
        }
        // QString's operator< compares character codes: capitals first.
        std::sort(files.begin(), files.end());
        const QString prefix = folder + QLatin1Char('/');
        for (const QString &f : files)
            out.append(prefix + f);
        std::sort(subs.begin(), subs.end());
        for (auto it = subs.rbegin(); it != subs.rend(); ++it)
            pending.push_back(prefix + *it);
    };

    listOne(dir);
    while (!pending.empty()) {
        const QString folder = std::move(pending.back());
        pending.pop_back();
        listOne(folder);
    }
    return true;
}

bool listFolderEntries(const QByteArray &dir, bool withHidden, std::vector<StatEntry> &out)
{
    out.clear();
    // One opening serves the listing and the lstat of every entry: a
    // comparison lists thousands of folders, and each opening walks the
    // whole path again.
    FolderListing listing(dir);
    std::vector<Entry> entries;
    if (!readEntries(listing, withHidden, false, entries))
        return false;
    const int fd = listing.dirFd();
    out.reserve(entries.size());
    for (Entry &e : entries) {
        StatEntry f;
        struct stat st;
        if (::fstatat(fd, e.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            f.statError = errno;
            f.kind = e.kind == Kind::File ? StatEntry::File
                     : e.kind == Kind::Dir ? StatEntry::Dir
                     : e.kind == Kind::Link ? StatEntry::Link
                                            : StatEntry::Special;
        } else {
            // The entry may have been replaced since the listing: lstat is
            // the later word.
            switch (kindOfMode(st.st_mode)) {
            case Kind::File: f.kind = StatEntry::File; break;
            case Kind::Dir: f.kind = StatEntry::Dir; break;
            case Kind::Link: f.kind = StatEntry::Link; break;
            case Kind::Special: f.kind = StatEntry::Special; break;
            }
            f.dev = st.st_dev;
            f.ino = st.st_ino;
            f.size = st.st_size;
            f.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            f.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        }
        f.name = std::move(e.name);
        out.push_back(std::move(f));
    }
    return true;
}

bool removeEmptyDirs(const QString &dir, QStringList &failures, bool removeTop)
{
    return removeEmptyDirs(dir, failures, removeTop, {});
}

bool removeEmptyDirs(const QString &dir, QStringList &failures, bool removeTop,
                     const std::function<bool(const QStringList &)> &beforeRemoving)
{
    const auto shown = [](const QByteArray &path) { return QFile::decodeName(path); };
    QStringList tried;
    bool ok = true;
    const bool went = removeEmptyDirs(
        enc(absoluteCleanPath(dir)), removeTop,
        [&](const QList<QByteArray> &dirs) {
            tried.reserve(dirs.size());
            for (const QByteArray &d : dirs)
                tried << shown(d);
            return !beforeRemoving || beforeRemoving(tried);
        },
        [&](qsizetype k, int error, bool holdsSomething) {
            // A folder that gained content meanwhile is left without a
            // message, like any folder that is not empty.
            if (error == 0 || holdsSomething)
                return;
            failures.append(QLatin1String(FAILED_REMOVE_DIR) + tried.at(k));
            ok = false;
        });
    return went && ok;
}

bool removeEmptyDirs(const QByteArray &dir, bool removeTop,
                     const std::function<bool(const QList<QByteArray> &)> &beforeRemoving,
                     const std::function<void(qsizetype, int, bool)> &outcome)
{
    // Every folder of the tree, breadth-first, with what the collecting
    // listing saw in it; so a folder is tested after all folders below it
    // and its own listing is not read a second time. Names stay the disk's
    // bytes throughout.
    struct Folder {
        QByteArray path;
        int parent;
        bool hasFiles; // files or links listed
        int subCount;
        int subsEmpty;   // sub-folders that will be tried
        int subsRemoved;
    };
    std::vector<Folder> folders;
    folders.push_back({dir, -1, false, 0, 0, 0});
    std::vector<Entry> entries;
    for (size_t i = 0; i < folders.size(); ++i) {
        const QByteArray path = folders[i].path;
        readDir(path, false, false, entries);
        for (const Entry &e : entries) {
            if (e.kind == Kind::Dir) {
                folders.push_back({joinPath(path, e.name), int(i), false, 0, 0, 0});
                ++folders[i].subCount;
            } else if (e.kind != Kind::Special) {
                folders[i].hasFiles = true;
            }
        }
    }

    // The folders that will be tried, deepest first, as the listing saw
    // them: empty, or holding only folders that will be tried first.
    std::vector<size_t> candidates;
    QList<QByteArray> paths;
    for (size_t i = folders.size(); i-- > 0;) {
        const Folder &f = folders[i];
        if (f.hasFiles || f.subsEmpty != f.subCount || (i == 0 && !removeTop))
            continue;
        candidates.push_back(i);
        paths << f.path;
        if (i > 0)
            ++folders[size_t(f.parent)].subsEmpty;
    }
    if (candidates.empty())
        return true;
    if (beforeRemoving && !beforeRemoving(paths))
        return false;

    bool ok = true;
    for (size_t k = 0; k < candidates.size(); ++k) {
        Folder &f = folders[candidates[k]];
        int error = 0;
        bool holdsSomething = false;
        if (f.subsRemoved != f.subCount) {
            error = ENOTEMPTY; // a folder below it stayed
            holdsSomething = true;
        } else if (::rmdir(f.path.constData()) != 0) {
            error = errno;
            // Gained content meanwhile: not empty, like any such folder.
            holdsSomething = (error == ENOTEMPTY || error == EEXIST) && listsAnything(f.path);
        }
        if (error == 0 && f.parent >= 0)
            ++folders[size_t(f.parent)].subsRemoved;
        if (error != 0 && !holdsSomething)
            ok = false;
        if (outcome)
            outcome(qsizetype(k), error, holdsSomething);
    }
    return ok;
}

bool removeDirTree(const QString &dir)
{
    const QByteArray p = enc(dir);
    struct stat st;
    if (dir.isEmpty() || ::lstat(p.constData(), &st) != 0)
        return true;
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes as a link; its target is never touched.
        struct stat target;
        if (::stat(p.constData(), &target) != 0 || !S_ISDIR(target.st_mode))
            return true;
        return ::unlink(p.constData()) == 0;
    }
    if (!S_ISDIR(st.st_mode))
        return true;
    return removeListedTree(p);
}

bool copyDirTree(const QString &src, const QString &dst)
{
    // Never deletes or merges into an existing dst: the copy needs a free
    // place, and a failed copy is removed again.
    if (src.isEmpty() || dst.isEmpty())
        return false;
    const QByteArray s = enc(src);
    struct stat st;
    if (::lstat(s.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (isInsideOrSame(st, enc(dst)))
        return false;
    return copyToFreePlace(s, enc(dst), st);
}

bool moveDir(const QString &src, const QString &dst)
{
    return moveDir(src, dst, nullptr);
}

bool moveDir(const QString &src, const QString &dst, QString *reason)
{
    const MoveResult r = moveDirEx(enc(src), enc(dst));
    if (reason)
        *reason = r.reason;
    return r.ok();
}

bool moveDirUnique(const QString &src, QString &dst)
{
    return moveDirUnique(src, dst, nullptr);
}

bool moveDirUnique(const QString &src, QString &dst, QString *reason)
{
    dst = uniquePath(dst);
    return moveDir(src, dst, reason);
}

QString systemErrorText(int error)
{
    return qt_error_string(error);
}

QByteArray uniquePathBytes(const QByteArray &path)
{
    return firstFreeName(path, pathTakenBytes);
}

MoveResult moveDirEx(const QByteArray &src, const QByteArray &dst,
                     const std::function<bool(const QByteArray &dst)> &beforeCopy)
{
    MoveResult r;
    auto fail = [&r](int err, const QString &why = QString()) {
        r.outcome = MoveResult::Failed;
        r.error = err;
        r.reason = why.isEmpty() ? systemErrorText(err) : why;
        return r;
    };
    if (src.isEmpty() || dst.isEmpty())
        return fail(ENOENT);

    // Same file system: one rename, and nothing looked up before it. This
    // is the common case and has to stay as cheap as mv: the kernel itself
    // refuses a folder into itself (EINVAL), a taken name (EEXIST) and
    // another file system (EXDEV, also between two mounts of one file
    // system), and says why for anything else.
    if (src.at(0) == dst.at(0)) {
        if (renameNoReplace(src, dst)) {
            r.outcome = MoveResult::Moved;
            return r;
        }
        const int err = errno;
        if (err == EINVAL)
            return fail(EINVAL, QCoreApplication::translate("FsUtil", "Destination inside the source"));
        // dst is the source itself: its name is taken (EEXIST, so that a
        // caller looking for a free name goes on), by the source.
        struct stat srcSt, dstSt;
        if (err == EEXIST && ::lstat(src.constData(), &srcSt) == 0 && ::lstat(dst.constData(), &dstSt) == 0
            && dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino)
            return fail(EEXIST, QCoreApplication::translate("FsUtil", "Destination inside the source"));
        if (err != EXDEV)
            return fail(err);
    }

    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return fail(errno);
    {
        struct stat parentSt;
        const QByteArray up = parentPath(dst);
        if (::stat(up.isEmpty() ? "." : up.constData(), &parentSt) != 0)
            return fail(errno);
    }

    // Another file system: the copy must be whole before the source goes.
    if (isInsideOrSame(st, dst))
        return fail(EINVAL, QCoreApplication::translate("FsUtil", "Destination inside the source"));
    {
        struct stat dstSt;
        if (::lstat(dst.constData(), &dstSt) == 0)
            return fail(EEXIST);
    }
    if (beforeCopy && !beforeCopy(dst))
        return fail(EIO, QCoreApplication::translate("FsUtil", "The journal could not be written"));
    CopyLog log;
    errno = 0;
    if (!copyToFreePlace(src, dst, st, &log)) {
        const int err = errno;
        return fail(err ? err : EIO, err ? QString() : QCoreApplication::translate("FsUtil", "The copy came out incomplete"));
    }
    r.copied = true;
    r.outcome = removeCopied(log, src, r.reason) ? MoveResult::Moved : MoveResult::Incomplete;
    return r;
}

// ---- renaming without replacing ----

bool renameNoReplace(const QByteArray &src, const QByteArray &dst)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    const int r = ::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE);
#elif defined(SYS_renameat2)
    const long r = ::syscall(SYS_renameat2, AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE);
#else
    const int r = -1;
    errno = ENOSYS;
#endif
    if (r == 0)
        return true;
    if (errno == EINVAL) {
        // Either the flag is not offered here or src is a folder that dst
        // lies in; only the first may take the fallback.
        struct stat st;
        if (::lstat(src.constData(), &st) == 0 && isInsideOrSame(st, dst)) {
            errno = EINVAL;
            return false;
        }
        return renameNoReplaceFallback(src, dst);
    }
    if (errno == ENOSYS || errno == EOPNOTSUPP)
        return renameNoReplaceFallback(src, dst);
    return false;
}

bool renameNoReplaceFallback(const QByteArray &src, const QByteArray &dst)
{
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(dst.constData(), 0700) != 0)
            return false;
        if (::rename(src.constData(), dst.constData()) == 0)
            return true;
        const int err = errno;
        ::rmdir(dst.constData());
        errno = err;
        return false;
    }
    if (::linkat(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), 0) != 0)
        return false;
    if (::unlink(src.constData()) != 0) {
        const int err = errno;
        ::unlink(dst.constData());
        errno = err;
        return false;
    }
    return true;
}
