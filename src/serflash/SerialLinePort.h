#pragma once

// Inside the serial line: what both systems' files share (Qt's serial port opens and
// configures the line on both; each system's file opens it and waits on it).
#include "serflash/SerialLine.h"

#include <QSerialPort>

namespace serial {

struct Line::System {
    QSerialPort port;
    QString error; // the system's words for a refusal Qt does not report (empty: Qt's own)
};

// The settings every line is opened with: 115200 8N1, no flow control.
void configure(QSerialPort& port, const QString& name);

} // namespace serial
