// The change journal on real folders: what a run writes down and reads
// back, that a change is on the disk before it is made, that a journal that
// cannot be written stops a run before its first change, and that a run
// killed part way is found again.
#include "engine/changes/executor.h"
#include "engine/changes/journal.h"
#include "engine/changes/journalhistory.h"
#include "engine/changes/journalrecovery.h"
#include "engine/changes/undo.h"
#include "fstree.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fstree;

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void writeAndReadBack();
    void intentIsOnDiskBeforeTheChange();
    void identityOfManyFoldersInOneParent();
    void longRunReadsBack();
    void destinationThatIsTheSource();
    void unwritableJournalStopsTheRun_data();
    void unwritableJournalStopsTheRun();
    void journalFillingUpStopsTheRun();
    void killedRunIsFound();
    void unmarkedMoveIsFoundByItsNames_data();
    void unmarkedMoveIsFoundByItsNames();
    void storedRunOfNamesNotTextIsTakenBack();
};

void TestJournal::writeAndReadBack()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    const QString jdir = t + "/state/folvane/journal";
    // A name that is not valid UTF-8 must come back byte for byte.
    const QByteArray odd = enc(t) + "/Ph\xf6to \"q\"\\";
    QVERIFY(::mkdir(odd.constData(), 0755) == 0 && put(t + "/src/b/x.jpg", "B") && put(t + "/Grp/b", "taken"));
    QVERIFY(QDir().mkpath(t + "/old/empty"));

    Journal j(jdir);
    QVERIFY2(j.begin(Journal::MoveRun), qPrintable(j.errorString()));
    struct stat st;
    QVERIFY(::stat(enc(jdir).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0700u);

    const int mk = j.intend(Journal::Created, t + "/Grp2");
    const int mvOdd = j.intend(Journal::Moved, odd, enc(t) + "/Grp/\xf6");
    const int mvB = j.intend(Journal::Moved, t + "/src/b", t + "/Grp/b");
    const int rn = j.intend(Journal::Renamed, t + "/Grp2", t + "/Group2");
    const int del = j.intend(Journal::DeletedEmpty, t + "/old/empty");
    const int bad = j.intend(Journal::Moved, t + "/missing", t + "/Grp/missing");
    QVERIFY(j.sync());
    QVERIFY(QDir().mkdir(t + "/Grp2"));
    j.done(mk);
    QVERIFY(moveChange(j, mvOdd).ok());
    QVERIFY(moveChange(j, mvB).ok()); // Grp/b is a file: goes to b(1)
    QVERIFY(moveChange(j, rn).ok());
    QVERIFY(::rmdir(enc(t + "/old/empty").constData()) == 0);
    j.done(del);
    QVERIFY(!moveChange(j, bad).ok());
    QVERIFY(j.finish());

    const QList<Journal::Run> runs = journalHistory(jdir);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].id, j.runId());
    QCOMPARE(runs[0].kind, Journal::MoveRun);
    QCOMPARE(runs[0].changes, 6);
    QCOMPARE(runs[0].state, Journal::Finished);
    QVERIFY(qAbs(runs[0].started.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    QCOMPARE(lastUndoableRun(jdir).id, j.runId());
    QVERIFY(interruptedRuns(jdir).isEmpty());

    const QList<Journal::Change> c = runChanges(j.runId(), jdir, false);
    QCOMPARE(c.size(), 6);
    QCOMPARE(c[mk].kind, Journal::Created);
    QCOMPARE(c[mk].state, Journal::Done);
    QCOMPARE(c[mvOdd].from, odd);
    QCOMPARE(c[mvOdd].actual, enc(t) + "/Grp/\xf6");
    QVERIFY(exists(c[mvOdd].actual));
    QCOMPARE(c[mvB].actual, enc(t + "/Grp/b(1)"));
    QCOMPARE(c[rn].kind, Journal::Renamed);
    QCOMPARE(c[del].kind, Journal::DeletedEmpty);
    QCOMPARE(c[del].state, Journal::Done);
    QCOMPARE(c[bad].state, Journal::Failed);
    QCOMPARE(c[bad].reason, QString("No such file or directory"));
    ::rmdir(c[mvOdd].actual.constData()); // QTemporaryDir cannot name it
}

// Past a few folders of one parent the journal reads their identities from
// the parent's listing: each must be the one lstat gives, a link recorded
// as the link, a folder made after the listing found all the same.
void TestJournal::identityOfManyFoldersInOneParent()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QStringList from;
    for (int i = 0; i < 12; ++i) {
        from << t + QStringLiteral("/src/d%1").arg(i);
        QVERIFY(put(from.last() + "/x.jpg", "X"));
    }
    QVERIFY(QFile::link(t + "/src/d0", t + "/src/link"));
    from.insert(6, t + "/src/link");
    Journal j(t + "/journal");
    QVERIFY(j.begin(Journal::MoveRun));
    for (const QString &f : std::as_const(from)) {
        j.intend(Journal::Moved, f, t + "/dst/" + QFileInfo(f).fileName());
        if (f.endsWith("/d9"))
            QVERIFY(put(t + "/src/late/x.jpg", "L"));
    }
    from << t + "/src/late";
    j.intend(Journal::Moved, from.last(), t + "/dst/late");
    QVERIFY(j.sync());
    QVERIFY(j.finish());
    const QList<Journal::Change> c = runChanges(j.runId(), t + "/journal", false);
    QCOMPARE(c.size(), from.size());
    for (int i = 0; i < from.size(); ++i) {
        struct stat st;
        QVERIFY(::lstat(enc(from.at(i)).constData(), &st) == 0);
        QCOMPARE(c[i].dev, quint64(st.st_dev));
        QCOMPARE(c[i].ino, quint64(st.st_ino));
    }
}

// A run whose lines go to the file in many pieces (on a second thread for
// a long batch), intents of a second batch written after the marks of the
// first: every change comes back with its paths and its state.
void TestJournal::longRunReadsBack()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    const QString pad(60, QLatin1Char('p'));
    QStringList from;
    for (int i = 0; i < 1500; ++i) {
        from << QStringLiteral("%1/src/b%2/%3-%4").arg(t).arg(i % 7).arg(pad).arg(i);
        QVERIFY(QDir().mkpath(from.last()));
    }
    QVERIFY(QDir().mkdir(t + "/dst"));
    auto to = [&t](const QString &f) { return t + "/dst/" + QFileInfo(f).fileName(); };
    Journal j(t + "/journal");
    QVERIFY(j.begin(Journal::MoveRun));
    for (int half : {0, 1}) {
        QList<int> ids;
        for (int i = half * 700; i < (half ? from.size() : 700); ++i)
            ids << j.intend(Journal::Moved, i % 100 == 99 ? t + "/gone" : from.at(i), to(from.at(i)));
        QVERIFY(j.sync());
        // Every intent is in the file once sync() returns.
        QCOMPARE(runChanges(j.runId(), t + "/journal", false).size(), half ? from.size() : 700);
        for (int c : std::as_const(ids))
            moveChange(j, c);
    }
    QVERIFY(j.finish());
    const QList<Journal::Change> c = runChanges(j.runId(), t + "/journal", false);
    QCOMPARE(c.size(), from.size());
    for (int i = 0; i < from.size(); ++i) {
        const bool gone = i % 100 == 99;
        QCOMPARE(c[i].from, enc(gone ? t + "/gone" : from.at(i)));
        QCOMPARE(c[i].to, enc(to(from.at(i))));
        QCOMPARE(c[i].state, gone ? Journal::Failed : Journal::Done);
        QCOMPARE(exists(c[i].to), !gone);
    }
}

// A destination that names the folder itself is taken, like any other:
// the folder goes to the first free numbered name beside it.
void TestJournal::destinationThatIsTheSource()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(put(t + "/a/x.jpg", "A") && put(t + "/a(1)", "taken"));
    Journal j(t + "/journal");
    QVERIFY(j.begin(Journal::MoveRun));
    const int c = j.intend(Journal::Moved, t + "/a", t + "/a");
    QVERIFY(j.sync());
    QByteArray numbered = "stale";
    QVERIFY(moveChange(j, c, &numbered).ok());
    QCOMPARE(numbered, enc(t + "/a(2)"));
    QVERIFY(exists(enc(t + "/a(2)/x.jpg")));
    QVERIFY(j.finish());
}

void TestJournal::intentIsOnDiskBeforeTheChange()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(put(t + "/a/x.jpg", "A"));
    Journal j(t + "/journal");
    QVERIFY(j.begin(Journal::RenameRun));
    QCOMPARE(journalHistory(t + "/journal").value(0).state, Journal::Running);
    const int c = j.intend(Journal::Renamed, t + "/a", t + "/b");
    QVERIFY(j.sync());
    // Another reader sees the intent before anything is done.
    QList<Journal::Change> seen = runChanges(j.runId(), t + "/journal", false);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].state, Journal::Pending);
    QVERIFY(moveChange(j, c).ok());
    // The done mark may wait; the disk already tells.
    seen = runChanges(j.runId(), t + "/journal");
    QCOMPARE(seen[0].state, Journal::Done);
    QCOMPARE(seen[0].actual, enc(t + "/b"));
    QVERIFY(j.finish());
    QCOMPARE(journalHistory(t + "/journal").value(0).state, Journal::Finished);
}

void TestJournal::unwritableJournalStopsTheRun_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only folder") << true << "Read-only file system";
    QTest::newRow("full disk") << false << "No space left on device";
}

void TestJournal::unwritableJournalStopsTheRun()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString state = tmp.path() + "/state";
    Mount mount;
    if (!mount.tmpfs(state, "64k", readOnly))
        QSKIP(qPrintable(mount.error));
    if (!readOnly) {
        QFile fill(state + "/fill");
        QVERIFY(fill.open(QIODevice::WriteOnly));
        while (fill.write(QByteArray(4096, 'f')) > 0 && fill.flush()) {
        }
    }
    Journal j(state + "/folvane/journal");
    QVERIFY(!j.begin(Journal::MoveRun));
    QVERIFY2(j.errorString().contains(reason), qPrintable(j.errorString()));
    QVERIFY(j.errorString().contains(state));
    QCOMPARE(j.intend(Journal::Moved, QStringLiteral("/a"), QStringLiteral("/b")), -1);
    QVERIFY(!j.sync());
}

// The disk fills while a long batch is written down (on the second
// thread): sync() fails with the reason, and stays failed.
void TestJournal::journalFillingUpStopsTheRun()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString state = tmp.path() + "/state";
    Mount mount;
    if (!mount.tmpfs(state, "256k", false))
        QSKIP(qPrintable(mount.error));
    Journal j(state + "/journal");
    QVERIFY2(j.begin(Journal::MoveRun), qPrintable(j.errorString()));
    const QString pad(200, QLatin1Char('p'));
    for (int i = 0; i < 3000; ++i)
        QVERIFY(j.intend(Journal::Moved, QStringLiteral("/src/%1%2").arg(pad).arg(i), QStringLiteral("/dst/%1").arg(i)) >= 0);
    QVERIFY(!j.sync());
    QVERIFY2(j.errorString().contains("No space left on device"), qPrintable(j.errorString()));
    QVERIFY(!j.sync());
    QVERIFY(!j.finish());
}

void TestJournal::killedRunIsFound()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    for (int i = 0; i < 10; ++i)
        QVERIFY(put(QString("%1/src/f%2/a.jpg").arg(t).arg(i), "x"));
    QVERIFY(QDir().mkdir(t + "/dst"));

    // A run killed (SIGKILL) after six of its ten moves.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        Journal j(t + "/journal");
        if (!j.begin(Journal::MoveRun))
            ::_exit(1);
        for (int i = 0; i < 10; ++i)
            j.intend(Journal::Moved, QString("%1/src/f%2").arg(t).arg(i), QString("%1/dst/f%2").arg(t).arg(i));
        if (!j.sync())
            ::_exit(1);
        for (int i = 0; i < 6; ++i)
            moveChange(j, i);
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const QList<Journal::Run> cut = interruptedRuns(t + "/journal");
    QCOMPARE(cut.size(), 1);
    QCOMPARE(cut[0].state, Journal::Interrupted);
    QCOMPARE(cut[0].changes, 10);
    const QList<Journal::Change> c = runChanges(cut[0].id, t + "/journal");
    for (int i = 0; i < 10; ++i)
        QCOMPARE(c[i].state, i < 6 ? Journal::Done : Journal::Pending);

    // Settling it records what the disk shows and ends it.
    QVERIFY(settleRun(cut[0].id, t + "/journal"));
    QVERIFY(interruptedRuns(t + "/journal").isEmpty());
    QCOMPARE(journalHistory(t + "/journal").value(0).state, Journal::Finished);
    QCOMPARE(runChanges(cut[0].id, t + "/journal", false).value(5).state, Journal::Done);
}

// A move whose mark was never written is found on the names the move would
// have tried, in the free-name rule's order, byte for byte.
void TestJournal::unmarkedMoveIsFoundByItsNames_data()
{
    QTest::addColumn<bool>("file");       // a file moved by a merge, else a folder
    QTest::addColumn<QByteArray>("wanted");
    QTest::addColumn<QList<QByteArray>>("takenByOthers");
    QTest::addColumn<QByteArray>("at");    // where it is
    QTest::addColumn<bool>("found");
    QTest::newRow("wanted name") << false << QByteArray("E\xff") << QList<QByteArray>() << QByteArray("E\xff") << true;
    QTest::newRow("numbered, not text") << false << QByteArray("E\xff") << QList<QByteArray>{"E\xff"}
                                        << QByteArray("E\xff(1)") << true;
    QTest::newRow("past a gap") << false << QByteArray("E\xff") << QList<QByteArray>{"E\xff", "E\xff(2)"}
                                << QByteArray("E\xff(3)") << true;
    QTest::newRow("three gaps end the walk") << false << QByteArray("E\xff") << QList<QByteArray>{"E\xff"}
                                             << QByteArray("E\xff(4)") << false;
    QTest::newRow("file, before its suffix") << true << QByteArray("a\xfe.jpg") << QList<QByteArray>{"a\xfe.jpg"}
                                             << QByteArray("a\xfe(1).jpg") << true;
    QTest::newRow("file, not after its suffix") << true << QByteArray("a.jpg") << QList<QByteArray>{"a.jpg"}
                                                << QByteArray("a.jpg(1)") << false;
}

void TestJournal::unmarkedMoveIsFoundByItsNames()
{
    QFETCH(bool, file);
    QFETCH(QByteArray, wanted);
    QFETCH(QList<QByteArray>, takenByOthers);
    QFETCH(QByteArray, at);
    QFETCH(bool, found);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray dst = enc(tmp.path()) + "/dst";
    QVERIFY(makeDirs(dst));
    for (const QByteArray &name : takenByOthers)
        QVERIFY(::mkdir((dst + '/' + name).constData(), 0755) == 0);
    const QByteArray place = dst + '/' + at;
    QVERIFY(file ? ::close(::open(place.constData(), O_CREAT | O_WRONLY, 0644)) == 0
                 : ::mkdir(place.constData(), 0755) == 0);
    struct stat st;
    QVERIFY(::lstat(place.constData(), &st) == 0);

    Journal::Change c;
    c.kind = file ? Journal::FileMoved : Journal::Moved;
    c.from = enc(tmp.path()) + "/gone";
    c.to = dst + '/' + wanted;
    c.dev = quint64(st.st_dev);
    c.ino = quint64(st.st_ino);
    resolveOnDisk(c);
    QCOMPARE(c.state, found ? Journal::Done : Journal::Pending);
    QCOMPARE(c.actual, found ? place : QByteArray());
    QProcess::execute("rm", {"-rf", "--", tmp.path() + "/dst"});
}

// A clean-up run as the journal keeps it on disk: a folder whose name is
// not valid UTF-8 is kept as its bytes (from64), reads back so, and its
// undo makes that very folder again, with its mode.
void TestJournal::storedRunOfNamesNotTextIsTakenBack()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString jdir = tmp.path() + "/journal";
    const QByteArray base = enc(tmp.path()) + "/base";
    QVERIFY(makeDirs(base) && makeDirs(enc(jdir)));
    const QByteArray gone = base + "/E\xff";
    const QByteArray id = "20260101T000000.000-1";
    QFile f(jdir + "/" + QString::fromLatin1(id) + ".jsonl");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"folvane\":1,\"kind\":\"delete-empty\",\"start\":\"2026-01-01T00:00:00.000Z\",\"pid\":1}\n");
    f.write("{\"c\":0,\"op\":\"rmdir\",\"from\":\"" + QString::fromUtf8(gone).toUtf8() + "\",\"from64\":\""
            + gone.toBase64() + "\",\"dev\":1,\"ino\":2,\"mode\":16872}\n");
    f.write("{\"done\":0}\n{\"end\":\"2026-01-01T00:00:01.000Z\"}\n");
    f.close();

    const QList<Journal::Change> c = runChanges(QString::fromLatin1(id), jdir);
    QCOMPARE(c.size(), 1);
    QCOMPARE(c[0].kind, Journal::DeletedEmpty);
    QCOMPARE(c[0].from, gone);
    QCOMPARE(c[0].state, Journal::Done);

    const UndoResult r = undoRun(QString::fromLatin1(id), jdir);
    QVERIFY2(r.started, qPrintable(r.error));
    QCOMPARE(r.failures(), 0);
    QCOMPARE(namesIn(base), QList<QByteArray>{"E\xff"});
    struct stat st;
    QVERIFY(::lstat(gone.constData(), &st) == 0 && S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 07777, 0750u);
    QProcess::execute("rm", {"-rf", "--", tmp.path() + "/base"});
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
