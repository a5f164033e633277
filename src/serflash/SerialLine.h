#pragma once

#include "serflash/SerialSystem.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace serial {

// The serial line under the worker: 115200 8N1 without flow control, written,
// read as characters arrive, waited on to the system's finest step. One header,
// a file for each system; nothing above the worker sees a port class.
class Line {
public:
    enum class Problem { None, No_Such_Port, Permission_Denied, Busy, Other };

    Line();
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens `name` (a device path, or a Windows port name: COM10, \\.\COM10) with RTS
    // low and DTR raised; a port without modem lines is no fault.
    bool open(const QString& name);
    Problem problem() const { return m_problem; } // why open() failed
    QString errorText() const;                    // the last error, in the system's words
    bool isOpen() const;
    void close();

    // Writes all of `bytes` and waits (at most `limitMs`) until the system has taken
    // them; false when it would not.
    bool send(const QByteArray& bytes, int limitMs);
    // Characters that have arrived and are held here, taken without asking the system.
    qint64 held() const;
    // What is held, emptied.
    QByteArray take();
    // Waits up to `usec` for characters; 0 only looks at what has arrived.
    Wait wait(int64_t usec);
    // Drops what arrived and was not taken, and what was not yet sent.
    void purge();
    // The port has failed for good (unplugged, a read or write error); a passing
    // fault is forgotten here.
    bool failed();

private:
    struct System;
    std::unique_ptr<System> m_system;
    QString m_name;
    Problem m_problem = Problem::None;
};

} // namespace serial
