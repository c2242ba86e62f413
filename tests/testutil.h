#ifndef FOLVANE_TESTUTIL_H
#define FOLVANE_TESTUTIL_H

// Small helpers shared by the tests.

#include "options/options.h"

#include <algorithm>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Back to a store with every default, as at program start. The default-font
// options are taken only once per process, so they survive the reset as
// they would in the program.
inline void resetOptions()
{
    OptionStore &s = optionStore();
    OptionStore keep;
    for (OptionId id : {OPT_DEF_FONT_FAMILY, OPT_DEF_FONT_POINTSIZE, OPT_DEF_FONT_WEIGHT, OPT_DEF_FONT_ITALIC})
        keep.insert(id, s.value(id));
    s = keep;
    setDefaultOptions(s);
}

// A temporary folder whose path holds none of names, in any letter case. A
// category entry matches anywhere in a folder's full path, so the random
// part of a temporary folder's name (say "xDoGq1") must not decide a plan.
inline QTemporaryDir tempDirAvoiding(const QStringList &names)
{
    // Not named after the test program: "tst_categorize" holds "cat". A
    // name may hold wildcards ("c?t" is in "fv-cZt3ab").
    QList<QRegularExpression> avoid;
    for (const QString &n : names)
        avoid << QRegularExpression(
            QRegularExpression::wildcardToRegularExpression(n, QRegularExpression::UnanchoredWildcardConversion),
            QRegularExpression::CaseInsensitiveOption);
    const QString pattern = QDir::tempPath() + QStringLiteral("/fv-XXXXXX");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QTemporaryDir dir(pattern);
        const QString path = dir.path();
        if (std::none_of(avoid.cbegin(), avoid.cend(), [&path](const QRegularExpression &re) { return re.match(path).hasMatch(); }))
            return dir;
    }
    return QTemporaryDir(pattern);
}

// Writes a file, making its folder first.
inline bool writeFile(const QString &fpath, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(fpath).absolutePath());
    QFile f(fpath);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The content of a file, or "<missing>".
inline QByteArray readFile(const QString &fpath)
{
    QFile f(fpath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// Undoes chattr +i whatever the test's outcome, so the temporary folder
// can be removed.
struct Immutable
{
    QStringList paths;
    bool set(const QString &path)
    {
        if (QProcess::execute("chattr", {"+i", path}) != 0)
            return false;
        paths << path;
        return true;
    }
    void clear()
    {
        for (const QString &p : paths)
            QProcess::execute("chattr", {"-i", p});
        paths.clear();
    }
    ~Immutable() { clear(); }
};

#endif
