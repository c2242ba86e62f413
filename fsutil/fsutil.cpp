#include "fsutil/fsutil.h"
#include "fsutil/fsutil_p.h"

#include <QDir>
#include <QFile>
#include <QReadWriteLock>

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
bool readDir(const QByteArray &path, bool withHidden, bool statLinks, std::vector<Entry> &out)
{
    out.clear();
    DIR *d = ::opendir(path.constData());
    if (!d)
        return false;
    const int fd = ::dirfd(d);
    int statErr = 0;
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(d);
        if (!e) {
            const int err = errno ? errno : statErr;
            ::closedir(d);
            errno = err;
            return err == 0;
        }
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (!withHidden && isHiddenName(n))
            continue;
        Kind kind;
        switch (e->d_type) {
        case DT_REG: kind = Kind::File; break;
        case DT_DIR: kind = Kind::Dir; break;
        case DT_LNK: kind = Kind::Link; break;
        case DT_UNKNOWN: {
            struct stat st;
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Vanished meanwhile: simply gone. Any other error leaves
                // the entry out but fails the listing, so a copy is never
                // called whole without it.
                if (errno != ENOENT)
                    statErr = errno;
                continue;
            }
            kind = kindOfMode(st.st_mode);
            break;
        }
        default: kind = Kind::Special; break;
        }
        bool linkToFile = false;
        if (kind == Kind::Link && statLinks) {
            struct stat st;
            linkToFile = ::fstatat(fd, n, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        out.push_back({QByteArray(n), kind, linkToFile});
    }
}

inline QByteArray joinBytes(const QByteArray &dir, const QByteArray &name)
{
    QByteArray p;
    p.reserve(dir.size() + 1 + name.size());
    p.append(dir).append('/').append(name);
    return p;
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
        const QByteArray child = joinBytes(path, e.name);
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
        const QByteArray child = joinBytes(path, e.name);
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

bool copyRegularFile(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool &created)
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
    struct stat stIn, stOut;
    if (ok && (::fstat(in, &stIn) != 0 || ::fstat(out, &stOut) != 0 || stIn.st_size != stOut.st_size))
        ok = false;
    ::close(in);
    if (::close(out) != 0) // late write errors (NFS, quota) show up here
        ok = false;
    if (ok)
        keepAttributes(dst, st, false);
    return ok;
}

bool copyLink(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool &created)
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
    return true;
}

// Copies one entry with everything below it: hidden entries too, links as
// links, owner, modes and times kept (a folder's after its content, since
// filling it changes its time). Special files cannot be carried and fail
// the copy. created tells whether dst itself was made, so the caller
// removes only what it made.
bool copyWhole(const QByteArray &src, const QByteArray &dst, const struct stat &st, bool &created)
{
    switch (kindOfMode(st.st_mode)) {
    case Kind::File: return copyRegularFile(src, dst, st, created);
    case Kind::Link: return copyLink(src, dst, st, created);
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
        const QByteArray from = joinBytes(src, e.name);
        struct stat cst;
        if (::lstat(from.constData(), &cst) != 0)
            return false;
        bool childCreated = false;
        if (!copyWhole(from, joinBytes(dst, e.name), cst, childCreated))
            return false;
    }
    keepAttributes(dst, st, false);
    return true;
}

// Where a path really leads, following links in the part that exists; the
// missing tail is kept as written.
QString realLocation(const QString &path)
{
    QString head = absoluteCleanPath(path);
    QString tail;
    for (;;) {
        if (char *r = ::realpath(enc(head).constData(), nullptr)) {
            QString real = dec(r);
            ::free(r);
            if (tail.isEmpty())
                return real;
            return real.endsWith(QLatin1Char('/')) ? real + tail : real + QLatin1Char('/') + tail;
        }
        const int i = head.lastIndexOf(QLatin1Char('/'));
        if (i < 0 || head == QLatin1String("/"))
            return absoluteCleanPath(path);
        const QString name = head.mid(i + 1);
        tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
        head = i == 0 ? QStringLiteral("/") : head.left(i);
    }
}

// Is dst the folder src itself or somewhere below it? src's own name is
// not resolved: moving a link never carries what it points to.
bool isInsideOrSame(const QString &src, const QString &dst)
{
    const QString absSrc = absoluteCleanPath(src);
    if (absSrc == QLatin1String("/"))
        return true;
    const int i = absSrc.lastIndexOf(QLatin1Char('/'));
    const QString srcParent = realLocation(i == 0 ? QStringLiteral("/") : absSrc.left(i));
    const QString realSrc = (srcParent.endsWith(QLatin1Char('/')) ? srcParent : srcParent + QLatin1Char('/'))
                            + absSrc.mid(i + 1);
    const QString realDst = realLocation(dst);
    return realDst == realSrc || realDst.startsWith(realSrc + QLatin1Char('/'));
}

// The device of the folder that would hold dst: its nearest existing
// ancestor.
bool deviceOfDestination(const QString &dst, dev_t &dev)
{
    QString p = absoluteCleanPath(dst);
    for (;;) {
        const int i = p.lastIndexOf(QLatin1Char('/'));
        if (i < 0)
            return false;
        p = i == 0 ? QStringLiteral("/") : p.left(i);
        struct stat st;
        if (::stat(enc(p).constData(), &st) == 0) {
            dev = st.st_dev;
            return true;
        }
        if (p == QLatin1String("/"))
            return false;
    }
}

// Copies src to the free place dst and removes the partial copy when that
// fails, so a failed copy leaves nothing behind.
bool copyToFreePlace(const QByteArray &src, const QByteArray &dst, const struct stat &st)
{
    bool created = false;
    if (copyWhole(src, dst, st, created))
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

QString lastPathName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentPath(const QString &path)
{
    const int i = path.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : path.left(i);
}

QString numberedName(const QString &base, int n)
{
    return base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')');
}

QString uniquePath(const QString &path)
{
    // lstat: a dangling link is something, and so takes the name too.
    auto taken = [](const QString &p) {
        struct stat st;
        return ::lstat(enc(p).constData(), &st) == 0;
    };
    if (!taken(path))
        return path;
    for (int n = 1;; ++n) {
        const QString candidate = numberedName(path, n);
        if (!taken(candidate))
            return candidate;
    }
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

bool removeEmptyDirs(const QString &dir, QStringList &failures, bool removeTop)
{
    const QString top = absoluteCleanPath(dir);

    // Every folder of the tree, breadth-first, with what the collecting
    // listing saw in it; so a folder is tested after all folders below it
    // and its own listing is not read a second time.
    struct Folder {
        QString path;
        int parent;
        bool hasFiles; // files or links listed
        int subCount;
        int subsRemoved;
    };
    std::vector<Folder> folders;
    folders.push_back({top, -1, false, 0, 0});
    std::vector<Entry> entries;
    for (size_t i = 0; i < folders.size(); ++i) {
        const QString path = folders[i].path;
        readDir(enc(path), false, false, entries);
        for (const Entry &e : entries) {
            if (e.kind == Kind::Dir) {
                folders.push_back({path + QDir::separator() + dec(e.name.constData()), int(i), false, 0, 0});
                ++folders[i].subCount;
            } else if (e.kind != Kind::Special) {
                folders[i].hasFiles = true;
            }
        }
    }

    bool ok = true;
    // Removes a folder that looked empty. A folder that gained content
    // meanwhile is left without a message, like any non-empty one.
    auto removeIfEmpty = [&](const Folder &f, const QString &shownPath) {
        if (f.hasFiles || f.subsRemoved != f.subCount)
            return false;
        const QByteArray p = enc(f.path);
        if (::rmdir(p.constData()) == 0)
            return true;
        if ((errno == ENOTEMPTY || errno == EEXIST) && listsAnything(p))
            return false;
        failures.append(QLatin1String(FAILED_REMOVE_DIR) + shownPath);
        ok = false;
        return false;
    };
    for (size_t i = folders.size() - 1; i >= 1; --i) {
        const Folder &f = folders[i];
        if (removeIfEmpty(f, QDir::toNativeSeparators(QDir::cleanPath(f.path))))
            ++folders[size_t(f.parent)].subsRemoved;
    }
    if (removeTop)
        removeIfEmpty(folders[0], top);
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
    if (isInsideOrSame(src, dst))
        return false;
    return copyToFreePlace(s, enc(dst), st);
}

bool moveDir(const QString &src, const QString &dst)
{
    if (src.isEmpty() || dst.isEmpty())
        return false;
    const QByteArray s = enc(src);
    const QByteArray d = enc(dst);
    struct stat st;
    if (::lstat(s.constData(), &st) != 0)
        return false;
    if (isInsideOrSame(src, dst))
        return false;

    dev_t dstDev;
    const bool sameDrive = src.at(0) == dst.at(0) && deviceOfDestination(dst, dstDev) && dstDev == st.st_dev;
    if (sameDrive) {
        if (renameNoReplace(s, d))
            return true;
        // Two mounts of one file system (bind mounts) share the device but
        // still cannot rename between them; anything else is final.
        if (errno != EXDEV)
            return false;
    }

    // Another file system: the copy must be whole before the source goes.
    if (!copyToFreePlace(s, d, st))
        return false;
    return removeWhole(s, false);
}

bool moveDirUnique(const QString &src, QString &dst)
{
    dst = uniquePath(dst);
    return moveDir(src, dst);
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
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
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
