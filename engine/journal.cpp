#include "engine/journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

QString trJ(const char *text) { return QCoreApplication::translate("Journal", text); }

const char *const OP_NAMES[] = {"move", "rename", "mkdir", "rmdir", "merge"};
const char *const KIND_NAMES[] = {"move", "rename", "delete-empty", "undo"};

QByteArray nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
}

bool isValidUtf8(const QByteArray &b)
{
    for (char c : b)
        if (uchar(c) >= 0x80)
            return QString::fromUtf8(b).toUtf8() == b;
    return true;
}

// A number in decimal, without a temporary text: a run writes three per
// folder.
template <typename N>
QByteArray &appendNumber(QByteArray &out, N n)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    return out.append(buf, r.ptr - buf);
}

void appendText(QByteArray &out, const QByteArray &text)
{
    out.append('"');
    // Runs of plain characters in one go: paths rarely need escaping.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '"' && c != '\\' && uchar(c) >= 0x20)
            continue;
        out.append(text.constData() + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00").append(hex[(uchar(c) >> 4) & 0xf]).append(hex[uchar(c) & 0xf]);
        }
    }
    out.append(text.constData() + plain, text.size() - plain);
    out.append('"');
}

// ,"key":"text" and, when the text form would lose the bytes,
// ,"key64":"base64".
void appendPath(QByteArray &out, const char *key, const QByteArray &path)
{
    out.append(",\"").append(key).append("\":");
    if (isValidUtf8(path)) {
        appendText(out, path);
        return;
    }
    appendText(out, QString::fromUtf8(path).toUtf8());
    out.append(",\"").append(key).append("64\":\"").append(path.toBase64()).append('"');
}

QByteArray pathOf(const QJsonObject &o, const char *key)
{
    const QString k = QLatin1String(key);
    const auto b64 = o.constFind(k + QLatin1String("64"));
    if (b64 != o.constEnd())
        return QByteArray::fromBase64(b64->toString().toLatin1());
    return o.value(k).toString().toUtf8();
}

bool makeDirs(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    const int i = path.lastIndexOf('/');
    if (i > 0 && !makeDirs(path.left(i)))
        return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

bool fsyncPath(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool appendLine(const QString &file, const QByteArray &line)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

QString runFile(const QString &dir, const QString &id)
{
    return dir + QLatin1Char('/') + id + QLatin1String(".jsonl");
}

struct Parsed {
    Journal::Run run;
    QList<Journal::Change> changes;
    bool valid = false;
    bool ended = false;
    bool partly = false;
};

Parsed parseRun(const QString &dir, const QString &id)
{
    Parsed p;
    p.run.id = id;
    QFile f(runFile(dir, id));
    if (!f.open(QIODevice::ReadOnly))
        return p;
    QHash<int, int> at; // change index -> position in p.changes
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        // A line torn by a kill was never flushed, so its change was never
        // made: skipping it is right.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        if (o.contains(QLatin1String("folvane"))) {
            const QString kind = o.value(QLatin1String("kind")).toString();
            for (int k = 0; k < 4; ++k)
                if (kind == QLatin1String(KIND_NAMES[k]))
                    p.run.kind = Journal::RunKind(k);
            p.run.started = QDateTime::fromString(o.value(QLatin1String("start")).toString(), Qt::ISODateWithMs);
            p.run.undoOf = o.value(QLatin1String("of")).toString();
            p.valid = true;
        } else if (o.contains(QLatin1String("c"))) {
            Journal::Change c;
            c.index = o.value(QLatin1String("c")).toInt();
            const QString op = o.value(QLatin1String("op")).toString();
            for (int k = 0; k < 5; ++k)
                if (op == QLatin1String(OP_NAMES[k]))
                    c.kind = Journal::ChangeKind(k);
            c.from = pathOf(o, "from");
            c.to = pathOf(o, "to");
            c.dev = quint64(o.value(QLatin1String("dev")).toDouble());
            c.ino = quint64(o.value(QLatin1String("ino")).toDouble());
            c.mode = uint(o.value(QLatin1String("mode")).toInt());
            c.of = o.value(QLatin1String("of")).toInt(-1);
            at.insert(c.index, int(p.changes.size()));
            p.changes << c;
        } else if (o.contains(QLatin1String("end"))) {
            p.ended = true;
        } else if (o.contains(QLatin1String("undone"))) {
            p.run.undoneBy = o.value(QLatin1String("undone")).toString();
            p.partly = o.value(QLatin1String("partly")).toBool();
        } else {
            for (const char *mark : {"done", "failed", "incomplete", "copying"}) {
                const auto v = o.constFind(QLatin1String(mark));
                if (v == o.constEnd())
                    continue;
                const auto pos = at.constFind(v->toInt());
                if (pos == at.constEnd())
                    break;
                Journal::Change &c = p.changes[*pos];
                const QByteArray where = o.contains(QLatin1String("at")) ? pathOf(o, "at") : c.to;
                const QString m = QLatin1String(mark);
                if (m == QLatin1String("copying")) {
                    c.copying = true;
                    c.actual = where;
                } else if (m == QLatin1String("failed")) {
                    c.state = Journal::Failed;
                    c.reason = o.value(QLatin1String("why")).toString();
                } else {
                    c.state = m == QLatin1String("done") ? Journal::Done : Journal::Incomplete;
                    c.actual = where;
                    c.reason = o.value(QLatin1String("why")).toString();
                }
                break;
            }
        }
    }
    p.run.changes = int(p.changes.size());
    return p;
}

bool isLocked(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

QStringList runIds(const QString &dir)
{
    QStringList ids = QDir(dir).entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    for (QString &id : ids)
        id.chop(6);
    return ids;
}

Journal::RunState stateOf(const QString &dir, const Parsed &p)
{
    if (!p.run.undoneBy.isEmpty())
        return p.partly ? Journal::PartlyUndone : Journal::Undone;
    if (p.ended)
        return Journal::Finished;
    return isLocked(runFile(dir, p.run.id)) ? Journal::Running : Journal::Interrupted;
}

bool sameEntry(const QByteArray &path, const Journal::Change &c)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && quint64(st.st_dev) == c.dev && quint64(st.st_ino) == c.ino;
}

// A change written down without a mark: made or not? Renames keep the
// inode, so the folder is looked for at the wanted destination and its
// numbered names; folders made or removed are simply looked at.
void resolveOnDisk(Journal::Change &c)
{
    if (c.state != Journal::Pending)
        return;
    struct stat st;
    switch (c.kind) {
    case Journal::Moved:
    case Journal::Renamed: {
        if (c.ino == 0 || c.copying || sameEntry(c.from, c))
            return;
        int misses = 0;
        for (int n = 0; misses < 3; ++n) {
            const QByteArray candidate = n == 0 ? c.to : c.to + '(' + QByteArray::number(n) + ')';
            if (::lstat(candidate.constData(), &st) != 0) {
                ++misses;
                continue;
            }
            misses = 0;
            if (quint64(st.st_dev) == c.dev && quint64(st.st_ino) == c.ino) {
                c.state = Journal::Done;
                c.actual = candidate;
                return;
            }
        }
        return;
    }
    case Journal::Created:
        if (::lstat(c.from.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            c.state = Journal::Done;
        return;
    case Journal::DeletedEmpty:
        if (::lstat(c.from.constData(), &st) != 0 && errno == ENOENT)
            c.state = Journal::Done;
        return;
    case Journal::Merged:
        return; // merging again is harmless: it goes on where it stopped
    }
}

} // namespace

QString journalDir()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String("/.local/state");
    return base + QLatin1String("/folvane/journal");
}

namespace {

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// File systems whose listings give each entry's inode number as stat()
// does (no subvolumes, no inode numbers made up for the listing).
bool listsTrueInodes(int dirFd)
{
    struct statfs sf;
    if (::fstatfs(dirFd, &sf) != 0)
        return false;
    switch (quint64(sf.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x01021994: // tmpfs
        return true;
    default:
        return false;
    }
}

} // namespace

// Finds the device and inode of the folders a run writes down. That costs
// a system call per folder, about as much as moving it. A run's folders
// share a few parents, so each parent is opened once and its folders
// looked up relative to it, and a parent that folders of the run come from
// is listed once: its listing holds their inode numbers. A small parent is
// listed at once, a large one only when several of its folders are asked
// for, so that one folder out of thousands does not cost a whole listing.
class Journal::EntryIds
{
public:
    EntryIds() = default;
    EntryIds(const EntryIds &) = delete;
    EntryIds &operator=(const EntryIds &) = delete;
    ~EntryIds() { clear(); }

    // Fills c's dev and ino (and mode when needMode) from the entry at path.
    bool identify(const QByteArray &path, bool needMode, Change &c)
    {
        struct stat st;
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0 || slash == path.size() - 1) {
            if (::lstat(path.constData(), &st) != 0)
                return false;
        } else {
            const QByteArray parentPath = QByteArray::fromRawData(path.constData(), slash);
            auto it = parents.find(parentPath);
            if (it == parents.end()) {
                // A few hundred open folders at most; a run over more
                // parents than that starts again.
                if (parents.size() >= 256)
                    clear();
                const QByteArray owned(path.constData(), slash);
                it = parents.insert(owned, Parent());
                open(it.value(), owned);
            }
            Parent &parent = it.value();
            const char *name = path.constData() + slash + 1;
            if (!needMode && parent.listAfter > 0 && ++parent.asked >= parent.listAfter) {
                parent.listAfter = 0;
                list(parent);
            }
            if (parent.listed && !needMode) {
                if (const quint64 ino = parent.folders.find(name, size_t(path.size() - slash - 1))) {
                    c.dev = parent.dev;
                    c.ino = ino;
                    return true;
                }
            }
            if (parent.fd < 0 ? ::lstat(path.constData(), &st) != 0
                              : ::fstatat(parent.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
        }
        c.dev = st.st_dev;
        c.ino = st.st_ino;
        c.mode = st.st_mode & 07777;
        return true;
    }

    void clear()
    {
        for (const Parent &parent : std::as_const(parents)) {
            if (parent.fd >= 0)
                ::close(parent.fd);
        }
        parents.clear();
    }

private:
    // Listed folder names and their inode numbers: an open-addressed
    // table over one block of names, made once per listing and looked up
    // once per folder of the run. Small, so that the tables of a run's
    // parents stay in the processor's cache.
    class Names
    {
    public:
        // Names are added to block, each ending in a 0, then build() makes
        // the table.
        QByteArray block;
        struct Entry {
            quint32 at;
            quint64 ino;
        };
        std::vector<Entry> entries;

        void build()
        {
            size_t size = 16;
            while (2 * size < 3 * entries.size())
                size *= 2;
            table.assign(size, Slot());
            for (const Entry &e : entries) {
                const char *name = block.constData() + e.at;
                const quint32 h = hash(name, std::strlen(name));
                size_t i = h & (size - 1);
                while (table[i].ino)
                    i = (i + 1) & (size - 1);
                table[i] = {h, e.at, e.ino};
            }
            entries = {};
        }
        // The inode number, or 0 when the name was not listed.
        quint64 find(const char *name, size_t size) const
        {
            if (table.empty())
                return 0;
            const quint32 h = hash(name, size);
            const size_t mask = table.size() - 1;
            for (size_t i = h & mask; table[i].ino; i = (i + 1) & mask) {
                const Slot &s = table[i];
                if (s.hash == h && s.at + size < size_t(block.size()) && block.at(s.at + size) == '\0'
                    && std::memcmp(block.constData() + s.at, name, size) == 0)
                    return s.ino;
            }
            return 0;
        }

    private:
        struct Slot {
            quint32 hash = 0, at = 0;
            quint64 ino = 0; // 0: a free slot (no listed entry has inode 0)
        };
        // FNV-1a: names are short, and the table lives for one run.
        static quint32 hash(const char *p, size_t n)
        {
            quint32 h = 2166136261u;
            for (size_t i = 0; i < n; ++i)
                h = (h ^ uchar(p[i])) * 16777619u;
            return h;
        }

        std::vector<Slot> table;
    };

    struct Parent {
        int fd = -1;       // open for reading, or O_PATH when it cannot be read; -1 when not open
        bool readable = false;
        int asked = 0;     // folders of the run looked up in it so far
        int listAfter = 0; // list it when this many were asked for; 0: never (again)
        bool listed = false;
        quint64 dev = 0;
        qsizetype subfolders = -1; // from its link count; -1 when not known
        Names folders;
    };

    // A parent of up to this many folders is listed at the first of them:
    // a plan nearly always moves most of a folder's subfolders, and such a
    // listing costs what a few dozen lookups one by one would.
    static constexpr qsizetype LIST_AT_ONCE = 256;
    static constexpr int LIST_AFTER = 4;

    static void open(Parent &parent, const QByteArray &path)
    {
        parent.fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        parent.readable = parent.fd >= 0;
        if (!parent.readable)
            parent.fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (parent.fd < 0 || ::fstat(parent.fd, &st) != 0)
            return;
        parent.dev = quint64(st.st_dev);
        // A folder's link count is 2 and one per subfolder on the file
        // systems that are listed (1 when there are too many to count).
        if (st.st_nlink >= 2)
            parent.subfolders = qsizetype(st.st_nlink - 2);
        if (parent.readable)
            parent.listAfter = parent.subfolders >= 0 && parent.subfolders <= LIST_AT_ONCE ? 1 : LIST_AFTER;
    }

    // Whether the listings of the file system on dev give each entry's
    // inode number as stat() does; asked once per file system.
    bool listsTrueInodes(const Parent &parent)
    {
        auto it = trueInodes.constFind(parent.dev);
        if (it == trueInodes.constEnd())
            it = trueInodes.insert(parent.dev, ::listsTrueInodes(parent.fd));
        return it.value();
    }

    // Only where a listing's inode numbers are those stat() gives; folders
    // only (a link is recorded as itself, by lstat). A folder that is a
    // mount point would get the number of the folder beneath it, but a
    // mount point is never moved (the kernel refuses).
    void list(Parent &parent)
    {
        if (parent.fd < 0 || !parent.readable || !listsTrueInodes(parent))
            return;
        // Read straight from the open folder: no second open, no stream.
        if (buffer.empty())
            buffer.resize(32 << 10);
        Names &names = parent.folders;
        if (parent.subfolders > 0)
            names.entries.reserve(size_t(std::min<qsizetype>(parent.subfolders, 1 << 16)));
        // The link count says how many folders there are: once they are all
        // seen, the rest can only be files, and need not be read.
        for (qsizetype seen = 0; parent.subfolders < 0 || seen < parent.subfolders;) {
            const ssize_t n = ::getdents64(parent.fd, buffer.data(), buffer.size());
            if (n < 0) {
                parent.folders = Names();
                return;
            }
            if (n == 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *ent = reinterpret_cast<const struct dirent64 *>(buffer.data() + at);
                at += ent->d_reclen;
                if (ent->d_type != DT_DIR || ent->d_ino == 0 || isDotOrDotDot(ent->d_name))
                    continue;
                ++seen;
                names.entries.push_back({quint32(names.block.size()), quint64(ent->d_ino)});
                names.block.append(ent->d_name, qsizetype(std::strlen(ent->d_name)) + 1);
            }
        }
        names.build();
        parent.listed = true;
    }

    QHash<quint64, bool> trueInodes; // device -> listsTrueInodes
    std::vector<char> buffer;        // for listings
    QHash<QByteArray, Parent> parents;
};

namespace {

bool writeAllTo(int fd, const QByteArray &data)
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

} // namespace

// A batch of ten thousand intents is over a megabyte. Written and flushed
// only at sync(), the run would wait for all of it there; written and
// flushed on a second thread while the batch is still being made, most of
// it is on the disk by then, and sync() finds little left. sync() still
// flushes before any change is made.
class Journal::Flusher
{
public:
    explicit Flusher(int fd) : fd(fd), thread([this] { loop(); }) {}
    ~Flusher() { join(); }
    // Writes what was handed over, waits for a flush under way and ends
    // the thread; the first error of its writes and flushes, or 0. A flush
    // that failed here is not reported again to the same open file: it must
    // not be lost.
    int join()
    {
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            wake.notify_one();
            thread.join();
        }
        return failed;
    }
    // Lines to write after those handed over before; gives back an empty
    // buffer (one written already, when there is one) to go on with.
    QByteArray hand(QByteArray &&lines)
    {
        QByteArray next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(lines));
            next = std::move(spare);
        }
        wake.notify_one();
        return next;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !queue.empty() || stop; });
            if (queue.empty())
                return; // stopped, and everything written
            QByteArray lines = std::move(queue.front());
            queue.pop_front();
            // Flushed once the queue is empty; the caller's own flush
            // follows a stop.
            const bool flush = queue.empty() && !stop;
            lock.unlock();
            if (!failed && !writeAllTo(fd, lines))
                failed = errno;
            if (!failed && flush && ::fdatasync(fd) != 0)
                failed = errno;
            lines.resize(0);
            lock.lock();
            if (spare.isNull())
                spare = std::move(lines);
        }
    }

    const int fd;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QByteArray> queue;
    QByteArray spare;
    bool stop = false;
    int failed = 0; // written by the thread, read after join()
    std::thread thread; // last: it starts with the members above made
};

Journal::Journal(const QString &dir) : dirPath(dir) {}

Journal::~Journal()
{
    if (fd >= 0)
        finish();
}

bool Journal::begin(RunKind kind, const QString &undoOf)
{
    if (fd >= 0)
        finish();
    error.clear();
    pending.clear();
    pending.reserve(FLUSH_AT + (4 << 10));
    writeError = 0;
    unsynced = false;
    intentsWritten = false;
    written.clear();
    paths.clear();
    next = 0;
    const QByteArray dir = QFile::encodeName(dirPath);
    auto fail = [this](int err) {
        error = trJ("The journal cannot be written in %1: %2").arg(dirPath, systemErrorText(err));
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        return false;
    };
    if (!makeDirs(dir))
        return fail(errno);
    for (int attempt = 0; fd < 0; ++attempt) {
        id = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QLatin1Char('-')
             + QString::number(::getpid()) + (attempt ? QLatin1Char('-') + QString::number(attempt) : QString());
        fd = ::open(QFile::encodeName(runFile(dirPath, id)).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            return fail(errno);
    }
    ::flock(fd, LOCK_EX | LOCK_NB); // tells readers that this run is alive
    QByteArray header = "{\"folvane\":1,\"kind\":\"";
    header.append(KIND_NAMES[kind]).append("\",\"start\":\"").append(nowText()).append("\",\"pid\":");
    header.append(QByteArray::number(::getpid()));
    if (!undoOf.isEmpty())
        header.append(",\"of\":\"").append(undoOf.toUtf8()).append('"');
    header.append("}\n");
    // Written now, so that a full disk stops the run here; flushed with
    // the first changes (sync()), since nothing is changed before that.
    if (!writeAllTo(fd, header)) {
        const int err = errno;
        ::unlink(QFile::encodeName(runFile(dirPath, id)).constData());
        return fail(err);
    }
    unsynced = true;
    fileEntrySynced = false;
    return true;
}

namespace {

// Whether the bytes go into a JSON string as they stand: no quote, no
// backslash, no control character, nothing beyond ASCII.
bool isPlain(const QByteArray &b)
{
    for (const char c : b) {
        if (uchar(c) < 0x20 || uchar(c) >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

char *put(char *p, const char *text, size_t size)
{
    std::memcpy(p, text, size);
    return p + size;
}

template <size_t N>
char *put(char *p, const char (&literal)[N])
{
    return put(p, literal, N - 1);
}

char *put(char *p, const QByteArray &b)
{
    return put(p, b.constData(), size_t(b.size()));
}

template <typename N>
char *putNumber(char *p, N n)
{
    return std::to_chars(p, p + 24, n).ptr;
}

// A change's intent line; c has its index, kind, paths and identity.
void appendIntent(QByteArray &l, const Journal::Change &c)
{
    // The usual line (a folder moved, plain paths) is written in one go
    // into room made for it: a run writes tens of thousands of these.
    if (c.of < 0 && c.kind != Journal::DeletedEmpty && isPlain(c.from) && isPlain(c.to)) {
        const qsizetype at = l.size();
        l.resize(at + c.from.size() + c.to.size() + 128);
        char *p = l.data() + at;
        p = putNumber(put(p, "{\"c\":"), c.index);
        p = put(put(put(p, ",\"op\":\""), OP_NAMES[c.kind], std::strlen(OP_NAMES[c.kind])), "\",\"from\":\"");
        p = put(put(p, c.from), "\"");
        if (!c.to.isEmpty())
            p = put(put(put(p, ",\"to\":\""), c.to), "\"");
        if (c.ino)
            p = putNumber(put(putNumber(put(p, ",\"dev\":"), c.dev), ",\"ino\":"), c.ino);
        p = put(p, "}\n");
        l.resize(p - l.constData());
        return;
    }
    appendNumber(l.append("{\"c\":"), c.index).append(",\"op\":\"").append(OP_NAMES[c.kind]).append('"');
    appendPath(l, "from", c.from);
    if (!c.to.isEmpty())
        appendPath(l, "to", c.to);
    if (c.ino) {
        appendNumber(appendNumber(l.append(",\"dev\":"), c.dev).append(",\"ino\":"), c.ino);
        if (c.kind == Journal::DeletedEmpty)
            appendNumber(l.append(",\"mode\":"), c.mode);
    }
    if (c.of >= 0)
        appendNumber(l.append(",\"of\":"), c.of);
    l.append("}\n");
}

} // namespace

int Journal::intend(ChangeKind kind, QByteArray from, QByteArray to, int of)
{
    if (fd < 0)
        return -1;
    const qsizetype at = paths.size();
    paths.append(from).append('\0').append(to).append('\0');
    return intendAt(kind, at, int(from.size()), int(to.size()), of);
}

namespace {

// As QFile::encodeName(text), straight onto the end of out.
void appendEncodedName(QByteArray &out, const QString &text)
{
    QStringEncoder encoder(QStringEncoder::System, QStringEncoder::Flag::Stateless);
    const qsizetype at = out.size();
    out.resize(at + encoder.requiredSpace(text.size()));
    out.resize(encoder.appendToBuffer(out.data() + at, text) - out.constData());
}

} // namespace

int Journal::intend(ChangeKind kind, const QString &from, const QString &to)
{
    if (fd < 0)
        return -1;
    // Encoded once, into the block of paths, where the change's line, its
    // identity and its move take them from.
    const qsizetype at = paths.size();
    appendEncodedName(paths, from);
    const int fromSize = int(paths.size() - at);
    paths.append('\0');
    appendEncodedName(paths, to);
    const int toSize = int(paths.size() - at - fromSize - 1);
    paths.append('\0');
    return intendAt(kind, at, fromSize, toSize, -1);
}

// The change whose paths were just added to the block at at.
int Journal::intendAt(ChangeKind kind, qsizetype at, int fromSize, int toSize, int of)
{
    JournalWritten w{at, fromSize, toSize, 0, 0, quint8(kind), quint8(Pending), false};
    Change c;
    c.index = next++;
    c.kind = kind;
    c.from = fromOf(w);
    c.to = toOf(w);
    c.of = of;
    if (kind != Created) {
        if (!entryIds)
            entryIds = std::make_unique<EntryIds>();
        entryIds->identify(c.from, kind == DeletedEmpty, c);
    }
    appendIntent(pending, c);
    intentsWritten = true;
    w.dev = c.dev;
    w.ino = c.ino;
    written.append(w);
    unsynced = true;
    if (pending.size() >= FLUSH_AT)
        passOn();
    return c.index;
}

bool Journal::sync()
{
    // The folders written down are on the disk from here on; their
    // parents need not stay open.
    if (entryIds)
        entryIds->clear();
    if (fd < 0)
        return false;
    if (!unsynced && pending.isEmpty() && !writeError)
        return true;
    int flushError = 0;
    if (flusher) {
        // What failed there stops this run as a failed write here would.
        flushError = flusher->join();
        flusher.reset();
        if (flushError && !writeError)
            writeError = flushError;
    }
    intentsWritten = false;
    // The rest is written here, after what the second thread wrote and
    // before the flush.
    const bool written = writePending();
    if (!written || flushError || ::fdatasync(fd) != 0
        || (!fileEntrySynced && !fsyncPath(QFile::encodeName(dirPath)))) {
        error = trJ("The journal cannot be written in %1: %2")
                    .arg(dirPath, systemErrorText(writeError ? writeError : flushError ? flushError : errno));
        return false;
    }
    fileEntrySynced = true;
    unsynced = false;
    return true;
}

// The lines go to the file in the order they were made, a buffer at a
// time: a line in the file before its flush is harmless (a change is made
// only after sync(), and recovery looks at the disk for any change without
// a mark), and a run of ten thousand folders never holds its whole journal
// in memory.
void Journal::passOn()
{
    if (writeError || pending.isEmpty())
        return;
    // A batch of intents that fills the buffer goes on (or started) on the
    // second thread; anything while that thread runs goes there too, so
    // that the lines stay in order.
    if (!flusher && intentsWritten) {
        try {
            flusher = std::make_unique<Flusher>(fd);
        } catch (const std::system_error &) {
            // No second thread to be had: written here, as it comes.
        }
    }
    if (flusher) {
        pending = flusher->hand(std::move(pending));
        pending.reserve(FLUSH_AT + (4 << 10));
        unsynced = true;
        return;
    }
    writePending();
}

bool Journal::writePending()
{
    if (writeError)
        return false;
    if (pending.isEmpty())
        return true;
    unsynced = true;
    if (!writeAllTo(fd, pending)) {
        writeError = errno;
        return false;
    }
    pending.resize(0); // keeps the buffer
    return true;
}

int Journal::record(ChangeKind kind, const QString &from, const QString &to)
{
    const int c = intend(kind, from, to);
    return c >= 0 && sync() ? c : -1;
}

void Journal::appendMark(QByteArrayView line)
{
    // Marks may wait for the next flush: recovery checks the disk for any
    // change without one.
    pending.append(line);
    if (pending.size() >= FLUSH_AT)
        passOn();
}

void Journal::done(int change, const QByteArray &actual)
{
    if (change < 0 || change >= written.size())
        return;
    JournalWritten &c = written[change];
    c.state = Done;
    // Straight into the buffer: a run marks thousands of these.
    appendNumber(pending.append("{\"done\":"), change);
    if (!actual.isEmpty() && actual != toOf(c))
        appendPath(pending, "at", actual);
    appendMark("}\n");
}

void Journal::failed(int change, const QString &reason)
{
    if (change < 0 || change >= written.size())
        return;
    written[change].state = Failed;
    QByteArray l = "{\"failed\":" + QByteArray::number(change) + ",\"why\":";
    appendText(l, reason.toUtf8());
    appendMark(l.append("}\n"));
}

void Journal::incomplete(int change, const QByteArray &actual, const QString &reason)
{
    if (change < 0 || change >= written.size())
        return;
    written[change].state = Incomplete;
    QByteArray l = "{\"incomplete\":" + QByteArray::number(change);
    appendPath(l, "at", actual);
    l.append(",\"why\":");
    appendText(l, reason.toUtf8());
    appendMark(l.append("}\n"));
}

bool Journal::copying(int change, const QByteArray &actual)
{
    if (change < 0 || change >= written.size())
        return false;
    written[change].copying = true;
    QByteArray l = "{\"copying\":" + QByteArray::number(change);
    appendPath(l, "at", actual);
    pending.append(l.append("}\n"));
    return sync();
}

MoveResult Journal::move(int change, QByteArray *numberedName)
{
    MoveResult r;
    if (change < 0 || change >= written.size()) {
        r.reason = systemErrorText(EINVAL);
        return r;
    }
    // Views of the block, which does not change while a change is made;
    // each ends in a 0, as the system calls need.
    const QByteArray from = fromOf(written.at(change));
    const QByteArray to = toOf(written.at(change));
    // The first free one of to, to(1), to(2), ... at this moment: each is
    // simply tried, since a move never takes a name that is taken, and
    // the wanted name is nearly always free.
    QByteArray numbered;
    const QByteArray *dst = &to;
    for (int n = 1;; ++n) {
        r = moveDirEx(from, *dst, [this, change](const QByteArray &d) { return copying(change, d); });
        if (r.outcome != MoveResult::Failed || r.error != EEXIST)
            break;
        numbered = to + '(' + QByteArray::number(n) + ')';
        dst = &numbered;
    }
    if (numberedName)
        *numberedName = numbered;
    switch (r.outcome) {
    case MoveResult::Moved: done(change, *dst); break;
    case MoveResult::Incomplete: incomplete(change, *dst, r.reason); break;
    case MoveResult::Failed: failed(change, r.reason); break;
    }
    return r;
}

bool Journal::finish()
{
    if (fd < 0)
        return false;
    for (int i = 0; i < written.size(); ++i) {
        const JournalWritten &w = written.at(i);
        if (w.state != Pending)
            continue;
        // Written down but never marked: the disk tells.
        Change c;
        c.kind = ChangeKind(w.kind);
        c.from = fromOf(w);
        c.to = toOf(w);
        c.dev = w.dev;
        c.ino = w.ino;
        c.copying = w.copying;
        resolveOnDisk(c);
        if (c.state == Done)
            done(i, c.actual);
    }
    pending.append("{\"end\":\"").append(nowText()).append("\"}\n");
    const bool ok = sync();
    flusher.reset(); // before its file is closed
    ::close(fd);
    fd = -1;
    return ok;
}

// ---- reading back ----

QList<Journal::Run> Journal::history(const QString &dir)
{
    QList<Run> runs;
    for (const QString &id : runIds(dir)) {
        Parsed p = parseRun(dir, id);
        if (!p.valid)
            continue;
        p.run.state = stateOf(dir, p);
        runs << p.run;
    }
    return runs;
}

Journal::Run Journal::lastUndoable(const QString &dir)
{
    const QList<Run> runs = history(dir);
    for (auto it = runs.crbegin(); it != runs.crend(); ++it)
        if (it->kind != UndoRun && (it->state == Finished || it->state == Interrupted))
            return *it;
    return Run{QString(), MoveRun, QDateTime(), 0, Finished, QString(), QString()};
}

QList<Journal::Run> Journal::interruptedRuns(const QString &dir)
{
    QList<Run> out;
    const QList<Run> runs = history(dir);
    QSet<QString> undone;
    for (const Run &r : runs)
        if (r.state == Undone || r.state == PartlyUndone)
            undone.insert(r.id);
    for (const Run &r : runs)
        if (r.state == Interrupted && !(r.kind == UndoRun && undone.contains(r.undoOf)))
            out << r;
    return out;
}

QList<Journal::Change> Journal::runChanges(const QString &id, const QString &dir, bool resolved)
{
    Parsed p = parseRun(dir, id);
    if (resolved)
        for (Change &c : p.changes)
            resolveOnDisk(c);
    // What undo runs of this run took back.
    QHash<int, int> pos;
    for (int i = 0; i < p.changes.size(); ++i)
        pos.insert(p.changes[i].index, i);
    for (const QString &other : runIds(dir)) {
        if (other <= id)
            continue;
        Parsed u = parseRun(dir, other);
        if (u.run.kind != UndoRun || u.run.undoOf != id)
            continue;
        for (Change &c : u.changes) {
            resolveOnDisk(c);
            if (c.of >= 0 && pos.contains(c.of) && c.state == Done)
                p.changes[pos.value(c.of)].takenBack = true;
        }
    }
    return p.changes;
}

bool Journal::settle(const QString &id, const QString &dir)
{
    const Parsed p = parseRun(dir, id);
    if (!p.valid || p.ended)
        return p.valid;
    QByteArray lines;
    for (Change c : p.changes) {
        if (c.state != Pending)
            continue;
        resolveOnDisk(c);
        if (c.state == Done) {
            lines.append("{\"done\":").append(QByteArray::number(c.index));
            appendPath(lines, "at", c.actual);
            lines.append("}\n");
        }
    }
    lines.append("{\"end\":\"").append(nowText()).append("\"}\n");
    return appendLine(runFile(dir, id), lines);
}

QString Journal::kindName(RunKind kind)
{
    return QLatin1String(KIND_NAMES[kind]);
}

QString Journal::stateName(RunState state)
{
    switch (state) {
    case Running: return trJ("running");
    case Finished: return trJ("done");
    case Interrupted: return trJ("interrupted");
    case Undone: return trJ("undone");
    case PartlyUndone: return trJ("partly undone");
    }
    return QString();
}

// Used by the undo: marks a run taken back.
bool journalMarkUndone(const QString &dir, const QString &id, const QString &undoId, bool partly)
{
    QByteArray l = "{\"undone\":\"" + undoId.toUtf8() + "\",\"partly\":" + (partly ? "true" : "false") + "}\n";
    return appendLine(runFile(dir, id), l);
}
