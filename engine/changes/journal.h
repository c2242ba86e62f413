// The change journal: every change the program makes on disk is written
// down, and flushed to the disk, before it is made, so that any run can be
// taken back and a run cut short (killed, power lost) can be found and
// resolved later. This is its writer; the file format is in
// engine/journalformat.h, reading runs back in engine/journalhistory.h, the
// recovery of runs cut short in engine/journalrecovery.h, and the moves it
// records are made by the executor (engine/executor.h).
//
// Writing a run (all paths are native bytes, QFile::encodeName of a text):
//   Journal j;                      // or Journal j(dir)
//   if (!j.begin(Journal::MoveRun)) // fails with errorString() when the
//       stop(j.errorString());      // journal cannot be written: no change yet
//   int c = j.intend(Journal::Moved, from, wantedTo);   // buffered
//   ... more intends ...
//   if (!j.sync()) stop(...);       // now every intent is on the disk
//   moveChange(j, c);               // the executor: free name, move, marks
//   j.finish();
// A change must never be made before the sync() that follows its intend().
// Done marks are written lazily (recovery checks the disk), so one sync()
// per batch is the whole cost. For a single change, record() is intend()
// plus sync().
#ifndef ENGINE_JOURNAL_H
#define ENGINE_JOURNAL_H

#include "fsutil/fsutil.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>

class EntryIds;

// $XDG_STATE_HOME/folvane/journal, by default ~/.local/state/folvane/journal.
QString journalDir();

// What a run still needs of each change it wrote down: the paths to make
// it, the identity to settle it at the end, and its state. Kept small: a
// run writes down tens of thousands.
struct JournalWritten
{
    qsizetype at = 0; // its paths in the journal's block: from, then to, each ending in a 0
    int fromSize = 0, toSize = 0;
    quint64 dev = 0, ino = 0;
    quint8 kind = 0;  // Journal::ChangeKind
    quint8 state = 0; // Journal::ChangeState
    bool copying = false;
};

class Journal
{
public:
    enum RunKind {
        MoveRun,
        RenameRun,
        DeleteEmptyRun,
        UndoRun,
        MakeFoldersRun, // the group folders of a category file, made as it is loaded
        TrashRun        // duplicates a merge left behind, sent to the Trash
    };
    enum ChangeKind {
        Moved,        // a folder moved by a run: from -> to
        Renamed,      // a folder renamed: from -> to
        Created,      // a folder made (base or group folder): from
        DeletedEmpty, // an empty folder removed: from
        Merged,       // (undo runs only) a half-way copy at from merged back into to
        FileMoved,    // a file moved by a merge (or back by an undo): from -> to
        Trashed       // a file sent to the Trash: from; actual is its place in the trash
    };
    enum ChangeState {
        Pending,    // written down, no mark: not made, or cut short
        Done,       // made; actual is where it went
        Failed,     // not made; reason says why
        Incomplete  // copied to actual, but part of the source stayed
    };

    struct Change
    {
        int index = -1;
        ChangeKind kind = Moved;
        QByteArray from;     // the folder (for Created / DeletedEmpty: its path)
        QByteArray to;       // the wanted destination
        QByteArray actual;   // where it went (Done, Incomplete), or the copy's place (copying)
        ChangeState state = Pending;
        QString reason;
        bool copying = false; // a copy to another file system had started
        quint64 dev = 0, ino = 0; // of the folder when it was written down
        uint mode = 0;        // DeletedEmpty: the folder's mode
        int of = -1;          // undo runs: the change of the original run
        bool takenBack = false; // filled by runChanges(): an undo took it back
        QString fromText() const { return QFile::decodeName(from); }
        QString toText() const { return QFile::decodeName(to); }
        QString actualText() const { return QFile::decodeName(actual); }
    };

    // Stopped: ended early at the user's request (Ctrl-C, Cancel); what it
    // did is in its changes.
    enum RunState { Running, Finished, Interrupted, Undone, PartlyUndone, Stopped };

    struct Run
    {
        QString id;        // also the file name without ".jsonl"
        RunKind kind = MoveRun;
        QDateTime started; // UTC
        int changes = 0;
        RunState state = Finished;
        QString undoOf;    // undo runs: the run they take back
        QString undoneBy;  // the undo run that took this one back
        // What it did: its changes made, by kind (a change written down
        // but never made is not counted), and the folders its merges added
        // files to.
        int moved = 0, renamed = 0, made = 0, deletedEmpty = 0, filesMoved = 0, trashed = 0;
        int mergedFolders = 0;
        bool stopped = false; // ended early at the user's request
    };

    explicit Journal(const QString &dir = journalDir());
    ~Journal(); // finishes an open run
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Starts a run: makes the folder (mode 0700) and the run's file, and
    // writes the header (flushed with the first sync()). False with
    // errorString() when the journal cannot be written; then nothing may
    // be changed.
    bool begin(RunKind kind, const QString &undoOf = QString());
    bool isOpen() const { return fd >= 0; }
    QString runId() const { return id; }
    QString errorString() const { return error; }

    // Writes a change down (buffered until sync()); returns its index.
    // Moved / Renamed: from and the wanted destination. Created /
    // DeletedEmpty: the folder in from. -1 when no run is open.
    int intend(ChangeKind kind, QByteArray from, QByteArray to = QByteArray(), int of = -1);
    int intend(ChangeKind kind, const QString &from, const QString &to = QString());
    // About this many changes are to be written down: room is made for
    // them at once.
    void expect(int changes) { written.reserve(written.size() + changes); }
    // Puts every intent written so far on the disk (write + fsync).
    bool sync();
    // intend() + sync(); -1 when that fails.
    int record(ChangeKind kind, const QString &from, const QString &to = QString());

    void done(int change, const QByteArray &actual = QByteArray());
    void failed(int change, const QString &reason);
    void incomplete(int change, const QByteArray &actual, const QString &reason);
    // Written and flushed before a copy to another file system starts, so
    // a half-way copy is found again.
    bool copying(int change, const QByteArray &actual);

    // The paths of a change written down (views that stay valid while
    // the run is open), and its state as marked so far.
    QByteArray fromOf(int change) const;
    QByteArray toOf(int change) const;
    ChangeState stateOf(int change) const;

    // Writes the pending marks and the end line, settles changes left
    // without a mark by looking at the disk, flushes, closes. stopped says
    // in the end line that the user stopped the run early.
    bool finish(bool stopped = false);
    // Ends a run that wrote no change down by removing its file, so that
    // the history does not list a run that did nothing. False (and nothing
    // done) when it wrote a change down: finish() it instead.
    bool discardIfEmpty();
    // What the run did so far, counted as the history counts it (see
    // Run): after finish(), the run's whole record.
    Run tally() const;

private:
    void appendMark(); // after a mark was put in pending
    int intendAt(ChangeKind kind, qsizetype at, int fromSize, int toSize, int of);
    void passOn();       // a full buffer: to the file, or to the second thread
    bool writePending(); // to the file, from this thread
    static constexpr qsizetype FLUSH_AT = 64 << 10;

    QString dirPath;
    QString id;
    QString error;
    int fd = -1;
    int next = 0;
    QByteArray pending;   // lines not yet written to the file
    bool unsynced = false; // lines written or pending since the last flush to the disk
    int writeError = 0;    // a write that failed: the run cannot go on
    bool fileEntrySynced = false; // the run's file is in its folder on the disk
    QList<JournalWritten> written;
    // The paths of the changes written down, one after another: one block
    // instead of two allocations per change.
    QByteArray paths;
    QByteArray fromOf(const JournalWritten &w) const { return QByteArray::fromRawData(paths.constData() + w.at, w.fromSize); }
    QByteArray toOf(const JournalWritten &w) const
    {
        return QByteArray::fromRawData(paths.constData() + w.at + w.fromSize + 1, w.toSize);
    }
    std::unique_ptr<EntryIds> entryIds; // for intend(), until the next sync()
    bool intentsWritten = false; // intents written down since the last sync()
    class Flusher;
    std::unique_ptr<Flusher> flusher;   // writes and flushes a long batch of intents as it is made
};

// A run's changes are kept in one list that grows by thousands: moved in
// memory as they are, not copied one by one.
Q_DECLARE_TYPEINFO(Journal::Change, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(JournalWritten, Q_RELOCATABLE_TYPE);

#endif // ENGINE_JOURNAL_H
