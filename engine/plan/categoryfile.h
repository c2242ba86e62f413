// Category files: the MoveTo base on the first line that is not a comment,
// then one "pattern, group" entry per line. The first entry whose pattern
// occurs anywhere in a folder's full path (any letter case) gives its group.
#ifndef FOLVANE_ENGINE_CATEGORYFILE_H
#define FOLVANE_ENGINE_CATEGORYFILE_H

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// An entry line that could not be used, with its line number (from 1).
struct CategoryProblem {
    int line = 0;
    QString text;
    QString reason;
};

struct CategoryFile {
    QString fpath;
    QString dpathMoveTo;
    // One element per usable entry, in file order.
    QList<QRegularExpression> regExps;
    QStringList groups;
    QList<int> lines;
    // Each entry's pattern as written.
    QStringList patterns;
    // The groups once each, in order of first appearance.
    QStringList uniqGroups;
    // Entries that were left out, and why.
    QList<CategoryProblem> problems;

    bool isEmpty() const { return regExps.isEmpty(); }
    // Index of the first entry whose pattern matches the path, or -1.
    int match(const QString &dpath) const;
};

// Reads a category file. False when it cannot be read; the result is then
// empty. Entry lines that cannot work are left out and listed in problems
// with the reason in words; the rest load: a line without a comma, a
// pattern that is no valid wildcard, a group whose braces name no date
// field, and a group that leaves the base (absolute, or with a ".." piece).
// An empty pattern matches every folder; an empty group (or ".") plans the
// folder straight into the base. Groups are kept cleaned ("a//b/" is "a/b").
bool readCategoryFile(const QString &fpath, CategoryFile &out);

#endif
