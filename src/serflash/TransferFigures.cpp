/*
 * Turns the worker's three addresses into bytes done, request size and percent, and bytes over
 * milliseconds into a rate.
 */
#include "serflash/TransferFigures.h"

#include "serflash/Tarm_SER.h"

TransferFigures transferFigures(const Tarm_SER& w) {
    const qint64 start = w.Start_Address.load(), end = w.End_Address.load(), current = w.Current_Address.load();
    TransferFigures f;
    f.size = end - start + 1;
    f.done = qBound<qint64>(0, current - start, f.size);
    const qint64 span = end - start;
    // A zero span yields 0, avoiding division by zero.
    f.percent = span > 0 ? int(qMin<qint64>(100, f.done * 100 / span)) : 0;
    return f;
}

double transferRate(qint64 bytes, qint64 ms) { return double(bytes) * 1000.0 / double(qMax<qint64>(ms, 1)); }
