/*
 * Turns the numbers of a run or an undo into translated sentences. The counts of what was done are
 * copied from a journal record by RunReport::take, while the caller fills in the rest, such as
 * failures and stayed. runDoneParts words the done part, reportParts adds what was not done, and
 * the status and summary texts differ only in how they join these parts. The question before a run
 * and the result of an undo build their own lists from a MovePreview and an UndoResult.
 */
#include "engine/changes/runreport.h"

#include "engine/changes/journalhistory.h"

#include <QCoreApplication>

namespace {

// A sentence begins with a capital; Japanese has none, and is unchanged.
QString sentence(const QStringList &parts, const QString &separator)
{
    // Only the first character of the joined text is raised, so the parts themselves stay in lower
    // case and can stand in any position. An empty text has no first character to change.
    QString s = parts.join(separator);
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

QStringList reportParts(const RunReport &r)
{
    QStringList parts = runDoneParts(r);
    if (r.alreadyThere > 0)
        parts << QCoreApplication::translate("Run", "%n already there", nullptr, r.alreadyThere);
    // The failed and stayed counts are printed even at 0, unlike the one for folders already
    // there, so a clean run ends in "0 failed" and "0 stayed".
    parts << QCoreApplication::translate("Run", "%n failed", nullptr, r.failed());
    parts << QCoreApplication::translate("Run", "%n stayed", nullptr, r.stayed);
    if (r.stopped)
        parts << QCoreApplication::translate("Run", "stopped before the end");
    return parts;
}

} // namespace

void RunReport::take(const Journal::Run &run)
{
    if (!run.id.isEmpty())
        runId = run.id;
    // The counts are replaced, not added, so taking the same record twice does no harm. stopped is
    // only ever switched on: a stop the caller noted survives a record that has none, and a record
    // without an id leaves runId as it was.
    moved = run.moved;
    merged = run.mergedFolders;
    filesAdded = run.filesMoved;
    trashed = run.trashed;
    deletedEmpty = run.deletedEmpty;
    stopped = stopped || run.stopped;
}

RunReport RunReport::of(const Journal::Run &run)
{
    RunReport r;
    // Only what the record holds is filled in; failures, kept and the other fields for what was
    // not done keep their defaults.
    r.take(run);
    return r;
}

QString moveQuestion(const MovePreview &p)
{
    QStringList parts;
    // This part is always there, even as "Move 0 folders", because it carries the capital that
    // begins the question.
    parts << QCoreApplication::translate("Run", "Move %n folders", nullptr, p.moving);
    if (p.merging > 0)
        parts << QCoreApplication::translate("Run", "merge %n folders into the folder at their destination", nullptr, p.merging);
    // Both are needed: duplicates may be counted although the Trash step is not chosen.
    if (p.trash && p.trashFiles > 0)
        parts << QCoreApplication::translate("Run", "send %n duplicate files to the Trash", nullptr, p.trashFiles);
    if (p.alreadyThere > 0)
        parts << QCoreApplication::translate("Run", "leave %n folders that are there already", nullptr, p.alreadyThere);
    if (p.stay > 0)
        parts << QCoreApplication::translate("Run", "leave %n other folders where they are", nullptr, p.stay);
    return parts.join(QCoreApplication::translate("Run", ", "));
}

QStringList runDoneParts(const RunReport &r)
{
    QStringList parts;
    if (r.moved > 0)
        parts << QCoreApplication::translate("Run", "moved %n folders", nullptr, r.moved);
    // Files can have been added without a folder counted as merged; 0 folders and 3 files still
    // give a part. The outer translate fills in only %n, leaving %1 for the file count.
    if (r.merged > 0 || r.filesAdded > 0)
        parts << QCoreApplication::translate("Run", "merged %n folders (%1)", nullptr, r.merged).arg(QCoreApplication::translate("Run", "%n files", nullptr, r.filesAdded));
    if (r.trashed > 0)
        parts << QCoreApplication::translate("Run", "sent %n files to the Trash", nullptr, r.trashed);
    if (r.deletedEmpty > 0)
        parts << QCoreApplication::translate("Run", "deleted %n empty folders", nullptr, r.deletedEmpty);
    // The list is never empty, so a report always opens with what was done, if only "moved 0
    // folders".
    if (parts.isEmpty())
        parts << QCoreApplication::translate("Run", "moved %n folders", nullptr, 0);
    return parts;
}

QString runStatusText(const RunReport &r)
{
    // The error replaces the report only when all three counts are 0. After 2 moved folders the
    // counts are printed instead, and a caller that wants the error shown must read r.error
    // itself.
    if (!r.error.isEmpty() && r.moved + r.merged + r.trashed == 0)
        return QCoreApplication::translate("Run", "Nothing was moved: %1").arg(r.error);
    return sentence(reportParts(r), QStringLiteral(" · "));
}

QString runSummaryText(const RunReport &r)
{
    if (!r.error.isEmpty() && r.moved + r.merged + r.trashed == 0)
        return QCoreApplication::translate("Run", "Nothing was moved: %1").arg(r.error);
    return QCoreApplication::translate("Run", "%1.").arg(sentence(reportParts(r), QCoreApplication::translate("Run", ", ")));
}

QString undoQuestion(const QString &when, const Journal::Run &run)
{
    // Both texts go into one arg call, so a percent sign in the first is not taken for a place to
    // fill.
    return QCoreApplication::translate("Run", "Take back the run of %1 (%2)?").arg(when, runSummary(run));
}

QString undoResultText(const UndoResult &r)
{
    int folders = 0, files = 0, fromTrash = 0, remade = 0;
    for (const UndoItem &item : r.items) {
        // Items that failed are counted once, by failures() below, whatever their kind.
        if (!item.ok)
            continue;
        switch (item.kind) {
        case Journal::Moved:
        case Journal::Renamed: ++folders; break;
        case Journal::FileMoved: ++files; break;
        case Journal::Trashed: ++fromTrash; break;
        case Journal::DeletedEmpty: ++remade; break;
        // Removing a folder the run had made is not worth a count of its own. Naming these kinds
        // instead of using a default lets the compiler warn about a kind added later.
        case Journal::Created:
        case Journal::Merged: break;
        }
    }
    QStringList parts;
    // Folders are named at 0 only when nothing else went back: 2 files alone give "2 files went
    // back", while no success at all gives "0 folders went back".
    if (folders > 0 || files + fromTrash + remade == 0)
        parts << QCoreApplication::translate("Run", "%n folders went back", nullptr, folders);
    if (files > 0)
        parts << QCoreApplication::translate("Run", "%n files went back", nullptr, files);
    if (fromTrash > 0)
        parts << QCoreApplication::translate("Run", "%n files came back from the Trash", nullptr, fromTrash);
    if (remade > 0)
        parts << QCoreApplication::translate("Run", "%n empty folders made again", nullptr, remade);
    parts << QCoreApplication::translate("Run", "%n failed", nullptr, r.failures());
    if (r.stopped)
        parts << QCoreApplication::translate("Run", "stopped before the end");
    return QCoreApplication::translate("Run", "%1.").arg(sentence(parts, QCoreApplication::translate("Run", ", ")));
}
