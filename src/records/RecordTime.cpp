/*
 * Reads the UTC quarter-hour keys and gathers their counts into local hours or days. The key
 * parser works by digit arithmetic alone, while the gathering asks Qt for the system zone's date,
 * hour and offset of each quarter and fills gaps with zero counts. Day ranges go the other way,
 * from local dates to a filter's two ends. Nothing is kept between calls.
 */
#include "records/RecordTime.h"

#include "records/Records.h"

#include <QHash>
#include <QMap>
#include <QTimeZone>

namespace records {

QString localZoneName() { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }

qint64 quarterStart(QStringView key) {
    if (key.size() != 16 || key[4] != u'-' || key[7] != u'-' || key[10] != u'T' || key[13] != u':') return -1;
    int digits[12], n = 0;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15}) {
        if (key[i] < u'0' || key[i] > u'9') return -1;
        digits[n++] = key[i].unicode() - u'0';
    }
    const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], month = digits[4] * 10 + digits[5],
              day = digits[6] * 10 + digits[7], hour = digits[8] * 10 + digits[9], minute = digits[10] * 10 + digits[11];
    if (!QDate::isValid(year, month, day) || hour > 23 || minute % 15 != 0) return -1;
    const qint64 days = QDate(1970, 1, 1).daysTo(QDate(year, month, day));
    // "1970-01-02T00:15" is day 1: (24 + 0) * 60 + 15 = 1455 minutes, so 87300000.
    return ((days * 24 + hour) * 60 + minute) * 60 * 1000;
}

QList<LocalCount> localCounts(const QList<QuarterCount>& quarters, Bucket by) {
    QList<LocalCount> out;
    if (quarters.isEmpty()) return out;
    if (by == Bucket::Day) {
        QMap<QDate, LocalCount> days;
        for (const QuarterCount& q : quarters) {
            LocalCount& d = days[q.start.toLocalTime().date()];
            d.ok += q.ok;
            d.notOk += q.notOk;
        }
        // The map sorts the days, so input order doesn't matter here; value() gives a missing day
        // zero counts without inserting it.
        for (QDate d = days.firstKey(); d <= days.lastKey(); d = d.addDays(1)) {
            LocalCount c = days.value(d);
            c.start = d.startOfDay(); // 01:00 where the clocks skip midnight
            out << c;
        }
        return out;
    }
    // Quarter by quarter from the first to the last: a new hour where the local hour
    // or the offset changes, so that an hour a clock change repeats stays two.
    QHash<qint64, const QuarterCount*> at;
    // Points into `quarters`, which must stay unchanged meanwhile; of two entries with one start,
    // the later replaces the earlier.
    for (const QuarterCount& q : quarters) at.insert(q.start.toMSecsSinceEpoch(), &q);
    const qint64 first = floorTo(quarters.first().start.toMSecsSinceEpoch(), Quarter_Ms);
    const qint64 last = quarters.last().start.toMSecsSinceEpoch();
    QDate date;
    int hour = -1, offset = 0;
    for (qint64 ms = first; ms <= last; ms += Quarter_Ms) {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        // When 02:45 at +2 h is followed by 02:00 at +1 h, only the offset (7200, then 3600) tells
        // the hours apart.
        if (out.isEmpty() || t.date() != date || t.time().hour() != hour || t.offsetFromUtc() != offset) {
            out << LocalCount{t, 0, 0};
            date = t.date();
            hour = t.time().hour();
            offset = t.offsetFromUtc();
        }
        if (const QuarterCount* q = at.value(ms)) {
            out.last().ok += q->ok;
            out.last().notOk += q->notOk;
        }
    }
    return out;
}

void RecordFilter::setDays(const QDate& first, const QDate& last) {
    from = first.startOfDay();
    // `until` is exclusive: the day is added before taking its start, so a last day of 23 or 25
    // hours is covered whole.
    until = last.addDays(1).startOfDay();
}

} // namespace records
