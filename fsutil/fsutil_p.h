// Internals of the folder operations, visible to the tests only.
#ifndef FSUTIL_FSUTIL_P_H
#define FSUTIL_FSUTIL_P_H

#include <QByteArray>

// Renames src to dst in one step and fails (errno EEXIST) when anything is
// at dst, an empty folder included. Uses RENAME_NOREPLACE; where the file
// system refuses that flag it takes renameNoReplaceFallback.
bool renameNoReplace(const QByteArray &src, const QByteArray &dst);

// The same promise without RENAME_NOREPLACE: a folder first reserves dst
// with mkdir (atomic, fails on anything there) and is then renamed over
// that still empty reservation; anything else is hard-linked and unlinked.
bool renameNoReplaceFallback(const QByteArray &src, const QByteArray &dst);

#endif // FSUTIL_FSUTIL_P_H
