// Taking runs back on real trees: every file comes back (checksum
// manifests before and after), nothing is overwritten, a run killed part
// way and a folder caught half way across file systems lose nothing.
#include "engine/changes/executor.h"
#include "engine/changes/journalhistory.h"
#include "engine/changes/journalrecovery.h"
#include "engine/changes/runreport.h"
#include "engine/changes/undo.h"
#include "fstree.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fstree;

namespace {

// Term folders src/<a|b>/fN holding a picture and a hidden file each.
void makeTree(const QString &root, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString f = QString("%1/src/%2/f%3").arg(root).arg(i % 2 ? "a" : "b").arg(i);
        put(f + "/p.jpg", QByteArray::number(i) + QByteArray(100 + i, 'p'));
        put(f + "/.meta", "m" + QByteArray::number(i));
    }
}

// A move run as the program makes it: group folders made, every folder
// moved into its group, then the emptied source folders removed in a run
// of its own. Returns the moved folders' places.
QStringList moveAndClean(const QString &root, const QString &jdir)
{
    QStringList placed;
    Journal j(jdir);
    if (!j.begin(Journal::MoveRun))
        return placed;
    for (const char *g : {"G1", "G2"}) {
        const int c = j.record(Journal::Created, root + "/to/" + g);
        QDir().mkpath(root + "/to/" + g);
        j.done(c);
    }
    QStringList from;
    QDirIterator it(root + "/src", {"f*"}, QDir::Dirs, QDirIterator::Subdirectories);
    while (it.hasNext())
        from << it.next();
    from.sort();
    QList<int> ids;
    for (int i = 0; i < from.size(); ++i)
        ids << j.intend(Journal::Moved, from[i], root + "/to/" + (i % 3 ? "G1/" : "G2/") + lastPathName(from[i]));
    j.sync();
    for (int id : ids) {
        QByteArray at;
        moveChange(j, id, &at);
        placed << QFile::decodeName(at);
    }
    j.finish();

    Journal del(jdir);
    if (!del.begin(Journal::DeleteEmptyRun))
        return QStringList();
    QStringList failures;
    removeEmptyDirs(root + "/src", failures, true, [&del](const QStringList &dirs) {
        for (const QString &d : dirs)
            del.intend(Journal::DeletedEmpty, d);
        return del.sync();
    });
    del.finish();
    return placed;
}

} // namespace

class TestUndo : public QObject
{
    Q_OBJECT

private slots:
    void runsComeBackWhole();
    void undoAfterTheUserChangedThings();
    void killedRunIsTakenBack();
    void halfWayAcrossFileSystems();
    void namesThatAreNotText();
    void stoppedUndoLeavesTheRestToUndo();
};

void TestUndo::runsComeBackWhole()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path() + "/tree";
    const QString jdir = tmp.path() + "/journal";
    makeTree(t, 30);
    QVERIFY(put(t + "/to/G1/f3", "a file where a folder wants to go"));
    const QStringList before = manifest(t);

    const QStringList placed = moveAndClean(t, jdir);
    QCOMPARE(placed.size(), 30);
    QVERIFY(placed.contains(t + "/to/G1/f3(1)"));
    QVERIFY(!exists(t + "/src"));
    QCOMPARE(journalHistory(jdir).size(), 2);

    // The clean-up first, then the moves.
    QCOMPARE(undoCount(lastUndoableRun(jdir).id, jdir), 0);
    UndoResult r = undoLast(jdir);
    QVERIFY2(r.started, qPrintable(r.error));
    QCOMPARE(r.failures(), 0);
    QVERIFY(exists(t + "/src/a") && exists(t + "/src/b"));
    const QString moveRun = lastUndoableRun(jdir).id;
    QCOMPARE(undoCount(moveRun, jdir), 30);
    r = undoLast(jdir);
    QVERIFY(r.started && !r.partly);
    QCOMPARE(r.runId, moveRun);
    QCOMPARE(r.failures(), 0);
    QCOMPARE(manifest(t), before); // group folder G2 went again, G1 holds the file
    QVERIFY(!exists(t + "/to/G2"));

    const QList<Journal::Run> runs = journalHistory(jdir);
    QCOMPARE(runs.size(), 4);
    QCOMPARE(runs[0].state, Journal::Undone);
    QCOMPARE(runs[1].state, Journal::Undone);
    QCOMPARE(runs[2].kind, Journal::UndoRun);
    QCOMPARE(runs[2].undoOf, runs[1].id);
    QVERIFY(!undoLast(jdir).started);
}

void TestUndo::undoAfterTheUserChangedThings()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path() + "/tree";
    const QString jdir = tmp.path() + "/journal";
    makeTree(t, 6);
    Journal j(jdir);
    QVERIFY(j.begin(Journal::MoveRun));
    QList<int> ids;
    for (int i = 0; i < 6; ++i)
        ids << j.intend(Journal::Moved, QString("%1/src/%2/f%3").arg(t).arg(i % 2 ? "a" : "b").arg(i),
                        QString("%1/f%2").arg(t).arg(i));
    QVERIFY(j.sync());
    for (int id : ids)
        QVERIFY(moveChange(j, id).ok());
    QVERIFY(j.finish());
    // The user moves f1 away and fills f2's old place.
    QVERIFY(QDir().rename(t + "/f1", t + "/elsewhere"));
    QVERIFY(put(t + "/src/b/f2/mine.txt", "the user's new folder"));
    const QStringList userFiles = manifest(t + "/src/b/f2");

    const UndoResult r = undoLast(jdir);
    QVERIFY(r.started);
    QVERIFY(r.partly);
    QCOMPARE(r.failures(), 1);
    for (const UndoItem &item : r.items) {
        if (item.fromText() == t + "/f1") {
            QVERIFY(!item.ok);
            QVERIFY2(item.reason.contains("no longer"), qPrintable(item.reason));
        } else if (item.fromText() == t + "/f2") {
            QVERIFY(item.ok);
            QCOMPARE(item.toText(), t + "/src/b/f2(1)");
            QVERIFY(item.note.contains("numbered"));
        } else {
            QVERIFY2(item.ok, qPrintable(item.reason));
        }
    }
    QCOMPARE(manifest(t + "/src/b/f2"), userFiles);
    QCOMPARE(content(t + "/src/b/f2(1)/.meta"), QByteArray("m2"));
    QVERIFY(exists(t + "/elsewhere/p.jpg") && exists(t + "/src/b/f0/p.jpg"));
    QCOMPARE(journalHistory(jdir).value(0).state, Journal::PartlyUndone);
}

void TestUndo::killedRunIsTakenBack()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path() + "/tree";
    const QString jdir = tmp.path() + "/journal";
    makeTree(t, 40);
    QVERIFY(QDir().mkpath(t + "/to"));
    const QStringList before = manifest(t);

    // A run killed (SIGKILL) after 25 of its 40 moves; its done marks were
    // still waiting in memory.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        Journal j(jdir);
        if (!j.begin(Journal::MoveRun))
            ::_exit(1);
        for (int i = 0; i < 40; ++i)
            j.intend(Journal::Moved, QString("%1/src/%2/f%3").arg(t).arg(i % 2 ? "a" : "b").arg(i),
                     QString("%1/to/f%2").arg(t).arg(i % 20)); // half of them get numbered names
        if (!j.sync())
            ::_exit(1);
        for (int i = 0; i < 25; ++i)
            moveChange(j, i);
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));

    const QList<Journal::Run> cut = interruptedRuns(jdir);
    QCOMPARE(cut.size(), 1);
    QCOMPARE(undoCount(cut[0].id, jdir), 25);
    const UndoResult r = undoRun(cut[0].id, jdir);
    QVERIFY2(r.started, qPrintable(r.error));
    QCOMPARE(r.items.size(), 25);
    QCOMPARE(r.failures(), 0);
    QCOMPARE(manifest(t), before);
    QVERIFY(interruptedRuns(jdir).isEmpty());
}

void TestUndo::halfWayAcrossFileSystems()
{
    // A folder caught half way to another file system: part of it copied
    // (one file cut short), part of the source already removed. The journal
    // knows where the copy went; the undo puts everything back once.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    const QString src = t + "/album";
    QVERIFY(put(src + "/a.jpg", QByteArray(5000, 'a')) && put(src + "/big.jpg", QByteArray(200000, 'b'))
            && put(src + "/sub/c.jpg", "C") && put(src + "/sub/d.jpg", "D") && put(src + "/.hidden", "h"));
    const QStringList before = manifest(src);
    Mount usb;
    if (!usb.tmpfs(t + "/usb", "16m"))
        QSKIP(qPrintable(usb.error));

    // The process dies (SIGKILL) with the copy half made.
    const QString dst = t + "/usb/album";
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        Journal j(t + "/journal");
        if (!j.begin(Journal::MoveRun))
            ::_exit(1);
        const int c = j.intend(Journal::Moved, src, dst);
        if (!j.sync() || !j.copying(c, enc(dst)))
            ::_exit(1);
        // What the copy and the removal of the source had done by then.
        put(dst + "/a.jpg", QByteArray(5000, 'a'));
        put(dst + "/big.jpg", QByteArray(70000, 'b'));
        put(dst + "/sub/c.jpg", "C");
        put(dst + "/sub/d.jpg", "D");
        QFile::remove(src + "/sub/c.jpg");
        QFile::remove(src + "/sub/d.jpg");
        QDir().rmdir(src + "/sub");
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QVERIFY(exists(dst + "/sub/c.jpg") && !exists(src + "/sub"));

    const QList<Journal::Run> cut = interruptedRuns(t + "/journal");
    QCOMPARE(cut.size(), 1);
    const QString id = cut[0].id;
    QCOMPARE(undoCount(id, t + "/journal"), 1);
    const UndoResult r = undoRun(id, t + "/journal");
    QVERIFY2(r.started, qPrintable(r.error));
    QCOMPARE(r.items.size(), 1);
    QVERIFY2(r.items[0].ok, qPrintable(r.items[0].reason));
    QCOMPARE(manifest(src), before);
    QVERIFY(!exists(dst));
}


// Folder names that are not valid UTF-8 go through a move, its clean-up and
// their undo as the disk's bytes: the clean-up removes and journals exactly
// the folders that were there, and the undo makes them again under the
// same bytes, never a look-alike text name.
void TestUndo::namesThatAreNotText()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const RemoveAtEnd removeTree{tmp.path() + "/tree"};
    const QByteArray t = enc(tmp.path()) + "/tree";
    const QString jdir = tmp.path() + "/journal";
    const QByteArray src = t + "/src";
    // trip: a term folder holding a folder named E\xff; E\xff/F\xfe: an
    // empty chain the clean-up removes; H\xff holds only a hidden file and
    // stays.
    QVERIFY(put(QFile::decodeName(src + "/trip/p.jpg"), "picture"));
    QVERIFY(makeDirs(src + "/trip/E\xff"));
    QVERIFY(makeDirs(src + "/E\xff/F\xfe"));
    QVERIFY(makeDirs(src + "/H\xff"));
    QVERIFY(::close(::open((src + "/H\xff/.keep").constData(), O_CREAT | O_WRONLY, 0644)) == 0);
    QVERIFY(makeDirs(t + "/to"));

    Journal j(jdir);
    QVERIFY(j.begin(Journal::MoveRun));
    const QString runId = j.runId();
    const MoveRunResult moved =
        executeMoves(j, {{QFile::decodeName(src + "/trip"), QFile::decodeName(t + "/to/trip")}}, QFile::decodeName(t + "/to"));
    QCOMPARE(moved.moved.size(), 1);
    const QList<MoveFailure> left = deleteEmptyFolders(j, QFile::decodeName(src));
    QVERIFY(j.finish());

    QCOMPARE(namesIn(t + "/to/trip"), (QList<QByteArray>{"E\xff", "p.jpg"}));
    QCOMPARE(namesIn(src), QList<QByteArray>{"H\xff"});
    // Only the folder that stayed is reported.
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).dpath, QFile::decodeName(src + "/H\xff"));
    // The journal holds, as done, exactly the folders removed, byte for byte.
    QList<QByteArray> deleted;
    for (const Journal::Change &c : runChanges(runId, jdir)) {
        if (c.kind == Journal::DeletedEmpty && c.state == Journal::Done)
            deleted << c.from;
    }
    std::sort(deleted.begin(), deleted.end());
    QCOMPARE(deleted, (QList<QByteArray>{src + "/E\xff", src + "/E\xff/F\xfe"}));

    const UndoResult r = undoRun(runId, jdir);
    QVERIFY2(r.started, qPrintable(r.error));
    QCOMPARE(r.failures(), 0);
    QCOMPARE(namesIn(src), (QList<QByteArray>{"E\xff", "H\xff", "trip"}));
    QCOMPARE(namesIn(src + "/E\xff"), QList<QByteArray>{"F\xfe"});
    QCOMPARE(namesIn(src + "/trip"), (QList<QByteArray>{"E\xff", "p.jpg"}));
    QCOMPARE(namesIn(t + "/to"), QList<QByteArray>());
}

// An undo stopped between two folders keeps what went back, says so, and
// leaves the run to be undone: the next undo takes back the rest.
void TestUndo::stoppedUndoLeavesTheRestToUndo()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path() + "/tree";
    const QString jdir = tmp.path() + "/journal";
    makeTree(t, 10);
    QVERIFY(QDir().mkpath(t + "/to")); // the fixture makes it unjournalled
    const QStringList before = manifest(t);
    moveAndClean(t, jdir);
    QVERIFY(undoLast(jdir).started); // the clean-up run
    const QString moveRun = lastUndoableRun(jdir).id;

    int steps = 0;
    RunControl control;
    control.stop = [&steps] { return ++steps > 3; };
    const UndoResult first = undoRun(moveRun, jdir, control);
    QVERIFY(first.started && first.stopped);
    QCOMPARE(first.items.size(), 3);
    QCOMPARE(undoResultText(first), QString("3 folders went back, 0 failed, stopped before the end."));
    QCOMPARE(lastUndoableRun(jdir).id, moveRun);
    QCOMPARE(journalHistory(jdir).last().state, Journal::Stopped);

    const UndoResult rest = undoRun(moveRun, jdir);
    QVERIFY(rest.started && !rest.stopped && !rest.partly);
    QCOMPARE(rest.failures(), 0);
    QCOMPARE(manifest(t), before);
}

QTEST_GUILESS_MAIN(TestUndo)
#include "tst_undo.moc"
