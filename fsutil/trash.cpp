#include "fsutil/trash.h"

#include "fsutil/fsutil.h"
#include "fsutil/fsutil_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct Place
{
    quint64 mount = 0; // mount id, 0 where the system does not tell
    quint64 dev = 0;
};

bool placeOf(const QByteArray &path, Place &place)
{
    struct statx stx;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &stx) != 0)
        return false;
    place.mount = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
    place.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    return true;
}

// Two places on one mount: a rename between them works. Two mounts of one
// file system share the device but not the mount.
bool sameMount(const Place &a, const Place &b)
{
    if (a.dev != b.dev)
        return false;
    return a.mount == 0 || b.mount == 0 || a.mount == b.mount;
}

// A folder of the trash: made with mode 0700 if missing; it must be a real
// folder (not a link) owned by us.
bool ownFolder(const QByteArray &path, int &error)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = EPERM;
        return false;
    }
    return true;
}

// The folder and every missing one above it, made with mode 0700.
bool makePath(const QByteArray &path, int &error)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        error = ENOTDIR;
        return false;
    }
    if (path != "/" && !makePath(parentPath(path), error))
        return false;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    return true;
}

// Is the home trash on the mount at place? Else top gets the highest
// folder above folder (links resolved) still on that mount.
bool homeTrashHolds(const QByteArray &folder, const Place &place, QByteArray &top)
{
    QByteArray existing = homeTrashDir();
    Place homePlace;
    while (!placeOf(existing, homePlace) && existing != "/" && !existing.isEmpty())
        existing = parentPath(existing);
    if (sameMount(place, homePlace))
        return true;
    top = folder;
    while (top != "/") {
        const QByteArray up = parentPath(top);
        Place upPlace;
        if (!placeOf(up, upPlace) || !sameMount(place, upPlace))
            break;
        top = up;
    }
    return false;
}

// A shared ".Trash" made by the administrator counts only as a real folder
// with the sticky bit, so that no other user can take our part of it.
bool isSharedTrash(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

QByteArray uidText() { return QByteArray::number(::geteuid()); }

// The trash for a file in folder (links resolved) on place, made where
// missing; relativeTo is the mount's top for a trash there (info paths are
// then relative to it), empty for the home trash.
bool findTrash(const QByteArray &folder, const Place &place, QByteArray &trash, QByteArray &relativeTo,
               int &error, QString &reason)
{
    QByteArray top;
    if (homeTrashHolds(folder, place, top)) {
        const QByteArray home = homeTrashDir();
        if (!makePath(parentPath(home), error) || !ownFolder(home, error)) {
            reason = QCoreApplication::translate("Trash", "The trash folder %1 cannot be used: %2")
                         .arg(QFile::decodeName(home), systemErrorText(error));
            return false;
        }
        trash = home;
        relativeTo.clear();
        return true;
    }
    const QByteArray shared = joinPath(top, ".Trash");
    if (isSharedTrash(shared)) {
        int err = 0;
        const QByteArray mine = joinPath(shared, uidText());
        if (ownFolder(mine, err)) {
            trash = mine;
            relativeTo = top;
            return true;
        }
    }
    const QByteArray own = joinPath(top, ".Trash-" + uidText());
    if (!ownFolder(own, error)) {
        reason = QCoreApplication::translate("Trash", "The trash folder %1 cannot be used: %2").arg(QFile::decodeName(own), systemErrorText(error));
        return false;
    }
    trash = own;
    relativeTo = top;
    return true;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

bool taken(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

QByteArray homeTrashDir()
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith('/'))
        data = QFile::encodeName(QDir::homePath()) + "/.local/share";
    while (data.size() > 1 && data.endsWith('/'))
        data.chop(1);
    return data + "/Trash";
}

TrashResult moveToTrash(const QByteArray &path)
{
    TrashResult r;
    auto fail = [&r](int err, const QString &why = QString()) {
        r.error = err;
        r.reason = why.isEmpty() ? systemErrorText(err) : why;
        return r;
    };
    // Bytes throughout: a name need not be valid text. The folder is
    // cleaned by realpath below.
    QByteArray abs = path;
    if (!abs.startsWith('/')) {
        char *cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return fail(errno);
        abs = joinPath(QByteArray(cwd), abs);
        std::free(cwd);
    }
    while (abs.size() > 1 && abs.endsWith('/'))
        abs.chop(1);
    const QByteArray name = lastPathName(abs);
    if (!isValidFolderName(name))
        return fail(EINVAL);
    if (!taken(abs))
        return fail(errno);
    char *real = ::realpath(parentPath(abs).constData(), nullptr);
    if (!real)
        return fail(errno);
    const QByteArray folder(real);
    std::free(real);
    const QByteArray original = joinPath(folder, name);
    Place place;
    if (!placeOf(folder, place))
        return fail(errno);

    QByteArray trash, top;
    int error = 0;
    QString reason;
    if (!findTrash(folder, place, trash, top, error, reason))
        return fail(error, reason);
    const QByteArray filesDir = trash + "/files";
    const QByteArray infoDir = trash + "/info";
    if (!ownFolder(filesDir, error) || !ownFolder(infoDir, error))
        return fail(error, QCoreApplication::translate("Trash", "The trash folder %1 cannot be used: %2")
                               .arg(QFile::decodeName(trash), systemErrorText(error)));

    // Paths in a mount's own trash are relative to its top, so the trash
    // stays right wherever the volume is mounted next time.
    QByteArray shownPath = original;
    if (!top.isEmpty())
        shownPath = top == "/" ? original.mid(1) : original.mid(top.size() + 1);
    const QByteArray info = "[Trash Info]\nPath=" + shownPath.toPercentEncoding("/") + "\nDeletionDate="
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1()
                            + '\n';

    // Each name is tried in turn: the info file reserves it, made only where
    // nothing is, and the file follows it by a rename that takes no name.
    bool failed = false;
    QByteArray infoPath, filePath;
    firstFreeName(
        name,
        [&](const QByteArray &trashName) {
            infoPath = infoDir + '/' + trashName + ".trashinfo";
            filePath = filesDir + '/' + trashName;
            const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    return true;
                failed = true;
                fail(errno, QCoreApplication::translate("Trash", "The trash folder %1 cannot be used: %2")
                                .arg(QFile::decodeName(trash), systemErrorText(errno)));
                return false;
            }
            const bool written = writeAll(fd, info);
            const int writeError = errno;
            if (::close(fd) != 0 || !written) {
                const int err = written ? errno : writeError;
                ::unlink(infoPath.constData());
                failed = true;
                fail(err, QCoreApplication::translate("Trash", "The trash folder %1 cannot be used: %2")
                              .arg(QFile::decodeName(trash), systemErrorText(err)));
                return false;
            }
            if (taken(filePath)) { // a file left in the trash without its info
                ::unlink(infoPath.constData());
                return true;
            }
            if (!renameNoReplace(abs, filePath)) {
                const int err = errno;
                ::unlink(infoPath.constData());
                if (err == EEXIST)
                    return true;
                failed = true;
                fail(err);
                return false;
            }
            return false;
        },
        0, nullptr, Numbering::BeforeSuffix);
    if (failed)
        return r;
    r.ok = true;
    r.trashed.originalPath = original;
    r.trashed.filePath = filePath;
    r.trashed.infoPath = infoPath;
    return r;
}

RestoreResult restoreFromTrash(const TrashedFile &trashed)
{
    RestoreResult r;
    if (!taken(trashed.filePath)) {
        r.error = errno;
        r.reason = QCoreApplication::translate("Trash", "No longer in the trash: %1").arg(QFile::decodeName(trashed.filePath));
        return r;
    }
    const QByteArray folder = parentPath(trashed.originalPath);
    int error = 0;
    const QByteArray to = firstFreeName(
        trashed.originalPath,
        [&](const QByteArray &candidate) {
            if (renameNoReplace(trashed.filePath, candidate)) {
                error = 0;
                return false;
            }
            error = errno;
            return error == EEXIST;
        },
        0, nullptr, Numbering::BeforeSuffix);
    if (error != 0) {
        r.error = error;
        r.reason = r.error == ENOENT && !taken(folder)
                       ? QCoreApplication::translate("Trash", "The folder %1 no longer exists").arg(QFile::decodeName(folder))
                       : systemErrorText(r.error);
        return r;
    }
    r.ok = true;
    r.restoredTo = to;
    ::unlink(trashed.infoPath.constData());
    return r;
}

QList<TrashedFile> findTrashed(const QByteArray &originalPath)
{
    QList<TrashedFile> found;
    if (!originalPath.startsWith('/'))
        return found;
    // The folder may be gone since: its nearest existing folder tells the
    // mount.
    QByteArray existing = parentPath(originalPath);
    Place place;
    while (!placeOf(existing, place)) {
        if (existing == "/")
            return found;
        existing = parentPath(existing);
    }
    char *real = ::realpath(existing.constData(), nullptr);
    if (!real)
        return found;
    const QByteArray folder(real);
    std::free(real);
    QByteArray top;
    QList<QPair<QByteArray, QByteArray>> trashes; // (trash, top its paths are relative to)
    if (homeTrashHolds(folder, place, top)) {
        trashes.append({homeTrashDir(), QByteArray()});
    } else {
        trashes.append({joinPath(top, ".Trash/" + uidText()), top});
        trashes.append({joinPath(top, ".Trash-" + uidText()), top});
    }
    for (const auto &[trash, relativeTo] : trashes) {
        std::vector<StatEntry> entries;
        if (!listFolderEntries(trash + "/info", true, entries))
            continue;
        for (const StatEntry &e : entries) {
            if (e.kind != StatEntry::File || !e.name.endsWith(".trashinfo"))
                continue;
            const QByteArray infoPath = trash + "/info/" + e.name;
            QFile f;
            const int fd = ::open(infoPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            QByteArray path;
            for (const QByteArray &line : f.read(64 << 10).split('\n')) {
                if (line.startsWith("Path=")) {
                    path = QByteArray::fromPercentEncoding(line.mid(5).trimmed());
                    break;
                }
            }
            if (path.isEmpty())
                continue;
            if (!path.startsWith('/'))
                path = joinPath(relativeTo, path);
            const QByteArray filePath = trash + "/files/" + e.name.chopped(10);
            if (path == originalPath && taken(filePath))
                found.append({originalPath, filePath, infoPath});
        }
    }
    return found;
}
