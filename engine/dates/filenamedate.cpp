#include "engine/dates/filenamedate.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

qsizetype digitRun(QByteArrayView s, qsizetype i)
{
    qsizetype n = 0;
    while (i + n < s.size() && isDigit(s[i + n]))
        ++n;
    return n;
}

int number(QByteArrayView s, qsizetype i, int len)
{
    int v = 0;
    for (int k = 0; k < len; ++k)
        v = v * 10 + (s[i + k] - '0');
    return v;
}

// The last year a name may carry: next year (a camera clock a little
// ahead, a time zone ahead of ours).
int latestYear()
{
    static const int year = QDate::currentDate().year() + 1;
    return year;
}

QDate plausibleDate(int y, int m, int d)
{
    if (y < 1990 || y > latestYear())
        return {};
    return QDate(y, m, d);
}

enum class TimeFound { None, Valid, Invalid };

// "AM" or "PM" at i, alone or after a blank (macOS writes U+202F or
// U+00A0 there); *pm tells which.
bool amPm(QByteArrayView s, qsizetype i, bool *pm)
{
    const QByteArrayView rest = s.sliced(i);
    if (rest.startsWith(" "))
        i += 1;
    else if (rest.startsWith("\xe2\x80\xaf"))
        i += 3;
    else if (rest.startsWith("\xc2\xa0"))
        i += 2;
    if (i + 2 > s.size() || (s[i + 1] != 'M' && s[i + 1] != 'm'))
        return false;
    if (i + 2 < s.size() && isLetter(s[i + 2]))
        return false;
    if (s[i] == 'A' || s[i] == 'a')
        *pm = false;
    else if (s[i] == 'P' || s[i] == 'p')
        *pm = true;
    else
        return false;
    return true;
}

// The time after a date that ends at i.
TimeFound timeAfter(QByteArrayView s, qsizetype i, QTime *out)
{
    if (i >= s.size())
        return TimeFound::None;
    const char c = s[i];
    if (c == ' ') {
        // " at ", " um ", " à ", " kl. ": a short word between blanks.
        qsizetype k = i + 1;
        while (k < s.size() && k - i <= 5 && s[k] != ' ' && !isDigit(s[k]))
            ++k;
        i = (k > i + 1 && k < s.size() && s[k] == ' ') ? k + 1 : i + 1;
    } else if (c == '_' || c == '-' || c == '.' || c == 'T') {
        i += 1;
    } else {
        return TimeFound::None;
    }
    const qsizetype run = digitRun(s, i);
    int h, m, sec;
    if (run == 6 || run == 9) {
        h = number(s, i, 2);
        m = number(s, i + 2, 2);
        sec = number(s, i + 4, 2);
    } else if (run == 1 || run == 2) {
        const qsizetype sep = i + run;
        if (sep + 6 > s.size())
            return TimeFound::None;
        const char t = s[sep];
        if ((t != '.' && t != '-' && t != '_' && t != ':') || digitRun(s, sep + 1) != 2 || s[sep + 3] != t
            || digitRun(s, sep + 4) != 2)
            return TimeFound::None;
        h = number(s, i, int(run));
        m = number(s, sep + 1, 2);
        sec = number(s, sep + 4, 2);
        bool pm;
        if (amPm(s, sep + 6, &pm)) {
            if (h < 1 || h > 12)
                return TimeFound::Invalid;
            h = h % 12 + (pm ? 12 : 0);
        }
    } else {
        return TimeFound::None;
    }
    const QTime t(h, m, sec);
    if (!t.isValid())
        return TimeFound::Invalid;
    *out = t;
    return TimeFound::Valid;
}

// The date, and a time after it, of a date ending at end.
WallTime withTime(const QDate &date, QByteArrayView s, qsizetype end)
{
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (timeAfter(s, end, &time) == TimeFound::Invalid)
        return {};
    return {date, time};
}

// A run of 8 or 14 digits at i: YYYYMMDD or YYYYMMDDHHMMSS.
WallTime compactDate(QByteArrayView s, qsizetype i, qsizetype run)
{
    const QDate date = plausibleDate(number(s, i, 4), number(s, i + 4, 2), number(s, i + 6, 2));
    if (run == 8)
        return withTime(date, s, i + 8);
    const QTime time(number(s, i + 8, 2), number(s, i + 10, 2), number(s, i + 12, 2));
    if (!date.isValid() || !time.isValid())
        return {};
    return {date, time};
}

// A run of 4 digits at i: YYYY-MM-DD (or '_', '.').
WallTime separatedDate(QByteArrayView s, qsizetype i)
{
    if (i + 10 > s.size())
        return {};
    const char sep = s[i + 4];
    if ((sep != '-' && sep != '_' && sep != '.') || digitRun(s, i + 5) != 2 || s[i + 7] != sep
        || digitRun(s, i + 8) != 2)
        return {};
    return withTime(plausibleDate(number(s, i, 4), number(s, i + 5, 2), number(s, i + 8, 2)), s, i + 10);
}

} // namespace

WallTime dateFromFileName(QByteArrayView name)
{
    const qsizetype slash = name.lastIndexOf('/');
    if (slash >= 0)
        name = name.sliced(slash + 1);
    for (qsizetype i = 0; i < name.size();) {
        if (!isDigit(name[i])) {
            ++i;
            continue;
        }
        // A whole run: digits are never taken from the middle of a number.
        const qsizetype run = digitRun(name, i);
        WallTime wt;
        if (run == 8 || run == 14)
            wt = compactDate(name, i, run);
        else if (run == 4)
            wt = separatedDate(name, i);
        if (wt.isValid())
            return wt;
        i += run;
    }
    return {};
}
