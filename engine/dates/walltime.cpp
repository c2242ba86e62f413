#include "engine/dates/walltime.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr qint64 MS_PER_DAY = 86'400'000;
// QDate's Julian day of 1970-01-01.
constexpr qint64 EPOCH_DAY = 2'440'588;

qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

} // namespace

qint64 WallTime::toMSecs() const
{
    if (!isValid())
        return 0;
    return (date.toJulianDay() - EPOCH_DAY) * MS_PER_DAY + time.msecsSinceStartOfDay();
}

WallTime WallTime::fromMSecs(qint64 ms)
{
    const qint64 day = floorDiv(ms, MS_PER_DAY);
    return {QDate::fromJulianDay(day + EPOCH_DAY), QTime::fromMSecsSinceStartOfDay(int(ms - day * MS_PER_DAY))};
}

WallTime WallTime::localOf(qint64 msSinceEpoch)
{
    // localtime_r rather than Qt's local time: Qt looks for a new time zone
    // (a stat of /etc/localtime) at every conversion, which costs more
    // than reading a picture's date.
    const qint64 secs = floorDiv(msSinceEpoch, 1000);
    const time_t t = time_t(secs);
    struct tm tm;
    if (!::localtime_r(&t, &tm))
        return fromMSecs(msSinceEpoch);
    return {QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
            QTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), int(msSinceEpoch - secs * 1000))};
}

QString WallTime::toString() const
{
    if (!isValid())
        return QString();
    return date.toString(Qt::ISODate) + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
}
