#pragma once

#include <QtGlobal>

class Tarm_SER;

// How far the worker's current transfer is, read from its addresses.
struct TransferFigures {
    qint64 done = 0;  // bytes moved so far
    qint64 size = 0;  // bytes the request covers
    int percent = 0;  // 0..100, over the span End - Start as the progress bars always measured it
};
TransferFigures transferFigures(const Tarm_SER& worker);

// Bytes per second of `bytes` moved in `ms` milliseconds.
double transferRate(qint64 bytes, qint64 ms);
