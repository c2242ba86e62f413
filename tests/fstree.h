#ifndef FOLVANE_FSTREE_H
#define FOLVANE_FSTREE_H

// Real trees for the move, journal and undo tests: writing files, a
// manifest of a whole tree, and file systems mounted for one test.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <dirent.h>
#include <sys/stat.h>

namespace fstree {

inline QByteArray enc(const QString &p) { return QFile::encodeName(p); }

inline bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}
inline bool exists(const QString &path) { return exists(enc(path)); }

inline bool put(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline QByteArray content(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every folder and file below dir (hidden ones too), files with a checksum
// of their content: equal manifests mean nothing was lost or changed.
inline QStringList manifest(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString line = path.mid(dir.size() + 1);
        if (info.isDir() && !info.isSymLink()) {
            line += QLatin1Char('/');
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line += QLatin1Char(' ')
                    + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
        }
        out << line;
    }
    out.sort();
    return out;
}

// Creates every entry below root: a name ending in '/' is a folder, any
// other a file holding its own name (folders of one name are other
// folders, not copies already at their destination); missing parents are
// made.
inline void makeEntries(const QString &root, const QStringList &entries)
{
    for (const QString &e : entries) {
        const QString path = root + "/" + e;
        if (e.endsWith('/')) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(e.toUtf8());
        }
    }
}

// Folders on native path bytes (names need not be valid UTF-8), parents
// first, as ::mkdir makes them.
inline bool makeDirs(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !exists(path.left(slash)) && !makeDirs(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), 0755) == 0 || errno == EEXIST;
}

// The names directly in a folder as the disk has them, sorted.
inline QList<QByteArray> namesIn(const QByteArray &dir)
{
    QList<QByteArray> names;
    if (DIR *d = ::opendir(dir.constData())) {
        while (const dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a tree whose names QDir cannot spell (not valid UTF-8) when the
// test ends, before its QTemporaryDir tries.
struct RemoveAtEnd
{
    QString path;
    ~RemoveAtEnd() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), path}); }
};

// A file system mounted for one test, unmounted when it ends.
class Mount
{
public:
    bool tmpfs(const QString &dir, const QByteArray &size, bool readOnly = false)
    {
        QDir().mkpath(dir);
        const QByteArray target = enc(dir);
        const QByteArray data = "size=" + size;
        if (::mount("tmpfs", target.constData(), "tmpfs", readOnly ? MS_RDONLY : 0, data.constData()) != 0) {
            error = QStringLiteral("cannot mount a tmpfs at %1 (%2); needs root in a system that allows mounts")
                        .arg(dir, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        path = target;
        return true;
    }
    ~Mount()
    {
        if (!path.isEmpty() && ::umount2(path.constData(), 0) != 0)
            ::umount2(path.constData(), MNT_DETACH);
    }
    QString error;

private:
    QByteArray path;
};

} // namespace fstree

#endif
