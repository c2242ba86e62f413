// A date and time as a clock showed them, without a time zone: EXIF dates
// (their offset tags are not read) and the dates in file names are written
// so. They are kept as written and never converted through the local zone:
// 02:30 on the night the clocks jump from 02:00 to 03:00 is a time like any
// other, and a picture keeps the calendar date it was written with in every
// zone.
#ifndef FOLVANE_WALLTIME_H
#define FOLVANE_WALLTIME_H

#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

struct WallTime {
    QDate date;
    QTime time;

    bool isValid() const { return date.isValid() && time.isValid(); }

    // Milliseconds since 1970-01-01 00:00 on the same clock: the fields
    // counted as if in UTC (no zone is involved). Orders wall times, and is
    // how the picture index keeps them.
    qint64 toMSecs() const;
    static WallTime fromMSecs(qint64 ms);
    // The local date and time of an instant (ms since the epoch) in the
    // zone in force now. This way round nothing can fall into a gap: every
    // instant has exactly one local time.
    static WallTime localOf(qint64 msSinceEpoch);

    // "yyyy-MM-dd HH:mm:ss"; empty when invalid.
    QString toString() const;

    friend bool operator==(const WallTime &a, const WallTime &b) { return a.date == b.date && a.time == b.time; }
    friend bool operator!=(const WallTime &a, const WallTime &b) { return !(a == b); }
    friend bool operator<(const WallTime &a, const WallTime &b) { return a.toMSecs() < b.toMSecs(); }
};

#endif
