// The desktop's Trash: moving a file there so that a file manager shows it
// and can put it back, and putting it back ourselves.
//
// A file goes to the home trash ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash) when it lies on the same mount, else to the trash
// at the top of its own mount: "$top/.Trash/$uid" when "$top/.Trash" is a
// real folder (not a link) with the sticky bit, otherwise "$top/.Trash-$uid"
// (made with mode 0700). It is always renamed, never copied: a trash on
// another file system is not used. Its ".trashinfo" (original path, and the
// local time) is written first, under a name free in both "info" and
// "files"; the file follows under that same name. When the move fails the
// info file is removed again and the file stays where it was.
#ifndef FSUTIL_TRASH_H
#define FSUTIL_TRASH_H

#include <QByteArray>
#include <QList>
#include <QString>

// Where a file went, enough to put it back exactly.
struct TrashedFile
{
    QByteArray originalPath; // absolute, its folder with links resolved
    QByteArray filePath;     // <trash>/files/<name>
    QByteArray infoPath;     // <trash>/info/<name>.trashinfo
};

struct TrashResult
{
    bool ok = false;
    TrashedFile trashed;
    int error = 0;  // the error number behind a failure
    QString reason; // why it failed
};

// $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash (need not exist).
QByteArray homeTrashDir();

// Moves the entry at path (a link goes as the link) to the trash of its
// mount. Nothing is changed when it fails. Meant for files: a folder goes
// too, but the trash's cache of folder sizes is not brought up to date.
TrashResult moveToTrash(const QByteArray &path);

struct RestoreResult
{
    bool ok = false;
    QByteArray restoredTo; // the original path, or a numbered variant of it
    int error = 0;
    QString reason;
};

// Puts a trashed file back at its original path when that is free, else at
// the first free numbered variant ("IMG_0001(1).JPG"); nothing is ever
// overwritten. Its info file is removed. A folder that no longer exists is
// not made again: that fails with ENOENT and leaves the file in the trash.
RestoreResult restoreFromTrash(const TrashedFile &trashed);

// The files in the trash that were at originalPath (as moveToTrash gave
// it), found by their info files in the trash its mount uses: for a run
// cut short after a move but before it was written down. Changes nothing.
QList<TrashedFile> findTrashed(const QByteArray &originalPath);

#endif // FSUTIL_TRASH_H
