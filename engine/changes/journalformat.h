// The change journal's file format: how its lines are written and read
// back. The writer (engine/journal.h), the history (engine/journalhistory.h)
// and the recovery (engine/journalrecovery.h) all go through here.
//
// One file per run in journalDir(), named <run id>.jsonl, one JSON object
// per line:
//   header  {"folvane":1,"kind":"move","start":"<UTC ISO time>","pid":N[,"of":"<run id>"]}
//   intent  {"c":N,"op":"move|rename|mkdir|rmdir|merge|move-file|trash","from":"..","to":"..","dev":D,"ino":I,...}
//   marks   {"done":N[,"at":".."]}  {"failed":N,"why":".."}
//           {"incomplete":N,"at":"..","why":".."}  {"copying":N,"at":".."}
//   end     {"end":"<UTC ISO time>"[,"stopped":true]}
//   undone  {"undone":"<undo run id>","partly":bool}  (appended by an undo)
// Paths are kept as native bytes: a key "from64"/"to64"/"at64" holds the
// base64 of the bytes whenever the text form would lose them (names that
// are not valid UTF-8). Run kinds: move, rename, delete-empty, undo,
// make-folders, trash. A line torn by a kill was never flushed and is
// skipped when read.
#ifndef ENGINE_JOURNALFORMAT_H
#define ENGINE_JOURNALFORMAT_H

#include "engine/changes/journal.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace journalformat {

// The file of a run, and the ids of every run in dir (oldest first).
QString runFile(const QString &dir, const QString &id);
QStringList runIds(const QString &dir);

// The current UTC time as the lines give it.
QByteArray nowText();

QByteArray headerLine(Journal::RunKind kind, const QString &undoOf);
// A change's intent line; c has its index, kind, paths and identity.
void appendIntent(QByteArray &out, const Journal::Change &c);
// The marks; actual is left out when it is the wanted destination.
void appendDone(QByteArray &out, int change, const QByteArray &actual = QByteArray());
void appendFailed(QByteArray &out, int change, const QString &reason);
void appendIncomplete(QByteArray &out, int change, const QByteArray &actual, const QString &reason);
void appendCopying(QByteArray &out, int change, const QByteArray &actual);
void appendEnd(QByteArray &out, bool stopped = false);
QByteArray undoneLine(const QString &undoId, bool partly);

// Counts the changes made (Done) into run's counts by kind, and the
// folders the merged files came from: the one rule by which a run's record
// is counted, for the history, the undo's question and a run's report.
class Tally
{
public:
    explicit Tally(Journal::Run &run);
    void add(Journal::ChangeKind kind, Journal::ChangeState state, const QByteArray &from);
    // Zeroes the counts (to count again).
    void reset();

private:
    Journal::Run &run;
    QSet<QByteArray> mergedFrom;
};

// A run's file as read back.
struct RunFile {
    Journal::Run run;              // its id, kind, start, changes, undoOf, undoneBy (state not set)
    QList<Journal::Change> changes;
    bool valid = false;            // a header was read
    bool ended = false;
    bool partly = false;           // the undo that took it back left some folder
};
RunFile readRun(const QString &dir, const QString &id);

// Appends lines to a run's file and flushes them to the disk.
bool appendLines(const QString &file, const QByteArray &lines);

} // namespace journalformat

#endif // ENGINE_JOURNALFORMAT_H
