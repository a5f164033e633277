#pragma once

// The record's time arithmetic, apart from its SQL: the UTC quarter-hours the sums are
// kept by, and a zone's local hours and days made of them.
#include <QDateTime>
#include <QList>
#include <QStringView>

namespace records {

constexpr qint64 Quarter_Ms = 15 * 60 * 1000, Day_Ms = 24 * 3600 * 1000;

// `ms` down to a whole `step` (also below the epoch).
inline qint64 floorTo(qint64 ms, qint64 step) { return ms - ((ms % step) + step) % step; }

// "2026-12-13T08:45" as that quarter's start, in milliseconds since the epoch (UTC);
// -1 when it is none. A year's sums are thousands of keys: read without a QDateTime.
qint64 quarterStart(QStringView key);

// Devices that ended in one quarter-hour, OK and not OK; `start` in UTC. Every time
// zone's offset is a whole number of quarter-hours: its hours and days are made of them.
struct QuarterCount {
    QDateTime start;
    qint64 ok = 0, notOk = 0;
};
// Devices of one local hour or one local day.
struct LocalCount {
    QDateTime start; // local time: the hour's first quarter among those given, the day's start
    qint64 ok = 0, notOk = 0;
};
enum class Bucket { Hour, Day };
// `quarters` gathered in local time, oldest first: every hour (day) from the first to
// the last, empty ones too. An hour that a clock change repeats is two hours.
QList<LocalCount> localCounts(const QList<QuarterCount>& quarters, Bucket by);

// The local time zone's one name, as every list of the record says it: its IANA name
// (Europe/Berlin) on every system, where Windows would also have a name of its own.
QString localZoneName();

} // namespace records
