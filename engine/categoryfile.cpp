/*
 * Loads a hand-written category list into a CategoryFile and finds the rule a path falls under.
 * The first line that is neither blank nor a comment gives the base folder, each later one a name
 * pattern and a group. Accepted rules go into parallel lists, so the index from match() picks the
 * pattern, group and line number of one rule.
 */
#include "engine/categoryfile.h"

#include "engine/dategroup.h"
#include "engine/wildcard.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

namespace {

bool isCommentOrEmpty(const QString &line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'));
}

} // namespace

int CategoryFile::match(const QString &dpath) const
{
    // The first matching rule wins, so the order of lines in the file decides between overlapping
    // patterns.
    for (int i = 0; i < regExps.size(); ++i) {
        if (regExps.at(i).match(dpath).hasMatch())
            return i;
    }
    return -1;
}

bool readCategoryFile(const QString &fpath, CategoryFile &out)
{
    // Reset before the open, so a failed read leaves no rules of an earlier file behind.
    out = CategoryFile();
    QFile file(fpath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    out.fpath = fpath;
    // The files are written by hand in the system's own encoding.
    QStringDecoder decoder(QStringDecoder::System);
    const QString text = decoder.decode(file.readAll());
    file.close();

    bool haveBase = false;
    int lineNo = 0;
    for (QStringView raw : QStringTokenizer(text, QLatin1Char('\n'))) {
        // Counted before any line is skipped, so reported numbers are places in the file, from 1.
        ++lineNo;
        const QString line = raw.trimmed().toString();
        if (isCommentOrEmpty(line))
            continue;
        if (!haveBase) {
            // The whole line names the base, commas and all.
            haveBase = true;
            out.dpathMoveTo = absoluteCleanPath(line);
            continue;
        }
        // Only two fields count: "cat, pets, x" gives name "cat" and group "pets". A line without
        // a comma is skipped and not reported.
        const QStringList pieces = line.split(QLatin1Char(','));
        if (pieces.size() < 2)
            continue;
        const QString name = pieces.at(0).trimmed();
        const QString group = pieces.at(1).trimmed();
        QRegularExpression re = wildcardToRegularExpression(QLatin1Char('*') + name + QLatin1Char('*'));
        if (!re.isValid()) {
            // It would silently match nothing: say so, and load the rest.
            out.problems.append({lineNo, line,
                                 QCoreApplication::translate("Engine", "the pattern is not a valid wildcard (%1)")
                                     .arg(re.errorString())});
            continue;
        }
        // A misspelt field would name every folder "{yaer}" literally.
        const DateGroupError dateError = validateDateGroup(group);
        if (dateError.isError()) {
            out.problems.append({lineNo, line, dateGroupErrorText(dateError)});
            continue;
        }
        re.optimize();
        out.regExps << re;
        out.groups << group;
        out.lines << lineNo;
        if (!out.uniqGroups.contains(group))
            out.uniqGroups << group;
    }
    return true;
}
