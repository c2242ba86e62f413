// Folders whose pictures are at their destination already, on real trees:
// what the plan says of them, what a merge moves, what the trash step
// sends away, and that undo and recovery give every file back.
#include "engine/changes/journalhistory.h"
#include "engine/changes/merge.h"
#include "engine/plan/plansession.h"
#include "fsutil/fsutil.h"
#include "fsutil/trash.h"
#include "fstree.h"
#include "testutil.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fstree;

namespace {

// Content that no other file of a test shares by chance; big enough to be
// compared by checksum rather than byte by byte.
QByteArray pic(const QByteArray &seed, int size = 100 * 1024)
{
    QByteArray data = seed;
    while (data.size() < size)
        data += seed + QByteArray::number(data.size());
    return data.left(size);
}

// Runs code with the effective user "nobody", so that a file mode really
// keeps it out (root reads everything).
template <typename F>
void asNobody(F code)
{
    struct Back {
        ~Back() { (void)::seteuid(0); }
    } back;
    if (::seteuid(65534) != 0)
        qFatal("seteuid failed");
    code();
}

// Every file's content below dir, wherever it lies: nothing lost means
// every content of before is still somewhere.
QMultiHash<QByteArray, QString> contents(const QString &dir)
{
    QMultiHash<QByteArray, QString> out;
    for (const QString &line : manifest(dir)) {
        if (!line.endsWith('/'))
            out.insert(line.section(' ', -1).toLatin1(), line.section(' ', 0, -2));
    }
    return out;
}

} // namespace

class TestMerge : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString root; // the target; "trip" directly in it is the destination

    void plan(PlanSession &s, MergeMode mode = MergeMode::Auto)
    {
        s.setMergeMode(mode);
        QVERIFY(s.addTargets({root}).isEmpty());
        s.makePlan();
    }

    // Moves the ticked folders of the plan; the run's journal is finished.
    std::unique_ptr<MoveRun> move(PlanSession &s)
    {
        QString error;
        std::unique_ptr<MoveRun> run = s.startMove(&error);
        if (!run)
            qWarning("%s", qPrintable(error));
        else {
            PlanSession::carryOut(*run, {}, [&s](const MoveJob &j) { s.moved(j.dpathFrom); });
            s.endMove(*run);
            PlanSession::finishMove(*run);
        }
        return run;
    }

private slots:
    void init()
    {
        root = tmp.filePath("in");
        QDir(root).removeRecursively();
        QDir(tmp.filePath("data")).removeRecursively();
        QVERIFY(QDir().mkpath(root + "/trip"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.filePath("state")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath("data")));
        QDir(tmp.filePath("state")).removeRecursively();
    }

    // The five findings, each planned and moved: what goes where, and that
    // nothing is lost or overwritten.
    void verdicts_data()
    {
        QTest::addColumn<QStringList>("source");   // name=seed
        QTest::addColumn<QStringList>("existing"); // at the destination
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("match");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QStringList>("left"); // files still in the source after the move
        QTest::addColumn<QStringList>("after"); // the destination's files after the move

        const QStringList ab{"a.jpg=A", "b.jpg=B"};
        QTest::newRow("same") << ab << ab << 0 << "same" << "trip" << false << QStringList{"a.jpg", "b.jpg"}
                              << QStringList{"a.jpg", "b.jpg"};
        QTest::newRow("contained") << ab << QStringList{"a.jpg=A", "b.jpg=B", "c.jpg=C"} << 0 << "contained"
                                   << "trip" << false << QStringList{"a.jpg", "b.jpg"}
                                   << QStringList{"a.jpg", "b.jpg", "c.jpg"};
        QTest::newRow("overlap merges") << ab << QStringList{"a.jpg=A", "z.jpg=Z"} << 0 << "overlap" << "trip"
                                        << true << QStringList{"a.jpg"}
                                        << QStringList{"a.jpg", "b.jpg", "z.jpg"};
        QTest::newRow("overlap, merge never") << ab << QStringList{"a.jpg=A"} << 1 << "overlap" << "trip(1)"
                                              << true << QStringList{} << QStringList{"a.jpg"};
        QTest::newRow("conflict") << ab << QStringList{"a.jpg=other"} << 0 << "conflict" << "trip(1)" << true
                                  << QStringList{} << QStringList{"a.jpg"};
        QTest::newRow("new") << ab << QStringList{"z.jpg=Z"} << 0 << "new" << "trip(1)" << true << QStringList{}
                             << QStringList{"z.jpg"};
    }

    void verdicts()
    {
        QFETCH(QStringList, source);
        QFETCH(QStringList, existing);
        QFETCH(int, mode);
        QFETCH(QString, match);
        QFETCH(QString, to);
        QFETCH(bool, ticked);
        QFETCH(QStringList, left);
        QFETCH(QStringList, after);
        const QString src = root + "/card/trip";
        for (const QString &f : source)
            QVERIFY(put(src + '/' + f.section('=', 0, 0), pic(f.section('=', 1).toUtf8())));
        for (const QString &f : existing)
            QVERIFY(put(root + "/trip/" + f.section('=', 0, 0), pic(f.section('=', 1).toUtf8())));
        const QMultiHash<QByteArray, QString> before = contents(root);

        PlanSession s;
        plan(s, mode ? MergeMode::Never : MergeMode::Auto);
        const PlanEntry *e = s.entry(src);
        QVERIFY(e);
        QVERIFY(e->match().compared);
        QCOMPARE(verdictName(e->match().verdict), match);
        QCOMPARE(s.toOf(src), root + '/' + to);
        QCOMPARE(e->ticked, ticked);
        // The reason is there for the tooltip; the counts for the summary.
        QVERIFY(!s.matchText(src).isEmpty());
        QCOMPARE(s.summary().alreadyThere, ticked ? 0 : 1);
        QCOMPARE(s.summary().merging, to == "trip" && ticked ? 1 : 0);

        std::unique_ptr<MoveRun> run = move(s);
        QVERIFY(run);
        QVERIFY(run->result.failures.isEmpty());
        QVERIFY(run->kept.isEmpty());
        QVERIFY(run->complete());
        QStringList leftNow = QDir(src).entryList(QDir::Files);
        QCOMPARE(leftNow, left);
        QCOMPARE(QDir(root + "/trip").entryList(QDir::Files), after);
        // Every content is still there, none was overwritten.
        const QMultiHash<QByteArray, QString> now = contents(root);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(now.contains(it.key()), qPrintable(it.value()));
        for (const QString &f : existing)
            QCOMPARE(readFile(root + "/trip/" + f.section('=', 0, 0)), pic(f.section('=', 1).toUtf8()));

        // One undo puts it all back.
        const UndoResult undone = PlanSession::undo(lastUndoableRun().id);
        QVERIFY(undone.started && !undone.partly);
        QCOMPARE(contents(root), before);
    }

    // The second of two identical folders is there once the first has moved.
    void twoIdenticalSourcesInOnePlan()
    {
        for (const QString &card : {"card1", "card2"}) {
            QVERIFY(put(root + '/' + card + "/party/p1.jpg", pic("P1")));
            QVERIFY(put(root + '/' + card + "/party/p2.jpg", pic("P2")));
        }
        // A third holds one more picture: it merges into what the first brings.
        QVERIFY(put(root + "/card3/party/p1.jpg", pic("P1")));
        QVERIFY(put(root + "/card3/party/p3.jpg", pic("P3")));
        PlanSession s;
        plan(s);
        QVERIFY(!s.entry(root + "/card1/party")->match().compared);
        QCOMPARE(s.toOf(root + "/card1/party"), root + "/party");
        const PlanEntry *second = s.entry(root + "/card2/party");
        QCOMPARE(verdictName(second->match().verdict), QString("same"));
        QCOMPARE(s.toOf(root + "/card2/party"), root + "/party");
        QVERIFY(!second->ticked);
        QCOMPARE(verdictName(s.entry(root + "/card3/party")->match().verdict), QString("overlap"));

        std::unique_ptr<MoveRun> run = move(s);
        QVERIFY(run && run->complete());
        QCOMPARE(QDir(root + "/party").entryList(QDir::Files), QStringList({"p1.jpg", "p2.jpg", "p3.jpg"}));
        QCOMPARE(QDir(root + "/card2/party").entryList(QDir::Files), QStringList({"p1.jpg", "p2.jpg"}));
        QCOMPARE(QDir(root + "/card3/party").entryList(QDir::Files), QStringList({"p1.jpg"}));
        QVERIFY(!pathTaken(root + "/party(1)"));
    }

    // Hundreds of folders of two names, compared on two cores (as the
    // search finds them, and from the end back while the plan goes on): each
    // gets the finding and the To-path it gets alone, whichever side
    // compared it, and numbered names stay distinct.
    void manyFoldersOfOneName()
    {
        const int cards = 150;
        QVERIFY(put(root + "/trip/a.jpg", pic("A")));        // compared by checksum
        QVERIFY(put(root + "/trip/s.jpg", pic("S", 1000))); // byte by byte
        const QStringList tripVerdicts{"same", "contained", "overlap", "conflict", "new"};
        for (int i = 0; i < cards; ++i) {
            const QString card = root + QString("/card%1").arg(i, 3, 10, QChar('0'));
            switch (i % 5) {
            case 0:
                QVERIFY(put(card + "/trip/a.jpg", pic("A")));
                QVERIFY(put(card + "/trip/s.jpg", pic("S", 1000)));
                break;
            case 1: QVERIFY(put(card + "/trip/s.jpg", pic("S", 1000))); break;
            case 2:
                QVERIFY(put(card + "/trip/s.jpg", pic("S", 1000)));
                QVERIFY(put(card + QString("/trip/n%1.jpg").arg(i), pic("N", 1000)));
                break;
            case 3: QVERIFY(put(card + "/trip/s.jpg", pic("X", 1000))); break;
            case 4: QVERIFY(put(card + QString("/trip/z%1.jpg").arg(i), pic("Z", 1000))); break;
            }
            // "party" is on no disk: each is compared with the first.
            QVERIFY(put(card + "/party/p.jpg", pic(i % 3 == 2 ? "Q" : "P", 2000)));
        }
        for (int round = 0; round < 3; ++round) {
            PlanSession s;
            plan(s);
            QSet<QString> numbered;
            int nNumbered = 0;
            for (int i = 0; i < cards; ++i) {
                const QString card = root + QString("/card%1").arg(i, 3, 10, QChar('0'));
                const QString trip = card + "/trip";
                const PlanEntry *e = s.entry(trip);
                QVERIFY2(e && e->match().compared, qPrintable(trip));
                QCOMPARE(verdictName(e->match().verdict), tripVerdicts.at(i % 5));
                const bool staysNamed = i % 5 <= 2;
                QCOMPARE(e->ticked, i % 5 >= 2);
                if (staysNamed) {
                    QCOMPARE(s.toOf(trip), root + "/trip");
                } else {
                    QVERIFY2(s.toOf(trip).startsWith(root + "/trip("), qPrintable(s.toOf(trip)));
                    numbered << s.toOf(trip);
                    ++nNumbered;
                }
                const QString party = card + "/party";
                const PlanEntry *p = s.entry(party);
                QVERIFY(p);
                if (i == 0) {
                    QVERIFY(!p->match().compared);
                    QCOMPARE(s.toOf(party), root + "/party");
                } else if (i % 3 == 2) {
                    QCOMPARE(verdictName(p->match().verdict), QString("conflict"));
                    QVERIFY(s.toOf(party).startsWith(root + "/party("));
                    numbered << s.toOf(party);
                    ++nNumbered;
                } else {
                    QCOMPARE(verdictName(p->match().verdict), QString("same"));
                    QCOMPARE(s.toOf(party), root + "/party");
                    QVERIFY(!p->ticked);
                }
            }
            QCOMPARE(numbered.size(), nNumbered);
        }
    }

    // A thousand folders of names of their own, then repeats: the helper
    // has stopped taking folders by then, and every repeat is still
    // compared (by the plan, or by the helper from the end).
    void repeatsAfterManyUniqueFolders()
    {
        QVERIFY(put(root + "/trip/s.jpg", pic("S", 1000)));
        for (int i = 0; i < 1100; ++i)
            QVERIFY(put(root + QString("/a/u%1/p.jpg").arg(i, 4, 10, QChar('0')), pic("U", 10)));
        for (int i = 0; i < 40; ++i) {
            const QString card = root + QString("/b/card%1").arg(i, 2, 10, QChar('0'));
            QVERIFY(put(card + "/trip/s.jpg", pic(i % 2 ? "S" : "X", 1000)));
            QVERIFY(put(card + "/party/p.jpg", pic("P", 1000)));
        }
        PlanSession s;
        plan(s);
        for (int i = 0; i < 40; ++i) {
            const QString card = root + QString("/b/card%1").arg(i, 2, 10, QChar('0'));
            const PlanEntry *trip = s.entry(card + "/trip");
            QVERIFY(trip && trip->match().compared);
            QCOMPARE(verdictName(trip->match().verdict), QString(i % 2 ? "same" : "conflict"));
            const PlanEntry *party = s.entry(card + "/party");
            QVERIFY(party);
            QCOMPARE(party->match().compared, i > 0);
            QCOMPARE(s.toOf(card + "/party"), root + "/party");
        }
        QVERIFY(!s.entry(root + "/a/u0500")->match().compared);
    }

    // Links inside: a hard link of the destination's file is that file, a
    // link is the same as a link holding the same text; a new link moves as
    // a link, and the trash step takes only the source's name away.
    void linksInside()
    {
        const QString src = root + "/card/trip";
        QVERIFY(put(root + "/trip/a.jpg", pic("A")));
        QVERIFY(QDir().mkpath(src));
        QCOMPARE(::link(enc(root + "/trip/a.jpg").constData(), enc(src + "/a.jpg").constData()), 0);
        QCOMPARE(::symlink("a.jpg", enc(root + "/trip/l.jpg").constData()), 0);
        QCOMPARE(::symlink("a.jpg", enc(src + "/l.jpg").constData()), 0);
        QCOMPARE(::symlink("elsewhere.jpg", enc(src + "/new.jpg").constData()), 0);
        QVERIFY(put(src + "/b.jpg", pic("B")));
        QCOMPARE(::link(enc(src + "/b.jpg").constData(), enc(src + "/b2.jpg").constData()), 0);

        PlanSession s;
        plan(s);
        const PlanEntry *e = s.entry(src);
        QCOMPARE(verdictName(e->match().verdict), QString("overlap"));
        QCOMPARE(e->match().sameFiles, 2);
        std::unique_ptr<MoveRun> run = move(s);
        QVERIFY(run && run->complete());
        QCOMPARE(QDir(src).entryList(QDir::Files | QDir::System), QStringList({"a.jpg", "l.jpg"}));
        QCOMPARE(QFile::symLinkTarget(root + "/trip/new.jpg").section('/', -1), QString("elsewhere.jpg"));
        QFileInfo moved(root + "/trip/new.jpg");
        QVERIFY(moved.isSymLink());
        // The two names of one file stay one file.
        struct stat b1, b2;
        QCOMPARE(::lstat(enc(root + "/trip/b.jpg").constData(), &b1), 0);
        QCOMPARE(::lstat(enc(root + "/trip/b2.jpg").constData(), &b2), 0);
        QCOMPARE(b1.st_ino, b2.st_ino);

        const TrashRunResult t = PlanSession::trashDuplicates(s.duplicateFolders(), s.planChecksums());
        QVERIFY2(t.error.isEmpty() && t.failures.isEmpty(), qPrintable(t.error));
        QCOMPARE(t.trashed, 2);
        QVERIFY(!pathTaken(src));
        QCOMPARE(readFile(root + "/trip/a.jpg"), pic("A"));
        QCOMPARE(QFile::symLinkTarget(root + "/trip/l.jpg").section('/', -1), QString("a.jpg"));
    }

    // A file that cannot be read is never taken for the same: the folder
    // is a conflict, and a merge the user asks for keeps it beside the
    // destination's file under a numbered name.
    void unreadableFileIsDifferent()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to plan as the user nobody");
        const QString src = root + "/card/trip";
        QVERIFY(put(src + "/a.jpg", pic("A")));
        QVERIFY(put(src + "/b.jpg", pic("B")));
        QVERIFY(put(root + "/trip/a.jpg", pic("A")));
        QVERIFY(put(root + "/trip/b.jpg", pic("B")));
        // Everything belongs to nobody, who cannot read b.jpg.
        QVERIFY(::chmod(enc(tmp.path()).constData(), 0755) == 0);
        const QString state = tmp.filePath("state-nobody");
        QVERIFY(QDir().mkpath(state));
        for (const QString &path : QStringList{root, state}) {
            QVERIFY(::lchown(enc(path).constData(), 65534, 65534) == 0);
            QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                QVERIFY(::lchown(enc(it.next()).constData(), 65534, 65534) == 0);
        }
        QVERIFY(::chmod(enc(src + "/b.jpg").constData(), 0) == 0);
        qputenv("XDG_STATE_HOME", enc(state));
        PlanSession s;
        std::unique_ptr<MoveRun> run;
        asNobody([&] {
            plan(s);
            const PlanEntry *e = s.entry(src);
            QVERIFY(e && e->match().compared);
            QCOMPARE(verdictName(e->match().verdict), QString("conflict"));
            QCOMPARE(e->match().conflicts, QList<QByteArray>{"b.jpg"});
            QCOMPARE(s.toOf(src), root + "/trip(1)");
            QVERIFY(e->ticked);
            // Merged all the same, it goes beside the destination's file.
            QVERIFY(s.setMerge(src, true));
            QCOMPARE(s.toOf(src), root + "/trip");
            run = move(s);
        });
        QVERIFY(run && run->complete());
        QCOMPARE(QDir(root + "/trip").entryList(QDir::Files), QStringList({"a.jpg", "b(1).jpg", "b.jpg"}));
        QCOMPARE(readFile(root + "/trip/b(1).jpg"), pic("B"));
        QCOMPARE(QDir(src).entryList(QDir::Files), QStringList({"a.jpg"}));
    }

    // Switching between a merge and a numbered folder.
    void switchMerge()
    {
        const QString src = root + "/card/trip";
        QVERIFY(put(src + "/a.jpg", pic("A")));
        QVERIFY(put(root + "/trip/a.jpg", pic("A")));
        QVERIFY(put(root + "/x/trip/z.jpg", pic("Z"))); // not planned into trip: another folder "trip"
        PlanSession s;
        plan(s);
        QVERIFY(s.entry(src)->match().alreadyThere());
        QVERIFY(!s.canMerge(root + "/nothing"));
        // A folder already there sent to a folder of its own goes, ticked.
        QVERIFY(s.setMerge(src, false));
        QVERIFY(s.entry(src)->ticked);
        QVERIFY(s.toOf(src).startsWith(root + "/trip("));
        QVERIFY(s.matchText(src).contains("numbered"));
        QVERIFY(s.setMerge(src, true));
        QVERIFY(!s.entry(src)->ticked);
        QCOMPARE(s.toOf(src), root + "/trip");
        // Ticked all the same, it moves nothing: every file is there.
        s.setTicked(src, true);
        std::unique_ptr<MoveRun> run = move(s);
        QVERIFY(run && run->complete());
        QCOMPARE(QDir(src).entryList(QDir::Files), QStringList({"a.jpg"}));
        // Another destination forgets what was found at the old one.
        PlanSession t;
        plan(t);
        t.editTo(src, root + "/elsewhere");
        QVERIFY(!t.entry(src)->match().compared);
        QVERIFY(t.entry(src)->ticked);
    }

    // A file changed between the plan and the move is compared again: the
    // run keeps it where it is and says so.
    void fileChangedSinceThePlan()
    {
        const QString src = root + "/card/trip";
        QVERIFY(put(src + "/a.jpg", pic("A")));
        QVERIFY(put(src + "/b.jpg", pic("B")));
        QVERIFY(put(root + "/trip/a.jpg", pic("A")));
        PlanSession s;
        plan(s);
        QCOMPARE(verdictName(s.entry(src)->match().verdict), QString("overlap"));
        // Edited since: the same size, other bytes, a later time.
        QVERIFY(put(src + "/a.jpg", pic("a")));
        struct stat st;
        QCOMPARE(::stat(enc(src + "/a.jpg").constData(), &st), 0);
        st.st_mtim.tv_sec += 10;
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, enc(src + "/a.jpg").constData(), times, 0), 0);
        std::unique_ptr<MoveRun> run = move(s);
        QVERIFY(run);
        QCOMPARE(run->kept.size(), 1);
        QCOMPARE(run->kept.first().dpath, src + "/a.jpg");
        QCOMPARE(readFile(src + "/a.jpg"), pic("a"));
        QCOMPARE(readFile(root + "/trip/a.jpg"), pic("A"));
        QCOMPARE(readFile(root + "/trip/b.jpg"), pic("B"));
    }

    // The trash step: only files the destination holds byte for byte right
    // now go, each with its info file; undo puts them back.
    void trashDuplicates()
    {
        const QString src = root + "/card/trip";
        QVERIFY(put(src + "/a.jpg", pic("A")));
        QVERIFY(put(src + "/b.jpg", pic("B")));
        QVERIFY(put(src + "/c.jpg", pic("C")));
        QVERIFY(put(root + "/trip/a.jpg", pic("A")));
        QVERIFY(put(root + "/trip/b.jpg", pic("B")));
        PlanSession s;
        plan(s);
        std::unique_ptr<MoveRun> run = move(s);
        QVERIFY(run && run->complete());
        QCOMPARE(s.duplicateFolders(), (QList<DuplicateFolder>{{src, root + "/trip"}}));
        // b changes after the merge, in place, keeping its size and time: its
        // change time gives it away, and it stays.
        struct stat st;
        QCOMPARE(::stat(enc(src + "/b.jpg").constData(), &st), 0);
        {
            QFile f(src + "/b.jpg");
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(50000);
            f.write("x");
        }
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, enc(src + "/b.jpg").constData(), times, 0), 0);
        const QStringList changed = manifest(root);

        const TrashRunResult t = PlanSession::trashDuplicates(s.duplicateFolders(), s.planChecksums());
        QVERIFY2(t.error.isEmpty() && t.failures.isEmpty(), qPrintable(t.error));
        QCOMPARE(t.trashed, 1);
        QCOMPARE(QDir(src).entryList(QDir::Files), QStringList({"b.jpg"}));
        const QString trash = tmp.filePath("data/Trash");
        QCOMPARE(readFile(trash + "/files/a.jpg"), pic("A"));
        const QByteArray info = readFile(trash + "/info/a.jpg.trashinfo");
        QVERIFY2(info.contains("Path=" + QFile::encodeName(src + "/a.jpg").toPercentEncoding("/")), info.constData());
        QCOMPARE(lastUndoableRun().kind, Journal::TrashRun);

        const UndoResult undone = PlanSession::undo(t.runId);
        QVERIFY(undone.started && !undone.partly);
        QCOMPARE(manifest(root), changed);
        QVERIFY(QDir(trash + "/files").isEmpty());
        QVERIFY(QDir(trash + "/info").isEmpty());
    }

    // A merge onto another file system copies the new files; undo brings
    // them back whole.
    void mergeAcrossFileSystems()
    {
        const QString dest = root + "/trip";
        Mount usb;
        if (!usb.tmpfs(dest, "16m"))
            QSKIP(qPrintable(usb.error));
        const QString src = root + "/card/trip";
        QVERIFY(put(src + "/a.jpg", pic("A")));
        QVERIFY(put(src + "/b.jpg", pic("B", 3 << 20)));
        QVERIFY(put(dest + "/a.jpg", pic("A")));
        const QStringList before = manifest(root);
        PlanSession s;
        plan(s);
        QCOMPARE(verdictName(s.entry(src)->match().verdict), QString("overlap"));
        std::unique_ptr<MoveRun> run = move(s);
        QVERIFY(run && run->complete());
        QCOMPARE(readFile(dest + "/b.jpg"), pic("B", 3 << 20));
        QCOMPARE(QDir(src).entryList(QDir::Files), QStringList({"a.jpg"}));
        const UndoResult undone = PlanSession::undo(lastUndoableRun().id);
        QVERIFY(undone.started && !undone.partly);
        QCOMPARE(manifest(root), before);
    }

    // A run cut short after its file moves were made but before they were
    // marked: the disk tells which were made, and undo takes them back; the
    // same for a file sent to the Trash.
    void interruptedRunsAreResolved()
    {
        const QString src = root + "/card/trip";
        QVERIFY(put(src + "/a.jpg", pic("A")));
        QVERIFY(put(src + "/b.jpg", pic("B")));
        QVERIFY(put(root + "/trip/a.jpg", pic("other")));
        const QStringList before = manifest(root);
        // A child process writes the changes down, makes them, and dies
        // before it marks them.
        const pid_t pid = ::fork();
        if (pid == 0) {
            Journal j;
            if (!j.begin(Journal::MoveRun))
                ::_exit(1);
            // a.jpg's name is taken: it goes to a numbered file name.
            const int a = j.intend(Journal::FileMoved, enc(src + "/a.jpg"), enc(root + "/trip/a.jpg"));
            const int t = j.intend(Journal::Trashed, enc(src + "/b.jpg"));
            if (a < 0 || t < 0 || !j.sync())
                ::_exit(2);
            if (::rename(enc(src + "/a.jpg").constData(), enc(root + "/trip/a(1).jpg").constData()) != 0)
                ::_exit(3);
            if (!moveToTrash(enc(src + "/b.jpg")).ok)
                ::_exit(4);
            ::_exit(0);
        }
        int status = -1;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QList<Journal::Run> runs = interruptedRuns();
        QCOMPARE(runs.size(), 1);
        const QList<Journal::Change> changes = runChanges(runs.first().id);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).state, Journal::Done);
        QCOMPARE(changes.at(0).actual, enc(root + "/trip/a(1).jpg"));
        QCOMPARE(changes.at(1).state, Journal::Done);
        QVERIFY(changes.at(1).actual.endsWith("/files/b.jpg"));
        QCOMPARE(undoCount(runs.first().id), 2);

        const UndoResult undone = PlanSession::undo(runs.first().id);
        QVERIFY(undone.started && !undone.partly);
        QCOMPARE(manifest(root), before);
    }
};

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
