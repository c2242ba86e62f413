// Is a folder already at its destination? A card or a phone imported twice
// gives a source folder whose pictures the destination folder holds
// already; comparing the two tells whether the source may be left out,
// merged file by file, or needs the user.
//
// What is compared: the entries directly in each folder, by name (the
// exact bytes, so "IMG_1.JPG" and "img_1.jpg" are two names), then size,
// then content, and content only where name and size agree.
// - Regular files: the same inode (a hard link, or the same folder reached
//   twice) is the same file; otherwise small files are compared byte by
//   byte, larger ones by XXH3-128 checksum.
// - Links are never followed: a link is the same as a link of the same name
//   holding the same text. A link against a file (or anything of another
//   kind) of the same name is a conflict.
// - Sub-folders and special files (FIFOs, sockets, devices) of the source
//   are not compared: Folvane plans every folder holding pictures on its
//   own. They are listed in notCompared, so a source is never taken as fully
//   present while something in it was not looked at. At the destination
//   such an entry counts only when its name is that of a compared source
//   entry: then it is a conflict (the name is taken).
// - Hidden entries (".DS_Store", "._IMG_0001.JPG", ".thumbnails") are left
//   out on both sides unless MatchOptions::withHidden: they differ between
//   copies of the same pictures and would make every repeat import a
//   conflict. Left out of the source, they appear in notCompared.
// A file that has to be read (its name and size are at the other side too)
// and cannot be, or changes while it is compared, is a conflict, never
// equal. Files without a counterpart are not read: a merge renames them.
#ifndef ENGINE_FOLDERMATCH_H
#define ENGINE_FOLDERMATCH_H

#include "engine/compare/filehash.h"
#include "fsutil/fsutil.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <vector>

// Checksums already taken, keyed by the file's identity and version, so a
// file is read once per run however many comparisons it is in. lookup and
// store are called only on the thread running the comparison.
class ChecksumCache
{
public:
    virtual ~ChecksumCache() = default;
    virtual bool lookup(const FileKey &key, Checksum128 *sum) = 0;
    virtual void store(const FileKey &key, const Checksum128 &sum) = 0;
};

// A ChecksumCache in memory, for one run; safe to share between threads.
class MemoryChecksumCache : public ChecksumCache
{
public:
    bool lookup(const FileKey &key, Checksum128 *sum) override;
    void store(const FileKey &key, const Checksum128 &sum) override;
    int size() const;

private:
    mutable QMutex mutex;
    QHash<FileKey, Checksum128> sums;
};

struct MatchOptions
{
    bool withHidden = false;
    // Files smaller than this are compared byte by byte: reading both costs
    // no more than hashing both, and leaves no doubt.
    qint64 byteCompareBelow = 64 << 10;
    HashControl hashing; // threads, progress and stop of the checksums
    // The destination as listFolderEntries(dst, true) gave it, when the
    // caller has it already (null: listed here).
    const std::vector<StatEntry> *dstEntries = nullptr;
};

struct FileConflict
{
    QByteArray name;
    QString reason;
};

struct FolderMatch
{
    enum Verdict {
        Same,      // the destination holds every compared file of the source with the same bytes, and no other
        Contained, // every compared file of the source is there with the same bytes; the destination holds more
        Overlap,   // some files are there with the same bytes, the others are new; none differs
        Conflict,  // a name is taken by other bytes or another kind, a file could not be read,
                   // a folder could not be listed (error), or the comparison was stopped
        New        // nothing in common
    };
    Verdict verdict = Conflict;
    // Names of the source's compared entries, each sorted by byte value:
    QList<QByteArray> newFiles;    // not at the destination
    QList<QByteArray> sameFiles;   // at the destination with the same bytes (or link text)
    QList<FileConflict> conflicts; // at the destination as something else, or not readable
    QList<QByteArray> onlyInDest;  // compared kinds of entries at the destination that the source lacks
    QList<QByteArray> notCompared; // source entries left out: sub-folders, special files, hidden ones
    QList<QByteArray> destNames;   // every name at the destination, hidden ones included
    QString error;                 // a folder could not be listed
    bool stopped = false;
};

// Compares the folder src with the folder dst (any two folders: a source
// with its destination, or two sources bound for the same place). cache,
// when given, is asked before a file is read and gets every checksum taken.
FolderMatch compareFolders(const QByteArray &src, const QByteArray &dst, ChecksumCache *cache = nullptr,
                           const MatchOptions &options = {});

// One file move of a merge: src/name -> dst/newName.
struct MergeMove
{
    QByteArray from;
    QByteArray to;
    bool numbered = false; // the name was taken at the destination by other bytes
};

// The moves that merge src into dst after compareFolders said Overlap,
// Conflict, New or Contained: every new file under its own name, every
// conflicting one under the first free numbered name ("IMG_0001(1).JPG",
// the number before the suffix) that is neither at the destination nor
// taken by another move of the merge. Files with the same bytes at the
// destination are not moved; entries not compared stay in src. Empty for
// a comparison that failed or was stopped. Nothing is looked up on the
// disk: the moves still have to take a free name when they are made.
QList<MergeMove> mergeMoves(const QByteArray &src, const QByteArray &dst, const FolderMatch &match);

#endif // ENGINE_FOLDERMATCH_H
