/*
 * Merges folders file by file and sends proven duplicates to the Trash, with the journal as the
 * shared state that makes both undoable. In both jobs compareFolders sorts the files first, then
 * the changes are written down with intend, flushed with sync, and only then made and marked. The
 * merge queues the moves of several folders so that one flush serves them all, while the Trash
 * step flushes folder by folder and reads both files again just before one goes. A stop request is
 * looked at between folders and handed to the comparison, so changes already queued are still
 * carried out.
 */
#include "engine/changes/merge.h"

#include "fsutil/fsutil.h"
#include "fsutil/trash.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stop callback is optional: a RunControl without one never stops a run.
bool stopped(const RunControl &c) { return c.stop && c.stop(); }

QByteArray joinBytes(const QByteArray &dir, const QByteArray &name)
{
    // A folder that already ends in a slash, such as "/", gets no second one: "/" and "a" give
    // "/a", "/p" and "a" give "/p/a".
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// A batch of folders compared, whose file moves are written down together:
// one flush of the journal for many folders.
constexpr int BATCH_FOLDERS = 64;
// Either limit closes a batch, and both are checked after a whole folder was added, so a folder is
// never split. With 2000 moves waiting, a folder of 500 brings the batch to 2500 before it is
// carried out.
constexpr int BATCH_MOVES = 2048;

bool readAll(int fd, char *buf, size_t size, ssize_t &got)
{
    // read may return less than asked for before the end of the file. Filling the buffer as far as
    // possible keeps two files read side by side at the same offset, so a got below size means the
    // end was reached.
    got = 0;
    while (size_t(got) < size) {
        const ssize_t n = ::read(fd, buf + got, size - size_t(got));
        if (n < 0) {
            // A signal that interrupts the read is no failure: the same read is tried again, and
            // got still counts what came before.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    return true;
}

// Whether the entries at a and b hold the same bytes right now: two regular
// files read to the end side by side (one file under two names is the same),
// or two links holding the same text. False with the reason otherwise.
bool identicalNow(const QByteArray &a, const QByteArray &b, QString &why)
{
    // The checks run from cheap to dear: kind, then inode, then size, and only then the bytes.
    // lstat looks at the entry itself, so a link is never taken for the file it points to.
    struct stat sa, sb;
    if (::lstat(a.constData(), &sa) != 0) {
        why = systemErrorText(errno);
        return false;
    }
    if (::lstat(b.constData(), &sb) != 0) {
        why = QCoreApplication::translate("Merge", "the file at the destination is gone: %1").arg(systemErrorText(errno));
        return false;
    }
    if (S_ISLNK(sa.st_mode) && S_ISLNK(sb.st_mode)) {
        char ta[4096], tb[4096];
        const ssize_t na = ::readlink(a.constData(), ta, sizeof ta);
        const ssize_t nb = ::readlink(b.constData(), tb, sizeof tb);
        // readlink adds no end mark, so the lengths are compared first and then exactly that many
        // bytes.
        if (na >= 0 && na == nb && std::memcmp(ta, tb, size_t(na)) == 0)
            return true;
        why = QCoreApplication::translate("Merge", "it differs from the one at the destination now");
        return false;
    }
    // This also catches a link against a regular file, since the branch above takes only two
    // links.
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) {
        why = QCoreApplication::translate("Merge", "it differs from the one at the destination now");
        return false;
    }
    // Two hard links to one inode hold the same bytes by definition, and reading them would prove
    // nothing more.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    if (sa.st_size != sb.st_size) {
        why = QCoreApplication::translate("Merge", "it differs from the one at the destination now");
        return false;
    }
    const int fa = ::open(a.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The second file is opened only when the first one was, so errno below still belongs to the
    // open that failed.
    const int fb = fa < 0 ? -1 : ::open(b.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fa < 0 || fb < 0) {
        why = QCoreApplication::translate("Merge", "it could not be read: %1").arg(systemErrorText(errno));
        if (fa >= 0)
            ::close(fa);
        return false;
    }
    constexpr size_t CHUNK = 1 << 20;
    std::vector<char> ba(CHUNK), bb(CHUNK);
    bool same = true;
    qint64 total = 0;
    for (;;) {
        ssize_t na = 0, nb = 0;
        // Both buffers are filled from the same offset, which makes a difference in length a
        // difference in content. Files of 2.5 MiB give chunks of 1 MiB, 1 MiB and 0.5 MiB, then 0
        // from both, which ends the loop with total at 2621440.
        if (!readAll(fa, ba.data(), CHUNK, na) || !readAll(fb, bb.data(), CHUNK, nb)) {
            why = QCoreApplication::translate("Merge", "it could not be read: %1").arg(systemErrorText(errno));
            same = false;
            break;
        }
        if (na != nb || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0) {
            why = QCoreApplication::translate("Merge", "it differs from the one at the destination now");
            same = false;
            break;
        }
        total += na;
        if (na == 0)
            break;
    }
    // A file that grew or shrank while it was read is no copy to rely on.
    if (same && total != qint64(sa.st_size)) {
        // total is held against the size lstat gave before the reading: two files that changed
        // alike meanwhile match chunk for chunk, yet are refused here.
        why = QCoreApplication::translate("Merge", "it differs from the one at the destination now");
        same = false;
    }
    ::close(fa);
    ::close(fb);
    return same;
}

bool isEmptyFolder(const QByteArray &dir)
{
    std::vector<StatEntry> entries;
    // A folder that cannot be listed counts as not empty, so a failed listing never leads to its
    // removal.
    return listFolderEntries(dir, true, entries) && entries.empty();
}

} // namespace

QByteArray trashInfoPathOf(const QByteArray &filePath)
{
    // <trash>/files/<name> -> <trash>/info/<name>.trashinfo
    const qsizetype slash = filePath.lastIndexOf('/');
    // Only the text of the path is worked on, the disk is not asked. For "/t/files/a.jpg" files is
    // "/t/files" and trash is "/t", and the file's own extension stays in front of the added one.
    const QByteArray files = filePath.left(slash);
    const QByteArray trash = files.left(files.lastIndexOf('/'));
    return trash + "/info/" + filePath.mid(slash + 1) + ".trashinfo";
}

MoveResult moveFileChange(Journal &journal, int change, QByteArray *numbered)
{
    // The final true sets this apart from the moveChange call an undo uses for whole folders: a
    // taken place must give a numbered file name here.
    return moveChange(journal, change, numbered, true);
}

MergeRunResult executeMerges(Journal &journal, const QList<MergeJob> &jobs, const QStringList &mayCreate,
                             ChecksumCache *cache, const RunControl &control,
                             const std::function<void(const MergeJob &)> &onMerged)
{
    MergeRunResult result;
    const int n = int(jobs.size());
    struct Folder {
        int job = -1;
        MergedFolder merged;
        QList<int> changes;
        QList<bool> numbered;
    };
    // Folders compared but not yet moved. The loop below fills the batch and carryOutBatch empties
    // it, so every way out of the loop that should keep the queued work has to pass through
    // carryOutBatch.
    QList<Folder> batch;
    int batchMoves = 0;

    // The moves of the folders compared so far: written down, flushed, made.
    const auto carryOutBatch = [&]() -> bool {
        if (batch.isEmpty())
            return true;
        // The flush comes before the first move, so a run cut short finds each move of the batch
        // in the journal. When it fails, no file of the batch has been touched, and all its
        // folders are reported with the same reason.
        if (!journal.sync()) {
            result.error = journal.errorString();
            for (const Folder &f : std::as_const(batch))
                result.failures.append({f.merged.dpathFrom, result.error});
            batch.clear();
            return false;
        }
        for (Folder &f : batch) {
            bool failed = false;
            for (int i = 0; i < f.changes.size(); ++i) {
                QByteArray numbered;
                const QByteArray from = journal.fromOf(f.changes.at(i));
                const MoveResult r = moveFileChange(journal, f.changes.at(i), &numbered);
                if (!r.ok()) {
                    // One file that cannot move does not hold up the others. The folder still
                    // enters result.merged with its counts, but onMerged is not called for it.
                    failed = true;
                    result.failures.append({QFile::decodeName(from), r.reason});
                    continue;
                }
                // A file counts as numbered when the comparison gave it a numbered name, or when
                // its place was taken between the comparison and the move.
                if (f.numbered.at(i) || !numbered.isEmpty())
                    ++f.merged.numbered;
                else
                    ++f.merged.moved;
            }
            result.merged << f.merged;
            if (!failed && onMerged)
                onMerged(jobs.at(f.job));
        }
        batch.clear();
        batchMoves = 0;
        return true;
    };

    for (int k = 0; k < n; ++k) {
        if (control.progress)
            control.progress(k, n);
        if (stopped(control)) {
            result.stopped = true;
            break;
        }
        const MergeJob &job = jobs.at(k);
        const QByteArray src = QFile::encodeName(job.dpathFrom);
        const QByteArray dst = QFile::encodeName(job.dpathInto);
        struct stat st;
        if (::lstat(dst.constData(), &st) != 0) {
            // Only ENOENT means that the destination is missing. Any other error, such as a folder
            // that may not be searched, says nothing about what is there, so the job is not turned
            // into a whole move.
            if (errno != ENOENT) {
                result.failures.append({job.dpathFrom, systemErrorText(errno)});
                continue;
            }
            // The folder it was to join is not there (the folder planned
            // there did not move): it takes that place itself.
            if (!carryOutBatch())
                return result;
            // The queue was emptied just before, so changes are made in the order of the jobs, and
            // a return on a journal error leaves no compared folder waiting.
            const MoveRunResult whole = executeMoves(journal, {MoveJob{job.dpathFrom, job.dpathInto}}, mayCreate);
            if (!whole.error.isEmpty()) {
                result.error = whole.error;
                result.failures.append({job.dpathFrom, whole.error});
                return result;
            }
            result.failures << whole.failures;
            for (const MoveJob &moved : whole.moved) {
                MergedFolder m;
                m.dpathFrom = moved.dpathFrom;
                m.dpathInto = moved.dpathTo;
                m.whole = true;
                result.merged << m;
                result.movedWhole << moved;
                if (onMerged)
                    onMerged(job);
            }
            continue;
        }
        // lstat does not follow links, so a link to a folder is refused here as well.
        if (!S_ISDIR(st.st_mode)) {
            result.failures.append(
                {job.dpathFrom, QCoreApplication::translate("Merge", "A file stands where the folder %1 must be").arg(job.dpathInto)});
            continue;
        }
        // Compared again: the plan may be old. The checksums of files that
        // did not change since are known already.
        MatchOptions options;
        options.hashing.stop = control.stop;
        const FolderMatch m = compareFolders(src, dst, cache, options);
        // A comparison cut short gives no moves: this folder stays as it is, while those queued
        // before it are still carried out after the loop.
        if (m.stopped) {
            result.stopped = true;
            break;
        }
        if (!m.error.isEmpty()) {
            result.failures.append({job.dpathFrom, m.error});
            continue;
        }
        Folder f;
        // The job's index is kept because onMerged is called later, when the loop has gone on to
        // other jobs.
        f.job = k;
        f.merged.dpathFrom = job.dpathFrom;
        f.merged.dpathInto = job.dpathInto;
        f.merged.there = int(m.sameFiles.size());
        // The names the user agreed to have numbered. A conflict outside this set arose after the
        // plan, so its file is kept; with "a.jpg" in the set and "b.jpg" in conflict too, only
        // "a.jpg" moves.
        const QSet<QByteArray> mayNumber(job.numbered.cbegin(), job.numbered.cend());
        QHash<QByteArray, QString> conflictWhy;
        for (const FileConflict &c : m.conflicts)
            conflictWhy.insert(c.name, c.reason);
        for (const MergeMove &move : mergeMoves(src, dst, m)) {
            const QByteArray name = lastPathName(move.from);
            if (move.numbered && !mayNumber.contains(name)) {
                // Not what the plan saw: it stays, and the run says so.
                result.kept.append({QFile::decodeName(move.from),
                                    QCoreApplication::translate("Merge", "changed since the plan: %1").arg(conflictWhy.value(name))});
                continue;
            }
            // The move is only written down here; the file stays in place until carryOutBatch has
            // flushed the entry. Only moves that got a valid index are queued.
            const int c = journal.intend(Journal::FileMoved, move.from, move.to);
            if (c < 0)
                continue;
            f.changes << c;
            f.numbered << move.numbered;
        }
        batchMoves += int(f.changes.size());
        batch << f;
        if (batch.size() >= BATCH_FOLDERS || batchMoves >= BATCH_MOVES) {
            if (!carryOutBatch())
                return result;
        }
    }
    // Reached after a stop too: the last batch is usually below both limits and would otherwise
    // never be moved.
    if (!carryOutBatch())
        return result;
    if (control.progress && !result.stopped)
        control.progress(n, n);
    return result;
}

TrashRunResult trashDuplicates(const QList<DuplicateFolder> &folders, ChecksumCache *cache,
                               const RunControl &control, const QString &dirJournal)
{
    // This run owns its journal, so it begins and ends it here; the overload that does the work
    // leaves both to its caller.
    Journal journal(dirJournal);
    if (!journal.begin(Journal::TrashRun)) {
        TrashRunResult result;
        result.error = journal.errorString();
        return result;
    }
    TrashRunResult result = trashDuplicates(journal, folders, cache, control);
    // Nothing to send: no run of its own in the history.
    if (journal.discardIfEmpty())
        result.runId.clear();
    else
        journal.finish(result.stopped);
    return result;
}

TrashRunResult trashDuplicates(Journal &journal, const QList<DuplicateFolder> &folders, ChecksumCache *cache,
                               const RunControl &control)
{
    TrashRunResult result;
    result.runId = journal.runId();
    const int n = int(folders.size());
    for (int k = 0; k < n; ++k) {
        if (control.progress)
            control.progress(k, n);
        if (stopped(control)) {
            result.stopped = true;
            break;
        }
        const DuplicateFolder &folder = folders.at(k);
        // The trash writes down the file's folder with its links resolved;
        // the journal names it the same way, so a run cut short finds it.
        char *real = ::realpath(QFile::encodeName(folder.dpathFrom).constData(), nullptr);
        if (!real) {
            // A source that is gone holds nothing to send, so it is passed over without a failure.
            if (errno != ENOENT)
                result.failures.append({folder.dpathFrom, systemErrorText(errno)});
            continue;
        }
        const QByteArray src(real);
        // realpath allocated this buffer with malloc, so it is released with free once QByteArray
        // has its own copy.
        std::free(real);
        const QByteArray dst = QFile::encodeName(folder.dpathInto);
        struct stat ss, ds;
        if (::stat(src.constData(), &ss) != 0 || ::stat(dst.constData(), &ds) != 0 || !S_ISDIR(ss.st_mode)
            || !S_ISDIR(ds.st_mode))
            continue;
        // One folder under two names holds no duplicates of itself.
        if (ss.st_dev == ds.st_dev && ss.st_ino == ds.st_ino)
            continue;
        MatchOptions options;
        options.hashing.stop = control.stop;
        const FolderMatch m = compareFolders(src, dst, cache, options);
        if (m.stopped) {
            result.stopped = true;
            break;
        }
        if (!m.error.isEmpty()) {
            result.failures.append({folder.dpathFrom, m.error});
            continue;
        }
        QList<int> changes;
        for (const QByteArray &name : m.sameFiles)
            changes << journal.intend(Journal::Trashed, joinBytes(src, name));
        // All the files of this folder are written down and flushed before the first one goes.
        // changes and m.sameFiles keep the same order, so index i means the same file in both.
        if (!changes.isEmpty() && !journal.sync()) {
            result.error = journal.errorString();
            break;
        }
        for (int i = 0; i < changes.size(); ++i) {
            const QByteArray path = joinBytes(src, m.sameFiles.at(i));
            QString why;
            // The last look: only a file the destination holds byte for
            // byte right now goes.
            if (!identicalNow(path, joinBytes(dst, m.sameFiles.at(i)), why)) {
                // Marking the change failed settles its entry, and an undo passes over failed
                // changes. An unreadable file lands in kept as well, since it was not proven
                // identical.
                journal.failed(changes.at(i), why);
                result.kept.append({QFile::decodeName(path), why});
                continue;
            }
            const TrashResult t = moveToTrash(path);
            if (!t.ok) {
                journal.failed(changes.at(i), t.reason);
                result.failures.append({QFile::decodeName(path), t.reason});
                continue;
            }
            // The path inside the Trash is recorded because an undo looks for the file there and
            // derives its info file from it.
            journal.done(changes.at(i), t.trashed.filePath);
            ++result.trashed;
        }
        // A source folder that held nothing but duplicates goes too.
        if (!changes.isEmpty() && isEmptyFolder(src)) {
            // A folder that had no duplicates to send is left alone even when it is empty. The
            // removal is a change of its own, flushed before it is made, and rmdir refuses the
            // folder if something has appeared in it since the listing.
            const int c = journal.intend(Journal::DeletedEmpty, src);
            if (!journal.sync()) {
                result.error = journal.errorString();
                break;
            }
            if (::rmdir(src.constData()) == 0) {
                journal.done(c);
                result.removedFolders << folder.dpathFrom;
            } else {
                const QString why = systemErrorText(errno);
                journal.failed(c, why);
                result.failures.append({folder.dpathFrom, why});
            }
        }
    }
    if (control.progress && !result.stopped)
        control.progress(n, n);
    return result;
}
