// Recovery of runs cut short: a change written down without a mark may
// or may not have been made, and only the disk can tell.
#ifndef ENGINE_JOURNALRECOVERY_H
#define ENGINE_JOURNALRECOVERY_H

#include "engine/changes/journal.h"

// A change written down without a mark: made or not? Renames keep the
// inode, so the folder is looked for at the wanted destination and its
// numbered names (a file moved by a merge: its numbered file names, a
// file sent to the Trash: the trash's entries that came from its place);
// folders made or removed are simply looked at. A change
// found made becomes Done (with actual); any other stays Pending.
void resolveOnDisk(Journal::Change &c);

// Closes an interrupted run without undoing it: marks its changes as the
// disk shows them and ends it, so it is no longer reported.
bool settleRun(const QString &id, const QString &dir = journalDir());

#endif // ENGINE_JOURNALRECOVERY_H
