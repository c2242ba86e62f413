#include "engine/changes/journal.h"

#include "engine/changes/entryids.h"
#include "engine/changes/journalformat.h"
#include "engine/changes/journalrecovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringEncoder>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

} // namespace

QString journalDir()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String("/.local/state");
    return base + QLatin1String("/folvane/journal");
}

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
        error = QCoreApplication::translate("Journal", "The journal cannot be written in %1: %2").arg(dirPath, systemErrorText(err));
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
        fd = ::open(QFile::encodeName(journalformat::runFile(dirPath, id)).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            return fail(errno);
    }
    ::flock(fd, LOCK_EX | LOCK_NB); // tells readers that this run is alive
    const QByteArray header = journalformat::headerLine(kind, undoOf);
    // Written now, so that a full disk stops the run here; flushed with
    // the first changes (sync()), since nothing is changed before that.
    if (!writeAllTo(fd, header)) {
        const int err = errno;
        ::unlink(QFile::encodeName(journalformat::runFile(dirPath, id)).constData());
        return fail(err);
    }
    unsynced = true;
    fileEntrySynced = false;
    return true;
}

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
        entryIds->identify(c.from, kind == DeletedEmpty, c.dev, c.ino, c.mode);
    }
    journalformat::appendIntent(pending, c);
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
        error = QCoreApplication::translate("Journal", "The journal cannot be written in %1: %2")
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

void Journal::appendMark()
{
    // Marks may wait for the next flush: recovery checks the disk for any
    // change without one.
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
    journalformat::appendDone(pending, change, actual == toOf(c) ? QByteArray() : actual);
    appendMark();
}

void Journal::failed(int change, const QString &reason)
{
    if (change < 0 || change >= written.size())
        return;
    written[change].state = Failed;
    journalformat::appendFailed(pending, change, reason);
    appendMark();
}

void Journal::incomplete(int change, const QByteArray &actual, const QString &reason)
{
    if (change < 0 || change >= written.size())
        return;
    written[change].state = Incomplete;
    journalformat::appendIncomplete(pending, change, actual, reason);
    appendMark();
}

bool Journal::copying(int change, const QByteArray &actual)
{
    if (change < 0 || change >= written.size())
        return false;
    written[change].copying = true;
    journalformat::appendCopying(pending, change, actual);
    return sync();
}

QByteArray Journal::fromOf(int change) const
{
    return change >= 0 && change < written.size() ? fromOf(written.at(change)) : QByteArray();
}

QByteArray Journal::toOf(int change) const
{
    return change >= 0 && change < written.size() ? toOf(written.at(change)) : QByteArray();
}

Journal::ChangeState Journal::stateOf(int change) const
{
    return change >= 0 && change < written.size() ? ChangeState(written.at(change).state) : Pending;
}

bool Journal::discardIfEmpty()
{
    if (fd < 0 || !written.isEmpty())
        return false;
    flusher.reset();
    ::unlink(QFile::encodeName(journalformat::runFile(dirPath, id)).constData());
    ::close(fd);
    fd = -1;
    pending.clear();
    return true;
}

Journal::Run Journal::tally() const
{
    Run run;
    run.id = id;
    run.changes = int(written.size());
    journalformat::Tally t(run);
    for (const JournalWritten &w : written)
        t.add(ChangeKind(w.kind), ChangeState(w.state), fromOf(w));
    return run;
}

bool Journal::finish(bool stopped)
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
    journalformat::appendEnd(pending, stopped);
    const bool ok = sync();
    flusher.reset(); // before its file is closed
    ::close(fd);
    fd = -1;
    return ok;
}

