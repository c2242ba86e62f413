#include "engine/plan/categoryfile.h"

#include "engine/plan/dategroup.h"
#include "engine/plan/wildcard.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace {

bool isCommentOrEmpty(const QString &line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'));
}

// Why a group (trimmed) cannot be used below the base dpathMoveTo, or an
// empty text. A group is one or more folder levels ("a/b", date fields
// included) that a plan joins to the base: it must lead to a folder below
// the base, never to the base itself or outside it.
QString groupProblem(const QString &group, const QString &dpathMoveTo)
{
    if (group.startsWith(QLatin1Char('/')))
        return QCoreApplication::translate("Engine", "the group is an absolute path; write a folder below the base folder");
    if (group.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QCoreApplication::translate("Engine", "the group leaves the base folder with '..'");
    // An empty group (or ".") is the base itself: folders go straight in.
    if (group.isEmpty() || QDir::cleanPath(group) == QLatin1String("."))
        return QString();
    const QString base = QDir::cleanPath(joinPath(dpathMoveTo, QString()));
    const QString joined = QDir::cleanPath(joinPath(base, group));
    if (joined == base || !isAtOrBelow(joined, base))
        return QCoreApplication::translate("Engine", "the group names no folder below the base folder");
    return QString();
}

} // namespace

int CategoryFile::match(const QString &dpath) const
{
    for (int i = 0; i < regExps.size(); ++i) {
        if (regExps.at(i).match(dpath).hasMatch())
            return i;
    }
    return -1;
}

bool readCategoryFile(const QString &fpath, CategoryFile &out)
{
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
        // Each entry that cannot work is said with its line, and the rest
        // load: it would silently match nothing, match every folder, or
        // send folders to a place the user did not mean.
        auto leaveOut = [&](const QString &reason) { out.problems.append({lineNo, line, reason}); };
        const QStringList pieces = line.split(QLatin1Char(','));
        if (pieces.size() < 2) {
            leaveOut(QCoreApplication::translate("Engine", "no comma between the pattern and the group"));
            continue;
        }
        const QString name = pieces.at(0).trimmed();
        QString group = pieces.at(1).trimmed();
        const QString wildcard = QLatin1Char('*') + name + QLatin1Char('*');
        const QString patternError = wildcardProblem(wildcard);
        if (!patternError.isEmpty()) {
            leaveOut(patternError);
            continue;
        }
        // A misspelt field would name every folder "{yaer}" literally.
        const DateGroupError dateError = validateDateGroup(group);
        if (dateError.isError()) {
            leaveOut(dateGroupErrorText(dateError));
            continue;
        }
        const QString groupError = groupProblem(group, out.dpathMoveTo);
        if (!groupError.isEmpty()) {
            leaveOut(groupError);
            continue;
        }
        // "a//b/" and "./a/b" are the folder "a/b": one group, one folder;
        // "." and "./" are the base itself, as an empty group is.
        group = QDir::cleanPath(group);
        if (group == QLatin1String("."))
            group.clear();
        QRegularExpression re = wildcardToRegularExpression(wildcard);
        re.optimize();
        out.regExps << re;
        out.groups << group;
        out.lines << lineNo;
        out.patterns << name;
        if (!out.uniqGroups.contains(group))
            out.uniqGroups << group;
    }
    return true;
}
