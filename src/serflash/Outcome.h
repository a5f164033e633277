#pragma once

#include "serflash/Statuses.h"

#include <QList>
#include <QString>

// How a device's run ended (or that it still runs), as the record stores it and
// the windows and tables show it. The texts are the record's: scripts and shared
// servers filter on them.
enum class Outcome {
    OK,
    Device_Not_Found,
    Protection,
    Firmware_Not_Found,
    Project_Not_Found,
    Error,
    Error_After_Read,
    Unplugged,
    Cancelled,
    Interrupted,
    In_Progress,
};

QString text(Outcome o);
// Every outcome, in the order the record's documentation lists them.
const QList<Outcome>& allOutcomes();
// The outcome a phase's state ends a run with (a phase that is not OK).
Outcome outcomeOf(Init_Status s);
Outcome outcomeOf(Firmware_Status s);
Outcome outcomeOf(Project_Status s);
