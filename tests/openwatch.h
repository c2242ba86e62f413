#ifndef FOLVANE_OPENWATCH_H
#define FOLVANE_OPENWATCH_H

// Which files below a folder are opened (by this process or any other),
// seen by inotify: proves that a run did or did not read a picture.

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

// Every file below root that a process opened while the watches were up.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &root)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList dirs{root};
        while (it.hasNext())
            dirs << it.next();
        for (const QString &d : dirs)
            watches.insert(inotify_add_watch(fd, QFile::encodeName(d).constData(), IN_OPEN), d);
    }
    ~OpenWatch() { ::close(fd); }
    bool isValid() const { return fd >= 0 && !watches.contains(-1); }
    // Files (not folders) opened so far.
    QStringList openedFiles()
    {
        QStringList out;
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
                if (e->len > 0 && !(e->mask & IN_ISDIR))
                    out << watches.value(e->wd) + "/" + QFile::decodeName(e->name);
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int fd = -1;
    QHash<int, QString> watches;
};

#endif
