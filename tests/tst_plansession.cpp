// The plan session's rules on real folders, without a window: planning,
// the corrections a user makes, the move from the ticks, and what an undo
// gives back.
#include "engine/changes/journalhistory.h"
#include "engine/plan/plansession.h"
#include "engine/changes/runreport.h"
#include "fsutil/fsutil.h"
#include "fstree.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fstree;

class TestPlanSession : public QObject
{
    Q_OBJECT

    // The entries below match anywhere in a path.
    QTemporaryDir tmp = tempDirAvoiding({"cat", "dog", "snow"});
    QString root;

    // Two cats folders, a dogs folder, a snow folder the rules do not
    // know, and a taken destination.
    void makeTree()
    {
        QDir(root).removeRecursively();
        put(root + "/in/A/cats/1.jpg", "a1");
        put(root + "/in/B/cats/2.jpg", "b2");
        put(root + "/in/B/dogs/3.png", "d3");
        put(root + "/in/snow/4.jpg", "s4");
        put(root + "/sorted/Animals/dogs/taken.txt", "t");
        put(root + "/rules.ctg", (root + "/sorted\ncat, Animals\ndog, Animals\n").toUtf8());
    }

    void planned(PlanSession &s, bool withRules = true)
    {
        if (withRules)
            QVERIFY(s.loadCategoryFile(root + "/rules.ctg"));
        QVERIFY(s.addTargets({root + "/in"}).isEmpty());
        s.makePlan();
    }

private slots:
    void init()
    {
        root = tmp.filePath("t");
        makeTree();
        qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.filePath("state")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath("data")));
        QDir(tmp.filePath("state")).removeRecursively();
        QDir(tmp.filePath("data")).removeRecursively();
    }

    void planAndItsReadings()
    {
        PlanSession s;
        planned(s);
        QCOMPARE(s.foundCount(), 4);
        QCOMPARE(s.targetsBase(), root + "/in");
        QCOMPARE(s.toDisplayBase(), root + "/sorted");
        QCOMPARE(s.movePlan().fromTo,
                 (QMap<QString, QString>{{root + "/in/A/cats", root + "/sorted/Animals/cats"},
                                         {root + "/in/B/cats", root + "/sorted/Animals/cats(1)"},
                                         {root + "/in/B/dogs", root + "/sorted/Animals/dogs(1)"}}));
        // Every folder found is in the plan's view, planned or not.
        QCOMPARE(s.planEntries().size(), 4);
        QCOMPARE(s.groupText(root + "/in/snow"), QString("--"));
        QCOMPARE(s.toDisplayText(s.toOf(root + "/in/B/cats")), QString("Animals/cats(1)"));

        // Without the rules' tick the same folders go into the base.
        s.setUseCategory(false);
        QVERIFY(!s.categoryMode());
        s.makePlan();
        QCOMPARE(s.toDisplayBase(), root + "/in");
        QCOMPARE(s.toOf(root + "/in/B/dogs"), root + "/in/dogs");
        QVERIFY(!s.planEntries().contains(root + "/in/snow")); // already directly in the base
    }

    void corrections()
    {
        PlanSession s;
        planned(s);
        // A group for the folder the rules did not place.
        s.changeGroup({root + "/in/snow"}, "Animals");
        QCOMPARE(s.groupText(root + "/in/snow"), QString("Animals"));
        QCOMPARE(s.toOf(root + "/in/snow"), root + "/sorted/Animals/snow");
        // No group: no plan.
        s.changeGroup({root + "/in/B/dogs"}, QString());
        QVERIFY(!s.movePlan().fromTo.contains(root + "/in/B/dogs"));
        QCOMPARE(s.groupText(root + "/in/B/dogs"), QString("--"));
        // A typed destination: relative to the To column's base, made free.
        QCOMPARE(s.editTo(root + "/in/A/cats", "Animals/cats(1)"), root + "/sorted/Animals/cats(1)(1)");
        QCOMPARE(s.editTo(root + "/in/A/cats", root + "/elsewhere/../else"), root + "/else");
        QCOMPARE(s.editTo(root + "/in/A/cats", QStringLiteral("bad") + QChar(0) + QStringLiteral("name")), QString());
        QCOMPARE(s.toOf(root + "/in/A/cats"), root + "/else");

        // A term folder renamed on disk keeps going where it went, under
        // its new name; the folders of a renamed middle folder follow it.
        QString renamed = root + "/in/B/kittens";
        QVERIFY(s.renameFolder(root + "/in/B/cats", renamed, nullptr));
        QCOMPARE(s.toOf(renamed), root + "/sorted/Animals/kittens");
        QVERIFY(!s.planEntries().contains(root + "/in/B/cats"));
        QString middle = root + "/in/C";
        QVERIFY(s.renameFolder(root + "/in/B", middle, nullptr));
        QCOMPARE(s.toOf(root + "/in/C/kittens"), root + "/sorted/Animals/kittens");
        QVERIFY(s.planEntries().contains(root + "/in/C/dogs"));
        QVERIFY(isDirPath(root + "/in/C/kittens"));
    }

    void moveTakesTheTicksAndUndoGivesThePlanBack()
    {
        PlanSession s;
        planned(s);
        s.changeGroup({root + "/in/snow"}, "Animals");
        s.editTo(root + "/in/B/dogs", "Dogs");
        s.setTicked(root + "/in/B/cats", false);
        const QMap<QString, QString> before = s.movePlan().fromTo;
        const QStringList disk = manifest(root);

        QString error;
        std::unique_ptr<MoveRun> run = s.startMove(&error);
        QVERIFY2(run, qPrintable(error));
        // Every folder of the plan counts for the progress, ticked or not.
        QCOMPARE(run->planned, 4);
        QCOMPARE(run->jobs.size(), 3);
        QCOMPARE(run->unticked, 1);
        QCOMPARE(run->planIndex, QList<int>({0, 2, 3}));
        PlanSession::carryOut(*run, {}, [&s](const MoveJob &j) { s.moved(j.dpathFrom); });
        s.endMove(*run);
        PlanSession::finishMove(*run);
        QVERIFY(!run->complete()); // one folder was not ticked
        QCOMPARE(s.movePlan().fromTo.keys(), QStringList({root + "/in/B/cats"}));
        QVERIFY(isDirPath(root + "/sorted/Dogs"));

        const UndoResult undone = PlanSession::undo(lastUndoableRun().id);
        QVERIFY(undone.started && !undone.partly);
        QVERIFY(s.restoreAfterUndo(undone));
        QCOMPARE(manifest(root), disk);
        // The plan as it was just before the move: groups, typed
        // destinations and ticks.
        QCOMPARE(s.movePlan().fromTo, before);
        QCOMPARE(s.groupText(root + "/in/snow"), QString("Animals"));
        QVERIFY(!s.entry(root + "/in/B/cats")->ticked);
        QVERIFY(s.entry(root + "/in/A/cats")->ticked);
    }

    void undoOfAForeignOrPartialRunPlansAfresh()
    {
        PlanSession s;
        planned(s);
        // A run the session did not make (the command line's, say).
        {
            PlanSession other;
            planned(other);
            QString error;
            std::unique_ptr<MoveRun> run = other.startMove(&error);
            QVERIFY(run);
            PlanSession::carryOut(*run);
            PlanSession::finishMove(*run);
        }
        const UndoResult undone = PlanSession::undo(lastUndoableRun().id);
        QVERIFY(undone.started);
        QVERIFY(!s.restoreAfterUndo(undone));
    }

    void renameTakenBack()
    {
        PlanSession s;
        planned(s);
        QString renamed = root + "/in/B/kittens";
        QVERIFY(s.renameFolder(root + "/in/B/cats", renamed, nullptr));
        const UndoResult undone = PlanSession::undo(lastUndoableRun().id);
        QVERIFY(undone.started && !undone.partly);
        QVERIFY(s.restoreAfterUndo(undone));
        QVERIFY(isDirPath(root + "/in/B/cats"));
        QVERIFY(s.planEntries().contains(root + "/in/B/cats"));
        QVERIFY(!s.planEntries().contains(renamed));
        QCOMPARE(s.toOf(root + "/in/B/cats"), root + "/sorted/Animals/cats(1)");
    }
    void planKnowsWhatItWasMadeFrom_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("said");
        QTest::newRow("target added") << "target" << "the target folders changed";
        QTest::newRow("other category file") << "other file" << "the category file changed";
        QTest::newRow("category file edited") << "edited" << "the category file changed";
        QTest::newRow("rules unticked") << "unticked" << "the category file is not used now";
        QTest::newRow("MoveTo") << "moveTo" << "MoveTo changed";
        QTest::newRow("merge mode") << "merge" << "the merge mode changed";
    }

    void planKnowsWhatItWasMadeFrom()
    {
        QFETCH(QString, change);
        QFETCH(QString, said);
        PlanSession s;
        planned(s);
        QCOMPARE(s.outOfDate(), QString());
        QCOMPARE(s.moveBase(), root + "/sorted");
        // A rename on disk is followed by plan and inputs alike.
        QString renamed = root + "/in/B/kittens";
        QVERIFY(s.renameFolder(root + "/in/B/cats", renamed, nullptr));
        QCOMPARE(s.outOfDate(), QString());

        put(root + "/more/x/1.jpg", "x");
        put(root + "/other.ctg", (root + "/elsewhere\ncat, Cats\n").toUtf8());
        if (change == "target")
            s.addTargets({root + "/more"});
        else if (change == "other file")
            s.loadCategoryFile(root + "/other.ctg");
        else if (change == "edited")
            put(root + "/rules.ctg", (root + "/sorted\ncat, Cats\ndog, Animals\n").toUtf8());
        else if (change == "unticked")
            s.setUseCategory(false);
        else if (change == "moveTo")
            s.setMoveTo(root + "/else");
        else if (change == "merge")
            s.setMergeMode(MergeMode::Never);
        QVERIFY2(s.outOfDate().contains(said), qPrintable(s.outOfDate()));
        // Out of date, MoveTo names the base the next plan would use.
        if (change == "moveTo")
            QCOMPARE(s.moveBase(), root + "/else");

        // Planning again (reading an edited file anew) fits again.
        s.reloadChangedCategoryFile();
        s.makePlan();
        QCOMPARE(s.outOfDate(), QString());
        if (change == "edited")
            QCOMPARE(s.toOf(root + "/in/A/cats"), root + "/sorted/Cats/cats");
    }

    void mergeOnlyWhereTheDestinationHoldsSomeFiles()
    {
        // cats meets a folder holding one of its pictures; dogs one holding
        // nothing of its own.
        put(root + "/in/A/cats/5.jpg", "a5");
        put(root + "/sorted/Animals/cats/1.jpg", "a1");
        PlanSession s;
        planned(s);
        const QString cats = root + "/in/A/cats";
        const QString dogs = root + "/in/B/dogs";
        QVERIFY(s.canMerge(cats) && s.canMerge(dogs));
        QCOMPARE(s.whyNoMerge(cats), QString());
        QVERIFY(s.setMerge(cats, false));
        QVERIFY(s.setMerge(cats, true));
        QCOMPARE(s.toOf(cats), root + "/sorted/Animals/cats");

        QVERIFY(!s.whyNoMerge(dogs).isEmpty());
        QVERIFY(!s.setMerge(dogs, true));
        QCOMPARE(s.toOf(dogs), root + "/sorted/Animals/dogs(1)");
    }

    void movePlanKnowsEachDestination()
    {
        // Two folders planned to one path (an edit may do that): removing
        // one keeps the path taken.
        MovePlan plan;
        plan.set("/f1", "/same");
        plan.set("/f2", "/same");
        plan.remove("/f1");
        QVERIFY(plan.isPlannedTo("/same"));
        plan.set("/f2", "/other");
        QVERIFY(!plan.isPlannedTo("/same"));
        plan.clear();
        QVERIFY(!plan.isPlannedTo("/other"));
    }

    // The whole run (moves, a merge, the Trash step, the clean-up) is one
    // journal run, and its report, the history and the undo count alike.
    void oneRunOneReport()
    {
        const QByteArray same(70000, 's');
        const QString in = root + "/in2";
        put(in + "/trip/1.jpg", same);
        put(in + "/x/trip/1.jpg", same); // merges: adds 2.jpg and 3.jpg
        put(in + "/x/trip/2.jpg", "two");
        put(in + "/x/trip/3.jpg", "three");
        put(in + "/old/5.jpg", same + "5");
        put(in + "/y/old/5.jpg", same + "5"); // already there
        put(in + "/z/a/p.jpg", "p");
        put(in + "/z/b/q.jpg", "q");
        put(in + "/w/c/r.jpg", "r");
        const QStringList disk = manifest(in);

        PlanSession s;
        QVERIFY(s.addTargets({in}).isEmpty());
        s.makePlan();
        const MovePreview preview = s.movePreview(true);
        QCOMPARE(preview.moving, 3);
        QCOMPARE(preview.merging, 1);
        QCOMPARE(preview.alreadyThere, 1);
        QCOMPARE(preview.trashFiles, 2);
        QCOMPARE(moveQuestion(preview),
                 QString("Move 3 folders, merge 1 folders into the folder at their destination, "
                         "send 2 duplicate files to the Trash, leave 1 folders that are there already"));

        QString error;
        std::unique_ptr<MoveRun> run = s.startMove(&error);
        QVERIFY2(run, qPrintable(error));
        run->trash = true;
        QHash<int, QList<QPair<int, int>>> progress; // step -> (k, n)
        QStringList offered;
        MoveHooks hooks;
        hooks.progress = [&](MoveStep step, int k, int n) { progress[int(step)] << qMakePair(k, n); };
        hooks.moved = [&s](const MoveJob &j) { s.moved(j.dpathFrom); };
        hooks.cleanUp = [&](const QStringList &empty) {
            offered = empty;
            return true;
        };
        PlanSession::runMove(*run, hooks);
        s.endMove(*run);
        const RunReport &r = run->report;
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.value(0).reason));
        QCOMPARE(r.moved, 3);
        QCOMPARE(r.merged, 1);
        QCOMPARE(r.filesAdded, 2);
        QCOMPARE(r.trashed, 2);
        QCOMPARE(r.alreadyThere, 1);
        QCOMPARE(r.stayed, 0);
        QVERIFY(r.trashStep && r.cleanedUp && !r.stopped);
        QVERIFY(!isDirPath(in + "/x") && !isDirPath(in + "/y") && !isDirPath(in + "/z"));
        // The folders the Trash step emptied, then those the clean-up found.
        QCOMPARE(r.deletedEmpty, int(run->trashed.removedFolders.size() + offered.size()));

        // Every range is true: the clean-up's total is what it deleted.
        for (auto it = progress.cbegin(); it != progress.cend(); ++it) {
            for (const auto &[k, n] : it.value())
                QVERIFY2(n > 0 && k <= n, qPrintable(QString("step %1: %2/%3").arg(it.key()).arg(k).arg(n)));
        }
        QCOMPARE(progress.value(int(MoveStep::CleanUp)).last(), qMakePair(int(offered.size()), int(offered.size())));

        // One run in the history, counted as the report counts.
        const QList<Journal::Run> runs = journalHistory();
        QCOMPARE(runs.size(), 1);
        const Journal::Run &h = runs.first();
        QCOMPARE(h.id, r.runId);
        QCOMPARE(h.state, Journal::Finished);
        QCOMPARE(RunReport::of(h).moved, r.moved);
        QCOMPARE(runSummary(h), runDoneParts(r).join(", "));
        QCOMPARE(runSummary(h), QString("moved 3 folders, merged 1 folders (2 files), sent 2 files to the Trash, "
                                        "deleted %1 empty folders").arg(r.deletedEmpty));
        QCOMPARE(runSummaryText(r), QString("Moved 3 folders, merged 1 folders (2 files), sent 2 files to the Trash, "
                                            "deleted %1 empty folders, 1 already there, 0 failed, 0 stayed.")
                                        .arg(r.deletedEmpty));

        // One undo takes all of it back, and says so in the same numbers.
        const UndoResult undone = PlanSession::undo(h.id);
        QVERIFY(undone.started && !undone.partly);
        QCOMPARE(undoResultText(undone),
                 QString("3 folders went back, 2 files went back, 2 files came back from the Trash, "
                         "%1 empty folders made again, 0 failed.").arg(r.deletedEmpty));
        QCOMPARE(manifest(in), disk);
    }

    // The Trash step on its own with nothing to send leaves no run.
    void trashStepWithNothingToSendLeavesNoRun()
    {
        put(root + "/d/a/1.jpg", "one");
        put(root + "/d/b/1.jpg", "other");
        const TrashRunResult r = PlanSession::trashDuplicates({{root + "/d/a", root + "/d/b"}}, nullptr);
        QVERIFY(r.error.isEmpty());
        QCOMPARE(r.trashed, 0);
        QCOMPARE(journalHistory().size(), 0);
        QCOMPARE(readFile(root + "/d/a/1.jpg"), QByteArray("one"));
    }

    // A run stopped half way closes its journal as stopped, with what it
    // did; the history and the undo count that, not the plan.
    void stoppedRunReportsWhatItDid()
    {
        const QString in = root + "/in3";
        for (int i = 0; i < 6; ++i)
            put(in + QString("/f%1/d%1/p.jpg").arg(i), QByteArray::number(i));
        const QStringList disk = manifest(in);
        PlanSession s;
        QVERIFY(s.addTargets({in}).isEmpty());
        s.makePlan();
        QString error;
        std::unique_ptr<MoveRun> run = s.startMove(&error);
        QVERIFY2(run, qPrintable(error));
        int moved = 0;
        bool asked = false;
        MoveHooks hooks;
        hooks.stop = [&moved] { return moved >= 2; };
        hooks.moved = [&moved](const MoveJob &) { ++moved; };
        hooks.cleanUp = [&asked](const QStringList &) { return asked = true; };
        PlanSession::runMove(*run, hooks);
        const RunReport &r = run->report;
        QVERIFY(r.stopped);
        QVERIFY(!asked); // no clean-up after a stopped run
        QCOMPARE(r.moved, 2);
        QCOMPARE(r.stayed, 4);
        QCOMPARE(runSummaryText(r), QString("Moved 2 folders, 0 failed, 4 stayed, stopped before the end."));

        const Journal::Run h = journalHistory().value(0);
        QCOMPARE(h.state, Journal::Stopped);
        QCOMPARE(runSummary(h), QString("moved 2 folders"));
        QCOMPARE(lastUndoableRun().id, h.id);
        const UndoResult undone = PlanSession::undo(h.id);
        QCOMPARE(undoResultText(undone), QString("2 folders went back, 0 failed."));
        QCOMPARE(manifest(in), disk);
    }
};

QTEST_GUILESS_MAIN(TestPlanSession)
#include "tst_plansession.moc"
