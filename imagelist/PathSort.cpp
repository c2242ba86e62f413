/*
 * Sorts path lists in place, either by plain text or by the last number in the file name, with the
 * text order settling ties and the names without a usable number.
 */
#include "imagelist/PathSort.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

void sortPathsAscii(QStringList &fpathList)
{
    // QString's operator< compares UTF-16 code units, as wanted here.
    std::sort(fpathList.begin(), fpathList.end());
}

void sortPathsNumber(QStringList &fpathList)
{
    // Digits in the suffix count too: "img12.jpg" gives 12, but "img12.jp2" gives 2.
    static const QRegularExpression re(QStringLiteral("(\\d+)\\D*$"));
    QMap<int, QStringList> byNumber;
    QStringList rest;
    for (const QString &fpath : std::as_const(fpathList)) {
        const QString name = fpath.mid(fpath.lastIndexOf(QLatin1Char('/')) + 1);
        const QRegularExpressionMatch m = re.match(name);
        bool ok = false;
        const int n = m.hasMatch() ? m.captured(1).toInt(&ok, 10) : 0;
        // toInt also fails on overflow, which sends such names to the rest.
        if (ok)
            byNumber[n].append(fpath);
        else
            rest.append(fpath);
    }
    QStringList out;
    out.reserve(fpathList.size());
    // QMap iterates its keys in ascending order, so the groups come out sorted.
    for (auto it = byNumber.begin(); it != byNumber.end(); ++it) {
        sortPathsAscii(it.value());
        out += it.value();
    }
    sortPathsAscii(rest);
    out += rest;
    fpathList = out;
}
