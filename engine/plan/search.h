// The search for term folders: folders below the targets that directly
// hold at least one picture. A term folder's own sub-folders are not
// searched; hidden entries and linked folders are never entered.
#ifndef FOLVANE_ENGINE_SEARCH_H
#define FOLVANE_ENGINE_SEARCH_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The order of folder paths piece by piece, each piece compared as text:
// a folder and everything below it come before any sibling whose name
// continues its name ("a", "a/x", "a b"). Term lists come in this order.
bool folderOrderLess(const QString &a, const QString &b);

struct SearchResult {
    // The targets searched, in order.
    QStringList targets;
    // Every term folder once, in folderOrderLess order, and the number of
    // pictures each holds directly.
    QStringList terms;
    QList<int> pictures;
    // The deepest folder that holds every target (their common base).
    QString base;
    // Term folders whose name on disk is not valid text in the system's
    // encoding: their path text cannot name them again, so they cannot be
    // moved or renamed. They are in terms too.
    QStringList unnamable;
    // Folders that could not be read (a target among them, or a folder
    // below one), with the reason; what is below them was not searched.
    struct Unreadable {
        QString dpath;
        QString reason;
    };
    QList<Unreadable> unreadable;
};

struct SearchControl {
    // Asked between folders; true ends the search with what was found.
    std::function<bool()> stop;
    // Called now and then with the number of folders read so far.
    std::function<void(int)> progress;
    // Asked with each term folder as it is found (in the order of the
    // walk, not yet sorted); when it answers true the walk
    // reads the rest of that folder (it stops at the first picture
    // otherwise) and hands every picture's name to pictures, with the
    // folder's path, both as native bytes. Hidden files are left out.
    std::function<bool(const QString &)> wantPictures;
    std::function<void(const QString &dpath, const QByteArray &dir, const QList<QByteArray> &names)> pictures;
    // Told each term folder as it is found (in the order of the walk).
    std::function<void(const QString &dpath)> found;
};

SearchResult searchTermFolders(const QStringList &targets, const SearchControl &control = {});

// The deepest folder holding both paths ("/" for two paths that share only
// the root).
QString commonBase(const QString &a, const QString &b);

#endif
