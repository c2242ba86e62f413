#include "engine/changes/executor.h"

#include "engine/pathtext.h"
#include "fsutil/folderlisting.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace {

bool stopped(const RunControl &c)
{
    return c.stop && c.stop();
}

enum class Place { Missing, Folder, Other };

Place placeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Place::Missing;
    return S_ISDIR(st.st_mode) ? Place::Folder : Place::Other;
}

} // namespace

MoveResult moveChange(Journal &journal, int change, QByteArray *numbered, bool fileName)
{
    MoveResult r;
    if (journal.stateOf(change) != Journal::Pending || journal.fromOf(change).isEmpty()) {
        r.reason = systemErrorText(EINVAL);
        return r;
    }
    // Views of the journal's block, which does not change while a change
    // is made; each ends in a 0, as the system calls need.
    const QByteArray from = journal.fromOf(change);
    const QByteArray to = journal.toOf(change);
    // Each name is simply tried, since a move never takes a name that is
    // taken, and the wanted name is nearly always free.
    const QByteArray dst = firstFreeName(
        to,
        [&](const QByteArray &candidate) {
            r = moveDirEx(from, candidate, [&journal, change](const QByteArray &d) { return journal.copying(change, d); });
            return r.outcome == MoveResult::Failed && r.error == EEXIST;
        },
        0, nullptr, fileName ? Numbering::BeforeSuffix : Numbering::AfterName);
    if (numbered)
        *numbered = dst == to ? QByteArray() : dst;
    switch (r.outcome) {
    case MoveResult::Moved: journal.done(change, dst); break;
    case MoveResult::Incomplete: journal.incomplete(change, dst, r.reason); break;
    case MoveResult::Failed: journal.failed(change, r.reason); break;
    }
    return r;
}

MoveRunResult executeMoves(Journal &journal, const QList<MoveJob> &jobs, const QString &dpathMayCreate,
                           const RunControl &control, const std::function<void(const MoveJob &)> &onMoved)
{
    return executeMoves(journal, jobs, QStringList{dpathMayCreate}, control, onMoved);
}

MoveRunResult executeMoves(Journal &journal, const QList<MoveJob> &jobs, const QStringList &dpathsMayCreate,
                           const RunControl &control, const std::function<void(const MoveJob &)> &onMoved)
{
    MoveRunResult result;
    const int n = int(jobs.size());

    // Everything the run may do is written down first, with one flush:
    // the moves, and the missing folders on their way that it may make.
    QList<int> changeOf(n, -1);
    // The missing folders a job's destination needs, as an index into
    // chains (-1: none); and why a job cannot go, for the few that cannot.
    QList<int> chainOf(n, -1);
    QList<QStringList> chains;
    QHash<int, QString> blocked;
    QHash<QString, int> makeChange;
    journal.expect(n);
    // The jobs written down, in order: taken now, while their texts are at
    // hand, and kept for those that move.
    result.moved.reserve(n);
    // Destination folders already seen on disk: most moves share a few.
    QSet<QString> knownFolders;
    QString lastDir; // the destination folder of job lastK, when it was not blocked
    int lastK = -1;
    QStringList bases;
    for (const QString &dpath : dpathsMayCreate) {
        if (!dpath.isEmpty())
            bases << absoluteCleanPath(dpath);
    }
    const auto mayCreate = [&bases](const QString &dir) {
        return std::any_of(bases.cbegin(), bases.cend(), [&dir](const QString &b) { return isAtOrBelow(dir, b); });
    };
    const auto writeDown = [&](int k) {
        changeOf[k] = journal.intend(Journal::Moved, jobs.at(k).dpathFrom, jobs.at(k).dpathTo);
        if (changeOf.at(k) >= 0)
            result.moved.append(jobs.at(k));
    };
    for (int k = 0; k < n; ++k) {
        const MoveJob &job = jobs.at(k);
        if (job.dpathFrom.isEmpty() || job.dpathTo.isEmpty())
            continue;
        const QString destDir = parentPath(job.dpathTo);
        // Most jobs go into the folder of the job before.
        if (!lastDir.isEmpty() && destDir == lastDir) {
            chainOf[k] = chainOf.at(lastK);
            writeDown(k);
            lastK = k;
            continue;
        }
        lastDir.clear();
        QString dir = destDir;
        QStringList missing;
        QString why;
        while (!dir.isEmpty() && !makeChange.contains(dir) && !knownFolders.contains(dir)) {
            const Place place = placeOf(dir);
            if (place == Place::Folder) {
                knownFolders.insert(dir);
                break;
            }
            if (place == Place::Other) {
                why = QCoreApplication::translate("Engine", "A file stands where the folder %1 must be").arg(dir);
                break;
            }
            if (!mayCreate(dir)) {
                why = QCoreApplication::translate("Engine", "The folder %1 does not exist").arg(dir);
                break;
            }
            missing.prepend(dir);
            const QString up = parentPath(dir);
            if (up == dir)
                break;
            dir = up;
        }
        if (!why.isEmpty()) {
            blocked.insert(k, why);
            continue;
        }
        for (const QString &m : std::as_const(missing))
            makeChange.insert(m, journal.intend(Journal::Created, m));
        // Made by an earlier job of this run: this one needs it too.
        QString d = destDir;
        QStringList chain;
        while (makeChange.contains(d)) {
            chain.prepend(d);
            d = parentPath(d);
        }
        if (!chain.isEmpty()) {
            chainOf[k] = int(chains.size());
            chains.append(chain);
        }
        writeDown(k);
        lastDir = destDir;
        lastK = k;
    }
    if (!journal.sync()) {
        result.error = journal.errorString();
        result.moved.clear();
        return result;
    }

    QSet<QString> made;
    qsizetype next = 0; // the place in result.moved of the next job written down
    qsizetype kept = 0; // the jobs moved so far, at the front of result.moved
    QByteArray numbered;
    for (int k = 0; k < n; ++k) {
        if (control.progress)
            control.progress(k, n);
        if (stopped(control)) {
            result.stopped = true;
            break;
        }
        if (changeOf.at(k) < 0) {
            const auto why = blocked.constFind(k);
            if (why != blocked.constEnd())
                result.failures.append({jobs.at(k).dpathFrom, why.value()});
            continue;
        }
        const qsizetype at = next++;
        QString why;
        if (chainOf.at(k) >= 0) {
            for (const QString &dir : chains.at(chainOf.at(k))) {
                if (made.contains(dir))
                    continue;
                const int c = makeChange.value(dir);
                const bool madeNow = ::mkdir(QFile::encodeName(dir).constData(), 0777) == 0;
                // The reason is the mkdir's own: the look that follows sets
                // errno again.
                const int mkdirError = errno;
                if (madeNow || placeOf(dir) == Place::Folder) {
                    journal.done(c);
                    made.insert(dir);
                } else {
                    why = QCoreApplication::translate("Engine", "Cannot make the folder %1: %2").arg(dir, systemErrorText(mkdirError));
                    journal.failed(c, why);
                    break;
                }
            }
        }
        if (!why.isEmpty()) {
            journal.failed(changeOf.at(k), why);
            result.failures.append({jobs.at(k).dpathFrom, why});
            continue;
        }
        const MoveResult r = moveChange(journal, changeOf.at(k), &numbered);
        if (r.outcome != MoveResult::Moved) {
            // Incomplete: the copied part is at the destination, what came
            // meanwhile is still in the source, which keeps its plan.
            result.failures.append({jobs.at(k).dpathFrom, r.reason});
            continue;
        }
        if (at != kept)
            result.moved[kept] = std::move(result.moved[at]);
        // Nearly always the wanted place, whose text is already there.
        if (!numbered.isEmpty())
            result.moved[kept].dpathTo = QFile::decodeName(numbered);
        if (onMoved)
            onMoved(result.moved.at(kept));
        ++kept;
    }
    result.moved.resize(kept);
    if (control.progress && !result.stopped)
        control.progress(n, n);
    return result;
}

QList<MoveFailure> deleteEmptyFolders(Journal &journal, const QString &dpathBase, const RunControl &control,
                                      int expected)
{
    QList<MoveFailure> failures;
    // Without a run there is no base: an empty path would mean the current
    // folder. The root of the file system is never swept either, since its
    // empty folders are mount points and system places, not leftovers.
    if (dpathBase.isEmpty() || QDir::cleanPath(QDir(dpathBase).absolutePath()) == QDir::rootPath()) {
        if (control.progress)
            control.progress(0, 0);
        return failures;
    }
    // Linked folders are left alone: their contents lie outside the base.
    // Names stay the disk's bytes, so a name that is not valid UTF-8 is
    // removed, journalled and taken back as it is.
    const QByteArray base = QFile::encodeName(dpathBase);
    QList<QByteArray> dnameList;
    FolderListing listing(base);
    while (const FolderEntry *e = listing.next()) {
        if (!e->isHidden() && listing.typeOf(*e) == DT_DIR)
            dnameList << QByteArray(e->name, qsizetype(e->size));
    }
    std::sort(dnameList.begin(), dnameList.end());
    const int n = int(dnameList.size());
    // The range a person sees is the folders that go, when known.
    int removed = 0;
    const auto progress = [&](int k) {
        if (!control.progress)
            return;
        if (expected >= 0)
            control.progress(std::min(removed, expected), expected);
        else
            control.progress(k, n);
    };
    if (n == 0)
        progress(0);
    for (int k = 0; k < n; ++k) {
        progress(k);
        if (stopped(control))
            break;
        const QByteArray sub = joinPath(base, dnameList.at(k));
        QList<int> changes;
        bool journalled = true;
        bool failed = false;
        removeEmptyDirs(
            sub, true,
            [&](const QList<QByteArray> &dirs) {
                for (const QByteArray &d : dirs)
                    changes << journal.intend(Journal::DeletedEmpty, d);
                journalled = journal.sync();
                return journalled;
            },
            // Each folder is marked as it went, so the journal holds
            // exactly the folders removed.
            [&](qsizetype i, int error, bool holdsSomething) {
                if (error == 0) {
                    journal.done(changes.at(i));
                    ++removed;
                    return;
                }
                journal.failed(changes.at(i), systemErrorText(error));
                failed = failed || !holdsSomething;
            });
        const QString dpathSub = QFile::decodeName(sub);
        if (!journalled)
            failures.append({dpathSub, journal.errorString()});
        else if (failed)
            failures.append({dpathSub, QCoreApplication::translate("Engine", "a folder below it could not be removed")});
    }
    if (expected >= 0 && !stopped(control))
        progress(n);
    return failures;
}

bool renameFolder(const QString &dpathFrom, QString &dpathTo, QString *reason, const QString &dirJournal,
                  QString *runId)
{
    Journal journal(dirJournal);
    if (!journal.begin(Journal::RenameRun)) {
        if (reason)
            *reason = journal.errorString();
        return false;
    }
    if (runId)
        *runId = journal.runId();
    const int c = journal.record(Journal::Renamed, dpathFrom, dpathTo);
    if (c < 0) {
        if (reason)
            *reason = journal.errorString();
        journal.finish();
        return false;
    }
    QByteArray numbered;
    const MoveResult r = moveChange(journal, c, &numbered);
    journal.finish();
    if (r.outcome == MoveResult::Failed) {
        if (reason)
            *reason = r.reason;
        return false;
    }
    if (!numbered.isEmpty())
        dpathTo = QFile::decodeName(numbered);
    if (r.outcome == MoveResult::Incomplete && reason)
        *reason = r.reason;
    return true;
}

bool makeFolders(const QStringList &dpaths, QStringList *failed, QString *error, const QString &dirJournal,
                 QStringList *reasons)
{
    const auto fail = [&](const QString &dpath, const QString &why) {
        if (failed)
            *failed << dpath;
        if (reasons)
            *reasons << why;
    };
    QStringList missing;
    for (const QString &dpath : dpaths) {
        QStringList chain;
        for (QString d = absoluteCleanPath(dpath); !d.isEmpty() && placeOf(d) == Place::Missing;) {
            chain.prepend(d);
            const QString up = parentPath(d);
            if (up == d)
                break;
            d = up;
        }
        for (const QString &d : std::as_const(chain)) {
            if (!missing.contains(d))
                missing << d;
        }
    }
    bool ok = true;
    for (const QString &dpath : dpaths) {
        if (placeOf(absoluteCleanPath(dpath)) == Place::Other) {
            ok = false;
            fail(dpath, QCoreApplication::translate("Engine", "A file stands where the folder must be"));
        }
    }
    if (missing.isEmpty())
        return ok;
    Journal journal(dirJournal);
    const auto failAll = [&] {
        if (error)
            *error = journal.errorString();
        for (const QString &d : std::as_const(missing))
            fail(d, journal.errorString());
    };
    if (!journal.begin(Journal::MakeFoldersRun)) {
        failAll();
        return false;
    }
    QList<int> changes;
    for (const QString &d : std::as_const(missing))
        changes << journal.intend(Journal::Created, d);
    if (!journal.sync()) {
        failAll();
        journal.finish();
        return false;
    }
    for (int i = 0; i < missing.size(); ++i) {
        if (::mkdir(QFile::encodeName(missing.at(i)).constData(), 0777) == 0) {
            journal.done(changes.at(i));
        } else {
            const QString why = systemErrorText(errno);
            journal.failed(changes.at(i), why);
            ok = false;
            fail(missing.at(i), why);
        }
    }
    journal.finish();
    return ok;
}
